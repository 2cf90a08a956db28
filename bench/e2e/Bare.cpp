/*
 * Runs the least work an action can cost, so its time can be set beside the appserver's. BareSql
 * picks SQLite or PostgreSQL once, in its constructor; after that query and exec go through one
 * helper per database, which prepares each distinct SQL text on first use and keeps it until the
 * connection closes. EchoServer accepts on a listener thread and gives each connection a thread of
 * its own, while EchoClient posts to it and compares the reply. A server must outlive its clients'
 * connections, because its destructor waits for their sessions to end.
 */
#include "Bare.h"

#include "appserver/core/PgConnect.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace e2e {

// ---- SQL ----------------------------------------------------------------------------

struct BareSql::Impl {
    // After construction one of these two handles is set and the other stays null; a non-null pg
    // is what selects the PostgreSQL branch.
    sqlite3* lite = nullptr;
    PGconn* pg = nullptr;
    std::map<std::string, sqlite3_stmt*> liteStatements;
    std::map<std::string, std::string> pgStatements;  // SQL -> prepared name

    // Statements are finalized before the close: sqlite3_close refuses with SQLITE_BUSY while any
    // remain, which would leak the connection.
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

    // Returns the kept statement with its values bound, ready to step. SQLITE_STATIC makes SQLite
    // keep pointers into values, so the strings must live until stepping ends. The caller must
    // reset the statement afterwards, since binding to one still in progress fails.
    sqlite3_stmt* liteStatement(const std::string& sql, const std::vector<std::string>& values) {
        auto it = liteStatements.find(sql);
        if (it == liteStatements.end()) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(lite, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(lite)) + ": " + sql);
            it = liteStatements.emplace(sql, st).first;
        }
        sqlite3_stmt* st = it->second;
        // SQLite treats $1 as a name and numbers parameters by first appearance, whereas
        // PostgreSQL goes by the digit. SQL meant for both must therefore mention $1 first, then
        // $2, and so on. Indexes start at 1, so values[0] goes to i + 1 = 1.
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                              SQLITE_STATIC);
        return st;
    }

    // Prepares on first use, then executes with all values as text. The caller owns the result and
    // must PQclear it; on failure it is cleared here before the throw.
    PGresult* pgRun(const std::string& sql, const std::vector<std::string>& values) {
        auto it = pgStatements.find(sql);
        if (it == pgStatements.end()) {
            // Names run b0, b1, b2 with the map's size. Entries are never removed, and a failed
            // prepare adds none, so a name is not used for two live statements.
            const std::string name = "b" + std::to_string(pgStatements.size());
            PGresult* r = PQprepare(pg, name.c_str(), sql.c_str(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) throw std::runtime_error("postgresql: " + std::string(PQerrorMessage(pg)) + sql);
            it = pgStatements.emplace(sql, name).first;
        }
        std::vector<const char*> texts;
        for (const auto& v : values) texts.push_back(v.c_str());
        PGresult* r =
            PQexecPrepared(pg, it->second.c_str(), static_cast<int>(texts.size()), texts.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            PQclear(r);
            throw std::runtime_error("postgresql: " + std::string(PQerrorMessage(pg)) + sql);
        }
        return r;
    }
};

// A throw from this body still destroys impl_, whose destructor releases whichever handle was
// opened, even one that failed to connect.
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
    impl_->pg = PQconnectdb(appserver::postgresConnectString(database).c_str());
    if (PQstatus(impl_->pg) != CONNECTION_OK)
        throw std::runtime_error("postgresql: " + std::string(PQerrorMessage(impl_->pg)));
}

// Defined here because unique_ptr needs the complete Impl to delete it.
BareSql::~BareSql() = default;

bool BareSql::postgres() const { return impl_->pg != nullptr; }

std::size_t BareSql::query(const std::string& sql, const std::vector<std::string>& values) {
    std::size_t n = 0;
    if (impl_->pg) {
        PGresult* r = impl_->pgRun(sql, values);
        const int rows = PQntuples(r), cols = PQnfields(r);
        // PQgetvalue gives an empty string for an SQL NULL, so NULLs are counted here as in the
        // SQLite branch: 3 rows of 2 columns answer 6 on both.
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
        // Each value read as what it is stored as, as the server reads it.
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: (void)sqlite3_column_int64(st, c); break;
                case SQLITE_FLOAT: (void)sqlite3_column_double(st, c); break;
                case SQLITE_NULL: break;
                // Text is asked for before its length, because the conversion to text can change
                // the byte count.
                default: (void)sqlite3_column_text(st, c); (void)sqlite3_column_bytes(st, c);
            }
            ++n;
        }
    }
    // Reset comes before the error check, so a failed statement is also released and can be run
    // again.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(impl_->lite)));
    return n;
}

// On SQLite this steps once: a statement that yields rows is accepted but stopped after its first.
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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr const char* kEcho = R"({"ok":true,"result":"pong","args":[]})";
constexpr const char* kJson = "application/json; charset=utf-8";
}  // namespace

// The appserver's front end is Boost.Beast: the echo reads and writes its
// requests with Beast's HTTP parser and serializer, one thread per
// connection, TCP_NODELAY and keep-alive, nothing else.
struct EchoServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread listener;
    std::mutex mutex;
    std::vector<std::thread> sessions;
    std::atomic<bool> stopping{false};
    int port = 0;

    static void serve(tcp::socket socket) {
        beast::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        // Kept across requests, since a read may already have taken in bytes of the next one.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            http::read(socket, buffer, req, ec);
            if (ec) return;
            http::response<http::string_body> res{http::status::ok, req.version()};
            res.set(http::field::content_type, kJson);
            res.keep_alive(req.keep_alive());
            res.body() = kEcho;
            // Sets Content-Length from the body, so it must follow the body's assignment.
            res.prepare_payload();
            http::write(socket, res, ec);
            if (ec || !res.keep_alive()) return;
        }
    }

    void accept() {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            // Tested before ec, so the destructor's wake-up connection ends the loop whether or
            // not its accept succeeded.
            if (stopping) return;
            if (ec) continue;
            const std::lock_guard lock(mutex);
            sessions.emplace_back(serve, std::move(socket));
        }
    }
};

EchoServer::EchoServer(int) : impl_(std::make_unique<Impl>()) {
    // Port 0 lets the system choose a free port; it is read back before the listener starts.
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(at.protocol());
    impl_->acceptor.bind(at);
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->listener = std::thread([this] { impl_->accept(); });
}

EchoServer::~EchoServer() {
    // Must be set before the wake-up connection, or the listener would serve it and block in
    // accept again. Once the listener is joined, nothing adds to sessions, so they are joined
    // without the mutex.
    impl_->stopping = true;
    beast::error_code ec;
    // Wakes the accept with a connection of its own; sessions end when their clients go.
    {
        asio::io_context io;
        tcp::socket wake(io);
        wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(impl_->port)), ec);
    }
    impl_->listener.join();
    impl_->acceptor.close(ec);
    for (auto& t : impl_->sessions) t.join();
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
    // The result is tested first because a failed request holds no response to read.
    if (!res || res->status != 200 || res->body != kEcho) throw std::runtime_error("the echo failed");
}

}  // namespace e2e
