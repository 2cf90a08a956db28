#include "Bare.h"

#include "appserver/core/PgConnect.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

namespace e2e {

// ---- SQL ----------------------------------------------------------------------------

struct BareSql::Impl {
    sqlite3* lite = nullptr;
    PGconn* pg = nullptr;
    std::map<std::string, sqlite3_stmt*> liteStatements;
    std::map<std::string, std::string> pgStatements;  // SQL -> prepared name

    ~Impl() {
        for (auto& [sql, st] : liteStatements) sqlite3_finalize(st);
        if (lite) sqlite3_close(lite);
        if (pg) PQfinish(pg);
    }

    void liteExec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(lite, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string("sqlite: ") + sql + ": " + text);
        }
    }

    sqlite3_stmt* liteStatement(const std::string& sql, const std::vector<std::string>& values) {
        auto it = liteStatements.find(sql);
        if (it == liteStatements.end()) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(lite, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(lite)) + ": " + sql);
            it = liteStatements.emplace(sql, st).first;
        }
        sqlite3_stmt* st = it->second;
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                              SQLITE_STATIC);
        return st;
    }

    PGresult* pgRun(const std::string& sql, const std::vector<std::string>& values) {
        auto it = pgStatements.find(sql);
        if (it == pgStatements.end()) {
            const std::string name = "b" + std::to_string(pgStatements.size());
            PGresult* r = PQprepare(pg, name.c_str(), sql.c_str(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) throw std::runtime_error("postgresql: " + std::string(PQerrorMessage(pg)) + sql);
            it = pgStatements.emplace(sql, name).first;
        }
        std::vector<const char*> texts;
        for (const auto& v : values) texts.push_back(v.c_str());
        PGresult* r = PQexecPrepared(pg, it->second.c_str(), static_cast<int>(texts.size()), texts.data(), nullptr,
                                     nullptr, 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            PQclear(r);
            throw std::runtime_error("postgresql: " + std::string(PQerrorMessage(pg)) + sql);
        }
        return r;
    }
};

BareSql::BareSql(const std::string& database) : impl_(std::make_unique<Impl>()) {
    const std::string prefix = "sqlite:";
    if (database.rfind(prefix, 0) == 0) {
        if (sqlite3_open(database.substr(prefix.size()).c_str(), &impl_->lite) != SQLITE_OK)
            throw std::runtime_error("sqlite: cannot open " + database);
        sqlite3_busy_timeout(impl_->lite, 30000);
        impl_->liteExec("PRAGMA journal_mode = WAL");
        impl_->liteExec("PRAGMA synchronous = FULL");
        return;
    }
    impl_->pg = PQconnectdb(appserver::postgresKeywords(database).c_str());
    if (PQstatus(impl_->pg) != CONNECTION_OK)
        throw std::runtime_error("postgresql: " + std::string(PQerrorMessage(impl_->pg)));
}

BareSql::~BareSql() = default;

bool BareSql::postgres() const { return impl_->pg != nullptr; }

std::size_t BareSql::query(const std::string& sql, const std::vector<std::string>& values) {
    std::size_t n = 0;
    if (impl_->pg) {
        PGresult* r = impl_->pgRun(sql, values);
        const int rows = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c)
                if (PQgetvalue(r, i, c) != nullptr) ++n;
        PQclear(r);
        return n;
    }
    sqlite3_stmt* st = impl_->liteStatement(sql, values);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int cols = sqlite3_column_count(st);
        for (int c = 0; c < cols; ++c) {
            (void)sqlite3_column_text(st, c);
            ++n;
        }
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(impl_->lite)));
    return n;
}

void BareSql::exec(const std::string& sql, const std::vector<std::string>& values) {
    if (impl_->pg) {
        PQclear(impl_->pgRun(sql, values));
        return;
    }
    sqlite3_stmt* st = impl_->liteStatement(sql, values);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(impl_->lite)) + ": " + sql);
}

// ---- HTTP ---------------------------------------------------------------------------

namespace {
constexpr const char* kEcho = R"({"ok":true,"result":"pong","args":[]})";
constexpr const char* kJson = "application/json; charset=utf-8";
}  // namespace

// The listening socket, which cpp-httplib keeps to itself (as remote/Server.cpp reaches it).
class Listening final : public httplib::Server {
public:
    std::atomic<socket_t>& socket() { return svr_sock_; }
};

struct EchoServer::Impl {
    Listening http;
    std::thread listener;
    int port = 0;
};

EchoServer::EchoServer(int threads) : impl_(std::make_unique<Impl>()) {
    Listening& http = impl_->http;
    // The appserver's settings (remote/Server.cpp).
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(1000000);
    http.set_keep_alive_timeout(5);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http.Post(R"(/([A-Za-z0-9_.\-]{1,100})/([A-Za-z0-9_.\-]{1,100}))",
              [](const httplib::Request&, httplib::Response& res) { res.set_content(kEcho, kJson); });
    impl_->port = http.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the echo server cannot listen");
    // The appserver's backlog: cpp-httplib's own 5 drops a burst of connections.
    ::listen(http.socket(), SOMAXCONN);
    impl_->listener = std::thread([this] { impl_->http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
}

EchoServer::~EchoServer() {
    impl_->http.stop();
    impl_->listener.join();
}

int EchoServer::port() const { return impl_->port; }

struct EchoClient::Impl {
    explicit Impl(int port) : http("127.0.0.1", port) {
        // The appserver client's settings (remote/Client.cpp).
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        http.set_compress(false);
        http.set_follow_location(false);
    }
    httplib::Client http;
};

EchoClient::EchoClient(int port) : impl_(std::make_unique<Impl>(port)) {}
EchoClient::~EchoClient() = default;

void EchoClient::roundTrip() {
    const auto res = impl_->http.Post("/Sys/Echo", R"({"args":[]})", kJson);
    if (!res || res->status != 200 || res->body != kEcho) throw std::runtime_error("the echo failed");
}

}  // namespace e2e
