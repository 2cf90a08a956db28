/*
 * Runs two small loopback HTTP servers that answer with one constant JSON body, so that a round
 * trip measures the client and the HTTP stack. The Beast server hands each accepted socket to one
 * of its I/O loops, where a session alternates between reading and writing until an error. The
 * httplib server runs its blocking listen loop on a thread of its own. Both take a free port,
 * which callers get from port().
 */
#include "BareServers.h"

#include <httplib.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <thread>
#include <vector>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kPong = R"({"ok":true,"result":"pong","args":[]})";

class BareSession : public std::enable_shared_from_this<BareSession> {
public:
    explicit BareSession(tcp::socket socket) : socket_(std::move(socket)) {}

    void read() {
        request_ = {};
        // The captured self keeps the session alive while the read is pending; on an error no new
        // operation starts, so the last reference goes and the socket closes.
        http::async_read(socket_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->write();
        });
    }

private:
    void write() {
        answer_ = {};
        answer_.result(http::status::ok);
        answer_.set(http::field::content_type, "application/json");
        answer_.body() = kPong;
        answer_.keep_alive(request_.keep_alive());
        // Sets Content-Length from the body, here 37 bytes, so it must follow the assignment of
        // the body.
        answer_.prepare_payload();
        http::async_write(socket_, answer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->read();
        });
    }

    tcp::socket socket_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> answer_;
};

}  // namespace

struct BareBeastServer::Impl {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::vector<std::thread> threads;
    std::size_t next = 0;

    void accept() {
        asio::io_context& loop = *loops[next];
        // Connections go round the loops: with three, sockets land on 0, 1, 2, 0.
        next = (next + 1) % loops.size();
        acceptor->async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            socket.set_option(tcp::no_delay(true));
            std::make_shared<BareSession>(std::move(socket))->read();
            accept();
        });
    }
};

BareBeastServer::BareBeastServer(unsigned ioThreads) : impl_(std::make_unique<Impl>()) {
    for (unsigned i = 0; i < std::max(1u, ioThreads); ++i) {
        impl_->loops.push_back(std::make_unique<asio::io_context>(1));
        // Without the guard, run() would return at once on a loop that has no connection yet.
        impl_->guards.emplace_back(impl_->loops.back()->get_executor());
    }
    impl_->acceptor =
        std::make_unique<tcp::acceptor>(*impl_->loops.front(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Queued before the threads start; later calls come from the acceptor's handler, so next needs
    // no lock.
    impl_->accept();
    for (auto& loop : impl_->loops) impl_->threads.emplace_back([&io = *loop] { io.run(); });
}

BareBeastServer::~BareBeastServer() {
    for (auto& loop : impl_->loops) loop->stop();
    for (auto& t : impl_->threads) t.join();
}

int BareBeastServer::port() const { return impl_->acceptor->local_endpoint().port(); }

struct BareHttplibServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

BareHttplibServer::BareHttplibServer() : impl_(std::make_unique<Impl>()) {
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    impl_->server.set_tcp_nodelay(true);
    impl_->server.Post("/Sys/Ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPong, "application/json");
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    // stop() has no effect on a server that is not running yet, so the constructor waits for the
    // listen loop before it returns.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::yield();
}

BareHttplibServer::~BareHttplibServer() {
    impl_->server.stop();
    impl_->thread.join();
}

int BareHttplibServer::port() const { return impl_->port; }

}  // namespace bench
