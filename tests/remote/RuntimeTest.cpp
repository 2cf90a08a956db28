// Client and server runtime together, in one process, with a registry of
// test methods.
#include "remote/Client.h"
#include "remote/Server.h"
#include "tests/support/RawConnection.h"
#include "tests/support/Tcp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

using nlohmann::json;

// Collects the server's request log. A line is written after the answer has
// gone out, so readers wait for the lines they expect.
class LogSink {
public:
    // The callback keeps a pointer to this sink and runs on the server's threads, so the sink must
    // outlive the server that holds it.
    std::function<void(const remote::RequestLog&)> callback() {
        return [this](const remote::RequestLog& e) {
            const std::lock_guard lock(mutex_);
            entries_.push_back(e);
            added_.notify_all();
        };
    }
    // The first n lines; a failure (and the lines there are) when they do not come.
    std::vector<remote::RequestLog> first(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so lines that came earlier return at once and no
        // notification can be missed. The mutex is released during the wait, which lets the
        // callback add lines.
        if (!added_.wait_for(lock, std::chrono::seconds(10), [&] { return entries_.size() >= n; }))
            ADD_FAILURE() << "the server logged " << entries_.size() << " of " << n << " lines within 10 s";
        // A copy made under the lock, which may hold more than n lines, or fewer after a timeout.
        // Callers check the size before they index.
        return entries_;
    }
    // Line i (counting from 0); a failure and an empty entry if it does not come.
    remote::RequestLog at(std::size_t i) {
        // Line i exists once i + 1 lines do. Lines are counted from the start of the test, across
        // a restart of the server.
        const auto lines = first(i + 1);
        return lines.size() > i ? lines[i] : remote::RequestLog{};
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<remote::RequestLog> entries_;
};

class Runtime : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(remote::ServerOptions options) {
        options.log = log.callback();
        if (options.threads == 0) options.threads = 8;
        server = std::make_unique<remote::Server>(options);
        // Echo(text, byRef): byRef becomes text + "!", the result a packet.
        server->add("Test.rdmTest", "Echo", 2, [](remote::Args& args) {
            args[1] = args[0].get<std::string>() + "!";
            return json{{"fields", json::array({{{"name", "TEXT"}, {"type", "string"}, {"size", 40}}})},
                        {"rows", json::array({json::array({args[0]})})}};
        });
        server->add("Test.rdmTest", "Refuse", 1,
                    [](remote::Args&) -> json { throw remote::MethodError("A entrega 0000000012 já existe."); });
        server->add("Test.rdmTest", "BadArgument", 1,
                    [](remote::Args&) -> json { throw remote::ArgumentError("O argumento deve ser uma data."); });
        server->add("Test.rdmTest", "Crash", 1,
                    [](remote::Args&) -> json { throw std::runtime_error("UNIQUE constraint failed: secret detail"); });
        server->add("Test.rdmTest", "Text", 1, [](remote::Args& args) { return json(args[0].get<std::string>()); });
        // Same(value): answers its argument as it read it, changing none.
        server->addByValue("Test.rdmTest", "Same", 1, [](const remote::Args& args) { return args[0]; });
        // Nap(text, microseconds): answers the text after that long.
        server->add("Test.rdmTest", "Nap", 2, [](remote::Args& args) {
            std::this_thread::sleep_for(std::chrono::microseconds(args[1].get<int>()));
            return json(args[0].get<std::string>());
        });
        // Fill(text, bytes): bytes of 'x' and the text, after 300 us, so that
        // its calls run on a worker, as a writer's do.
        server->add("Test.rdmTest", "Fill", 2, [](remote::Args& args) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            return json(std::string(args[1].get<std::size_t>(), 'x') + args[0].get<std::string>());
        });
        server->add("Test.rdmTest", "Wait", 0, [this](remote::Args&) {
            std::unique_lock lock(gateMutex);
            ++entered;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return released; });
            return json("done");
        });
        port = server->start();
    }

    void release() {
        const std::lock_guard lock(gateMutex);
        // Stays set for the rest of the test, so a Wait call that arrives later passes straight
        // through. A test that holds a call must get here before it waits for that call or for
        // stop() to end.
        released = true;
        gateChanged.notify_all();
    }
    void waitEntered(int calls = 1) {
        std::unique_lock lock(gateMutex);
        // Counts calls that have entered since the test began, not those still inside. FAIL leaves
        // just this helper; the calling test goes on after it.
        if (!gateChanged.wait_for(lock, std::chrono::seconds(10), [this, calls] { return entered >= calls; }))
            FAIL() << "the calls did not start within 10 s";
    }

    // Declared before the server and therefore destroyed after it, so lines logged while the
    // server shuts down still find the sink.
    LogSink log;
    std::unique_ptr<remote::Server> server;
    int port = 0;

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    int entered = 0;
    bool released = false;
};

TEST_F(Runtime, CallReturnsResultAndArgumentsAfterTheCall) {
    remote::Client client("127.0.0.1", port);
    // Accents, quotes and an SQL comment mark must come back unchanged. The second argument goes
    // out empty and returns filled.
    const auto r = client.call("Test.rdmTest", "Echo", {"ação 'x'; --", ""});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result["rows"][0][0], "ação 'x'; --");
    // Asserted, because the next lines index into the list.
    ASSERT_EQ(r.args.size(), 2u);
    EXPECT_EQ(r.args[0], "ação 'x'; --");
    EXPECT_EQ(r.args[1], "ação 'x'; --!");

    const auto entry = log.at(0);
    EXPECT_EQ(entry.call, "Test.rdmTest.Echo");
    EXPECT_EQ(entry.status, 200);
    EXPECT_TRUE(entry.ok);
}

// A method registered by value reads every kind of argument as it was sent
// and answers with no argument to take back.
TEST_F(Runtime, ByValueMethodReadsItsArgumentsWholeAndSendsNoneBack) {
    const json nested = json::parse(R"({"changes":[{"id":"a-1","new":["0001",null,2.5,-3,18446744073709551615,true],
        "op":"insert"}],"fields":[{"name":"CD\u00c7\"\\x","size":4},{}],"empty":[],"deep":[[[[{"k":[1]}]]]]})");
    const std::vector<json> values = {nested, json::array({1, "dois", nullptr, json::object()}), "ação", 7, 0.25, false,
                                      nullptr};
    remote::Client client("127.0.0.1", port);
    for (const json& value : values) {
        const auto r = client.call("Test.rdmTest", "Same", {value});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.result, value) << value.dump();
        ASSERT_EQ(r.args.size(), 1u);
        EXPECT_EQ(r.args[0], value);
    }
    // A key given twice counts as its last value, as in any other reading.
    test_support::RawConnection raw(port);
    const std::string body = R"({"args":[{"a":[1,{"b":"c"}],"z":0,"a":[2,{"b":"d"}]}]})";
    ASSERT_TRUE(
        raw.send("POST /Test.rdmTest/Same HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Content-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body));
    const std::string answer = raw.readAnswer();
    EXPECT_EQ(test_support::statusOf(answer), 200);
    EXPECT_NE(answer.find(R"({"ok":true,"result":{"a":[2,{"b":"d"}],"z":0},"args":{}})"), std::string::npos) << answer;
}

TEST_F(Runtime, FailuresBecomeFailedResultsWithAMessageForTheUser) {
    struct Case {
        const char* method;
        json arg;
        int status;
        const char* message;
        const char* logged;  // what only the log learns
    };
    // The status tells the kinds apart. A refusal by the method itself is still a served call,
    // hence 200 with ok false; a bad argument is 400 and an unexpected exception 500. In that last
    // case the user gets a fixed text and the exception's own words go to the log. An empty
    // "logged" matches every detail.
    const Case cases[] = {
        {"Refuse", "x", 200, "A entrega 0000000012 já existe.", ""},
        {"BadArgument", "x", 400, "O argumento deve ser uma data.", ""},
        {"Crash", "x", 500, remote::kInternalError, "secret detail"},
        {"Text", 42, 400, "Argumentos inválidos para Test.rdmTest.Text.", "type must be string"},
    };
    remote::Client client("127.0.0.1", port);
    std::size_t line = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const auto r = client.call("Test.rdmTest", c.method, {c.arg});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
        EXPECT_TRUE(r.args.empty());
        // Waiting for the line before the next call keeps the log in step with the cases, so line
        // n belongs to case n.
        const auto entry = log.at(line++);
        EXPECT_EQ(entry.status, c.status);
        EXPECT_FALSE(entry.ok);
        EXPECT_NE(entry.detail.find(c.logged), std::string::npos) << entry.detail;
    }
}

TEST_F(Runtime, CallsThatCannotBeServedAreRefusedByName) {
    struct Case {
        const char* module;
        const char* method;
        std::vector<json> args;
        const char* message;
    };
    // Each row has one fault to be named: the unknown module comes with the right number of
    // arguments, and Echo, which takes two, is tried with one and with three. The last name holds
    // slashes, which cannot fit a /module/method path; its message is about the name although the
    // argument count is wrong too.
    const Case cases[] = {
        {"Nada.rdmNada", "Echo", {"a", "b"}, "O servidor de aplicação não tem o módulo Nada.rdmNada."},
        {"Test.rdmTest", "Nada", {}, "O módulo Test.rdmTest não tem o método Nada."},
        {"Test.rdmTest", "Echo", {"a"}, "Test.rdmTest.Echo espera 2 argumento(s) e recebeu 1."},
        {"Test.rdmTest", "Echo", {"a", "b", "c"}, "Test.rdmTest.Echo espera 2 argumento(s) e recebeu 3."},
        {"Test/../x", "Echo", {}, "Nome de chamada inválido: Test/../x.Echo."},
    };
    remote::Client client("127.0.0.1", port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = client.call(c.module, c.method, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
    }
}

TEST_F(Runtime, PingAnswersWithoutArguments) {
    remote::Client client("127.0.0.1", port);
    const auto r = client.call("Sys", "Ping", {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result, "pong");
}

TEST_F(Runtime, OneConnectionServesEveryCall) {
    remote::Client client("127.0.0.1", port);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(client.call("Sys", "Ping", {}).ok);
    const auto entries = log.first(20);
    ASSERT_EQ(entries.size(), 20u);
    for (const auto& e : entries) EXPECT_EQ(e.peer, entries.front().peer);
}

TEST_F(Runtime, IdleConnectionClosedByTheServerIsReopened) {
    remote::ServerOptions options;
    options.keepAliveTimeout = std::chrono::seconds(1);
    // Ends the server from SetUp before the next one is built. Without this, start() would
    // construct the new server while the old one was still running.
    server.reset();
    start(options);
    remote::Client client("127.0.0.1", port);
    ASSERT_TRUE(client.call("Sys", "Ping", {}).ok);
    // The server closes the idle connection after its limit.
    ASSERT_TRUE(test_support::waitForSockets([this](const auto& sockets) {
        // Looks at the sockets instead of sleeping for a fixed time, so the next call is sure to
        // meet a connection that the server has already closed.
        return test_support::noConnectionsServedOn(sockets, port);
    })) << "the server kept the idle connection open";
    const auto r = client.call("Test.rdmTest", "Echo", {"x", ""});
    ASSERT_TRUE(r.ok) << r.error;
    const auto entries = log.first(2);
    ASSERT_EQ(entries.size(), 2u);
    // A different peer shows that the second call used a new connection, and the client reopened
    // it without reporting a failure.
    EXPECT_NE(entries[0].peer, entries[1].peer);
}

TEST_F(Runtime, BodyOverTheLimitIsRefusedAndTheConnectionStaysUsable) {
    remote::ServerOptions options;
    options.maxBodyBytes = 4096;
    server.reset();
    start(options);
    remote::Client client("127.0.0.1", port);
    // 8192 characters exceed the 4096-byte limit, which the message gives as 4 KiB. The 1000
    // characters sent later through the same client fit.
    const auto big = client.call("Test.rdmTest", "Text", {std::string(8192, 'x')});
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.error, "A chamada excede o tamanho máximo aceito pelo servidor de aplicação (4 KiB).");
    EXPECT_EQ(log.at(0).status, 413);
    const auto small = client.call("Test.rdmTest", "Text", {std::string(1000, 'y')});
    ASSERT_TRUE(small.ok) << small.error;
    EXPECT_EQ(small.result, std::string(1000, 'y'));
}

TEST_F(Runtime, StopLetsTheCallInProgressAnswerThenRefusesConnections) {
    remote::Client client("127.0.0.1", port);
    auto inFlight = std::async(std::launch::async, [&] { return client.call("Test.rdmTest", "Wait", {}); });
    // Without this wait, stop() could run before the call reached its handler, and the call might
    // be refused instead of finished.
    waitEntered();
    // On a thread of its own, because stop() does not return until the held call has answered, and
    // that needs the release() further down.
    auto stopping = std::async(std::launch::async, [&] { server->stop(); });
    // New connections are refused while the call is still running.
    remote::Client newcomer("127.0.0.1", port);
    bool refused = false;
    // Pings may still succeed until stop() has taken effect, so the test polls: up to 1000 tries
    // with 5 ms between them, about 5 s of waiting.
    for (int i = 0; i < 1000 && !refused; ++i) {
        refused = !newcomer.call("Sys", "Ping", {}).ok;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(refused);
    release();
    const auto r = inFlight.get();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result, "done");
    // The stop has to be complete before the last call, which must find no server and report it as
    // unreachable.
    stopping.get();

    const auto after = client.call("Sys", "Ping", {});
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.error, remote::unreachableMessage("127.0.0.1", port));
}

TEST_F(Runtime, ConcurrentClientsGetTheirOwnAnswers) {
    std::vector<std::future<int>> workers;
    for (int w = 0; w < 8; ++w) {
        // The loop variable is captured by value, since the thread may outlive this round of the
        // loop. Each worker counts its good answers and leaves the check to the main thread.
        workers.push_back(std::async(std::launch::async, [this, w] {
            remote::Client client("127.0.0.1", port);
            int good = 0;
            for (int i = 0; i < 25; ++i) {
                const std::string text = std::to_string(w) + "-" + std::to_string(i);
                const auto r = client.call("Test.rdmTest", "Echo", {text, ""});
                // The text names worker and round, so "3-7" must come back as "3-7!" and an answer
                // meant for another client would not count. Testing ok first matters: a failed
                // result has no arguments to index.
                good += r.ok && r.args[1] == text + "!";
            }
            return good;
        }));
    }
    for (auto& w : workers) EXPECT_EQ(w.get(), 25);
}

// Sends raw bytes as one HTTP request on a new loopback connection and
// returns the whole answer (the request asks the server to close).
std::string rawExchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL makes a send to a closed connection return an error; otherwise SIGPIPE would
    // end the whole test program. When connecting or sending fails, the answer stays empty.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        // Reads until the server closes, so a request without "Connection: close" would hang here
        // until the server's idle limit.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Found by fuzzing: a path with bytes that are not UTF-8 reached the request
// log as they came.
TEST_F(Runtime, LogLinesOfHostilePathsAreOneLineOfValidText) {
    // Four ways to spoil a log line: a byte that UTF-8 does not use, a multi-byte character cut
    // off after its first byte, an encoded line break that would forge a second line, and an
    // encoded surrogate, which UTF-8 forbids.
    const char* const paths[] = {"/Sy%FF/Ping/x", "/%C3%A7%E2/x/y", "/Sys%0Aforged%20line/x/y", "/%ED%A0%80/x/y"};
    const std::string body = R"({"args": []})";
    std::size_t line = 0;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string answer = rawExchange(port, std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                         "Content-Length: " + std::to_string(body.size()) +
                                                         "\r\nConnection: close\r\n\r\n" + body);
        // rfind with position 0 tests whether the answer begins with this text.
        EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
        const std::string logged = remote::formatLog(log.at(line++));
        EXPECT_NE(logged.find("404 failed"), std::string::npos) << logged;
        // By default the JSON library throws when it dumps a string that is not valid UTF-8, which
        // makes dump() the validator here.
        EXPECT_NO_THROW((void)json(logged).dump()) << "not valid UTF-8: " << logged;
        EXPECT_EQ(logged.find_first_of("\r\n"), std::string::npos) << logged;
    }
}

// A log line appended to others is the line formatLog gives, and its
// duration reads as the microseconds divided by 1000 with three decimals.
TEST(RequestLogLine, IsTheSameLineWhetherAppendedOrFormatted) {
    using std::chrono::microseconds;
    struct Case {
        remote::RequestLog entry;
        const char* line;
    } cases[] = {
        {{"Sys.Ping", "127.0.0.1:53422", 200, true, microseconds(412), ""},
         "Sys.Ping 200 ok 0.412 ms peer=127.0.0.1:53422"},
        {{"M.X", "", 200, true, microseconds(0), ""}, "M.X 200 ok 0.000 ms"},
        {{"M.X", "", 400, false, microseconds(7), "bad\nline"}, "M.X 400 failed 0.007 ms - bad?line"},
        {{"M.X", "[::1]:9", 500, false, microseconds(1000), "x"}, "M.X 500 failed 1.000 ms peer=[::1]:9 - x"},
        {{"POST /a/b", "p", 404, false, microseconds(123456789), ""}, "POST /a/b 404 failed 123456.789 ms peer=p"},
        {{"M.X", "", 200, true, microseconds(-1500), ""}, "M.X 200 ok -1.500 ms"},
    };
    std::string gathered = "before\n";
    std::string expected = gathered;
    for (const Case& c : cases) {
        EXPECT_EQ(remote::formatLog(c.entry), c.line);
        remote::appendLog(gathered, c.entry);
        gathered += '\n';
        expected += std::string(c.line) + '\n';
        char printed[32];
        std::snprintf(printed, sizeof printed, " %.3f ms", static_cast<double>(c.entry.duration.count()) / 1000.0);
        EXPECT_NE(std::string(c.line).find(printed), std::string::npos) << c.line;
    }
    EXPECT_EQ(gathered, expected);
}

using test_support::RawConnection;
using test_support::statusOf;
using namespace std::chrono_literals;

// The body {"args":[]} is 11 bytes long, matching Content-Length. Nothing asks for a close, so the
// connection stays open after the answer; other tests send just a prefix of this text.
const std::string kPingRequest = "POST /Sys/Ping HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n{\"args\":[]}";

// Sends the text one byte every 100 ms, far within any per-read timeout,
// until the server ends the connection or the text is out.
void trickle(RawConnection& c, const std::string& text) {
    for (const char byte : text) {
        // Stops as soon as an answer is waiting, so that it can be read instead of more bytes
        // being sent to a connection that is about to close.
        if (!c.send(std::string(1, byte)) || c.answerWaiting()) return;
        std::this_thread::sleep_for(100ms);
    }
}

// The whole request, head and body, has one deadline.
TEST_F(Runtime, RequestArrivingTooSlowlyIsAnsweredAndClosed) {
    remote::ServerOptions options;
    // At one byte per 100 ms, some ten bytes fit into this second, while each trickled text has at
    // least 200 and would need 20 s or more.
    options.requestTimeout = 1s;
    server.reset();
    start(options);
    const std::string body(200, ' ');
    const std::string slowHead = "POST /Test.rdmTest/Wait HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(200, 'p') +
                                 "\r\nContent-Length: 11\r\n\r\n{\"args\":[]}";
    // Announces 211 bytes although the trickled body has 200, so the request stays incomplete even
    // if every byte is taken. The answer can then come only from the deadline.
    const std::string slowBody =
        "POST /Sys/Ping HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size() + 11) + "\r\n\r\n";
    for (const bool headFirst : {true, false}) {
        SCOPED_TRACE(headFirst ? "head trickled" : "body trickled");
        RawConnection c(port);
        // In the second round the head goes out at once, so the deadline has to strike while the
        // body is being read.
        if (!headFirst) c.send(slowBody);
        trickle(c, headFirst ? slowHead : body);
        const std::string answer = c.readAnswer(10s);
        EXPECT_EQ(statusOf(answer), 408) << answer;
        EXPECT_NE(answer.find("não chegou inteira ao servidor de aplicação em 1 s"), std::string::npos) << answer;
        EXPECT_TRUE(c.closedWithin(5s));
    }
    // The slow head named the Wait method; a count of zero shows that an incomplete request was
    // not handed to its handler.
    EXPECT_EQ(entered, 0);
    remote::Client client("127.0.0.1", port);
    EXPECT_TRUE(client.call("Sys", "Ping", {}).ok);
}

TEST_F(Runtime, IdleAndHalfOpenConnectionsAreClosed) {
    remote::ServerOptions options;
    options.keepAliveTimeout = 1s;
    server.reset();
    start(options);
    // Three idle states: this connection sends nothing at all, the next has been answered and then
    // falls silent, and the third stops partway through a request.
    RawConnection silent(port);
    RawConnection served(port);
    served.send(kPingRequest);
    EXPECT_EQ(statusOf(served.readAnswer()), 200);
    RawConnection halfOpen(port);
    // The first 20 characters end at "HTTP/", so not even the request line is complete when the
    // client finishes sending.
    halfOpen.send(kPingRequest.substr(0, 20));
    halfOpen.finishSending();
    EXPECT_TRUE(halfOpen.closedWithin(5s));
    EXPECT_TRUE(silent.closedWithin(10s));
    EXPECT_TRUE(served.closedWithin(10s));
}

// A call waits for a worker; a connection never does. While every worker
// is busy, refusals are still answered, and the queued calls run in turn.
TEST_F(Runtime, BusyWorkersHoldNoConnectionBack) {
    remote::ServerOptions options;
    options.threads = 2;
    server.reset();
    start(options);
    remote::Client first("127.0.0.1", port);
    remote::Client second("127.0.0.1", port);
    auto a = std::async(std::launch::async, [&] { return first.call("Test.rdmTest", "Wait", {}); });
    auto b = std::async(std::launch::async, [&] { return second.call("Test.rdmTest", "Wait", {}); });
    // From here both workers are known to be held, so whatever is answered before release() was
    // answered without one.
    waitEntered(2);
    std::vector<std::future<remote::CallResult>> queued;
    for (int i = 0; i < 6; ++i) {
        // Six calls more than the workers can take. Each has its own client and thread, because a
        // call blocks until its answer comes.
        queued.push_back(std::async(std::launch::async, [this, i] {
            remote::Client client("127.0.0.1", port);
            return client.call("Test.rdmTest", "Echo", {std::to_string(i), ""});
        }));
    }
    RawConnection refused(port);
    refused.send("GET /Sys/Ping HTTP/1.1\r\nHost: x\r\n\r\n");
    // The GET must get its 405 while the workers are still blocked. If a refusal needed a worker,
    // no answer could come before the release() below.
    EXPECT_EQ(statusOf(refused.readAnswer()), 405);
    release();
    EXPECT_TRUE(a.get().ok);
    EXPECT_TRUE(b.get().ok);
    for (int i = 0; i < 6; ++i) {
        const auto r = queued[static_cast<std::size_t>(i)].get();
        ASSERT_TRUE(r.ok) << r.error;
        // Checks that each queued call got its own answer back: call 3 must return "3!".
        EXPECT_EQ(r.args[1], std::to_string(i) + "!");
    }
}

// Short calls run on the I/O thread that read them; a long call must still
// leave that thread free for the other connections: a method never seen
// before, and one that was short until a call of it ran long. One I/O
// thread, so every connection shares it.
TEST_F(Runtime, LongCallsHoldNoOtherConnectionOfTheirThreadBack) {
    remote::ServerOptions options;
    options.ioThreads = 1;
    options.threads = 4;
    server.reset();
    start(options);
    remote::Client caller("127.0.0.1", port);
    remote::ClientOptions hurried;
    hurried.readTimeout = 5000ms;  // an answer held up behind the long call is a stall
    remote::Client other("127.0.0.1", port, hurried);
    const auto pingWhile = [&other](std::future<remote::CallResult>& running) {
        for (int i = 0; i < 20; ++i) {
            const auto r = other.call("Sys", "Ping", {});
            ASSERT_TRUE(r.ok) << r.error;
        }
        EXPECT_EQ(running.wait_for(0s), std::future_status::timeout) << "the long call ended before the pings";
    };
    {
        SCOPED_TRACE("a method not seen before");
        auto waiting = std::async(std::launch::async, [&] { return caller.call("Test.rdmTest", "Wait", {}); });
        waitEntered();
        pingWhile(waiting);
        release();
        EXPECT_TRUE(waiting.get().ok);
    }
    {
        SCOPED_TRACE("a short method after one long call");
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(caller.call("Test.rdmTest", "Nap", {"short", 0}).ok);
        ASSERT_TRUE(caller.call("Test.rdmTest", "Nap", {"long once", 20000}).ok);
        auto napping = std::async(std::launch::async, [&] {
            return caller.call("Test.rdmTest", "Nap", {"long", 3000000});
        });
        std::this_thread::sleep_for(100ms);  // it has started
        pingWhile(napping);
        const auto r = napping.get();
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.result, "long");
    }
}

// Stopping closes idle and slow connections at once; the call in progress
// still finishes and answers.
TEST_F(Runtime, StopClosesSlowClientsAndFinishesTheCallInProgress) {
    remote::Client client("127.0.0.1", port);
    auto inFlight = std::async(std::launch::async, [&] { return client.call("Test.rdmTest", "Wait", {}); });
    waitEntered();
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        // Cuts the request after 10 to 17 characters, so every one of these connections is still
        // inside the request line when the server stops.
        slow.back()->send(kPingRequest.substr(0, 10 + static_cast<std::size_t>(i)));
    }
    std::vector<std::unique_ptr<RawConnection>> idle;
    // These send nothing; together with the slow ones, sixteen connections are open beside the
    // running call.
    for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<RawConnection>(port));
    auto stopping = std::async(std::launch::async, [&] { server->stop(); });
    for (auto& c : slow) EXPECT_TRUE(c->closedWithin(5s));
    for (auto& c : idle) EXPECT_TRUE(c->closedWithin(5s));
    // A zero wait only asks for the state: timeout means that stop() has not returned, although
    // the other connections are closed by now.
    EXPECT_EQ(stopping.wait_for(0s), std::future_status::timeout);  // the call still runs
    release();
    const auto r = inFlight.get();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result, "done");
    stopping.get();
}

std::string fillRequest(const std::string& text, std::size_t bytes) {
    const std::string body = json{{"args", {text, bytes}}}.dump();
    return "POST /Test.rdmTest/Fill HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Whether the answer is Fill's whole answer for this text and size.
bool isFilled(const std::string& answer, const std::string& text, std::size_t bytes) {
    const std::string result = json(std::string(bytes, 'x') + text).dump();
    return statusOf(answer) == 200 && answer.size() > result.size() &&
           answer.find(R"({"ok":true,"result":)" + result + R"(,"args":{}})") != std::string::npos;
}

// A worker that ran a call writes its answer into the socket itself as far
// as the socket takes it, the connection's thread the rest: answers small and
// large, to clients that read at once or only after many answers piled up
// (the socket full, the writes partial), all come whole and in order.
TEST_F(Runtime, AnswersOfCallsRunByWorkersComeWholeAndInOrder) {
    struct Case {
        const char* name;
        std::size_t bytes;
        int pipelined;   // requests sent at once before any answer is read
        bool readsLate;  // the client lets the answers pile up first
    };
    const Case cases[] = {
        {"small, one at a time", 10, 1, false},
        {"small, pipelined", 100, 40, false},
        {"just under the size the worker writes", 65400, 20, false},
        {"just over it", 65600, 20, false},
        {"answers piling up unread", 60000, 300, true},
        {"large answers piling up unread", 400000, 30, true},
    };
    std::vector<std::future<std::string>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::async(std::launch::async, [this, c]() -> std::string {
            RawConnection raw(port);
            for (int round = 0; round < 3; ++round) {
                std::string requests;
                for (int i = 0; i < c.pipelined; ++i)
                    requests += fillRequest(std::to_string(round) + "/" + std::to_string(i), c.bytes);
                if (!raw.send(requests)) return std::string(c.name) + ": the server closed";
                if (c.readsLate) std::this_thread::sleep_for(300ms);
                for (int i = 0; i < c.pipelined; ++i) {
                    const std::string text = std::to_string(round) + "/" + std::to_string(i);
                    const std::string answer = raw.readAnswer(20s);
                    if (!isFilled(answer, text, c.bytes))
                        return std::string(c.name) + ": answer " + text + " is " + answer.substr(0, 200);
                }
            }
            return {};
        }));
    }
    for (auto& c : clients) EXPECT_EQ(c.get(), "");
}

// Many clients whose calls all run on workers at once, each on a connection
// of its own: every one gets its own answers.
TEST_F(Runtime, ManyClientsCallingWorkersAtOnceGetTheirOwnAnswers) {
    std::vector<std::future<int>> clerks;
    for (int w = 0; w < 32; ++w) {
        clerks.push_back(std::async(std::launch::async, [this, w] {
            remote::Client client("127.0.0.1", port);
            int good = 0;
            for (int i = 0; i < 40; ++i) {
                const std::string text = std::to_string(w) + "-" + std::to_string(i);
                const std::size_t bytes = static_cast<std::size_t>((w * 977 + i * 131) % 3000);
                const auto r = client.call("Test.rdmTest", "Fill", {text, bytes});
                good += r.ok && r.result == std::string(bytes, 'x') + text;
            }
            return good;
        }));
    }
    for (auto& w : clerks) EXPECT_EQ(w.get(), 40);
}

// A client that goes away while its call runs on a worker: the call ends and
// is logged, the answer goes nowhere, and the server serves on; a client
// that only stopped sending still gets its answer, then the connection ends.
TEST_F(Runtime, ClientGoneWhileItsCallRunsLeavesTheServerServing) {
    const std::string wait = "POST /Test.rdmTest/Wait HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n{\"args\":[]}";
    enum class Gone { Closed, Reset, StoppedSending };
    struct Case {
        const char* name;
        Gone how;
    };
    const Case cases[] = {{"closed", Gone::Closed}, {"reset", Gone::Reset}, {"stopped sending", Gone::StoppedSending}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(gateMutex);
            released = false;
            entered = 0;
        }
        RawConnection raw(port);
        ASSERT_TRUE(raw.send(wait));
        waitEntered();
        switch (c.how) {
            case Gone::Closed: raw.close(); break;
            case Gone::Reset: raw.reset(); break;
            case Gone::StoppedSending: raw.finishSending(); break;
        }
        release();
        if (c.how == Gone::StoppedSending) {
            const std::string answer = raw.readAnswer();
            EXPECT_EQ(statusOf(answer), 200) << answer;
            EXPECT_NE(answer.find("\"done\""), std::string::npos) << answer;
            EXPECT_TRUE(raw.closedWithin(5s));
        }
        remote::Client other("127.0.0.1", port);
        for (int i = 0; i < 5; ++i) {
            const auto r = other.call("Test.rdmTest", "Fill", {"still here", 10});
            ASSERT_TRUE(r.ok) << r.error;
        }
    }
    const auto lines = log.first(std::size(cases) * 6);
    ASSERT_EQ(lines.size(), std::size(cases) * 6);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.call == "Test.rdmTest.Wait"; }),
              std::ssize(cases));
}

// The last answer a connection may carry says so and the connection ends
// after it, when a worker wrote it as when the connection's thread did.
TEST_F(Runtime, TheLastAnswerOfAConnectionClosesIt) {
    remote::ServerOptions options;
    options.keepAliveMaxCount = 3;
    server.reset();
    start(options);
    for (const std::size_t bytes : {std::size_t{10}, std::size_t{100000}}) {
        SCOPED_TRACE(bytes);
        RawConnection raw(port);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(raw.send(fillRequest(std::to_string(i), bytes)));
            const std::string answer = raw.readAnswer();
            EXPECT_TRUE(isFilled(answer, std::to_string(i), bytes)) << answer.substr(0, 200);
            EXPECT_EQ(answer.find("Connection: close") != std::string::npos, i == 2) << answer.substr(0, 200);
        }
        EXPECT_TRUE(raw.closedWithin(5s));
    }
}

// A client that stops reading its answers holds the server's write only
// until the write timeout: then its connection is closed, which the cap of
// one connection per client shows, as a second one is let in only then.
TEST_F(Runtime, AClientThatStopsReadingIsClosedAfterTheWriteTimeout) {
    remote::ServerOptions options;
    options.writeTimeout = 1s;
    options.maxConnectionsPerClient = 1;
    server.reset();
    start(options);
    RawConnection stalled(port);
    std::string requests;
    for (int i = 0; i < 400; ++i) requests += fillRequest(std::to_string(i), 60000);
    ASSERT_TRUE(stalled.send(requests));
    bool served = false;
    for (int i = 0; i < 400 && !served; ++i) {
        remote::Client next("127.0.0.1", port);
        served = next.call("Sys", "Ping", {}).ok;
        if (!served) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(served) << "the stalled connection was not closed within 20 s";
    int answers = 0;
    while (!stalled.readAnswer(2s).empty()) ++answers;
    EXPECT_LT(answers, 400);
}

// Stopping while many calls run on workers: each is answered and logged,
// then the server ends.
TEST_F(Runtime, StopWithManyCallsInFlightAnswersAndLogsEach) {
    constexpr int kCalls = 8;
    std::vector<std::unique_ptr<remote::Client>> clients;
    std::vector<std::future<remote::CallResult>> inFlight;
    for (int i = 0; i < kCalls; ++i) {
        clients.push_back(std::make_unique<remote::Client>("127.0.0.1", port));
        inFlight.push_back(
            std::async(std::launch::async, [c = clients.back().get()] { return c->call("Test.rdmTest", "Wait", {}); }));
    }
    waitEntered(kCalls);
    auto stopping = std::async(std::launch::async, [&] { server->stop(); });
    release();
    for (auto& f : inFlight) {
        const auto r = f.get();
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.result, "done");
    }
    stopping.get();
    const auto lines = log.first(kCalls);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCalls));
    for (const auto& line : lines) {
        EXPECT_EQ(line.call, "Test.rdmTest.Wait");
        EXPECT_EQ(line.status, 200);
    }
}

// The front end polls for a while for what it expects next (an answer,
// a body, the next request) and learns how long to: whether that comes at
// once, after the polls gave up, or changes from one to the other, and
// whether calls come one at a time (a worker watches for them) or overlap
// (none does) and then one at a time again, every call gets its own answer,
// in order.
TEST_F(Runtime, AnswersComeWhetherTheNextStepIsSoonOrLate) {
    struct Case {
        const char* name;
        std::chrono::microseconds beforeCall;  // the client's pause before each request
        std::chrono::microseconds beforeBody;  // between the head and the body
        int callTakes;                         // microseconds the call itself takes
    };
    const Case cases[] = {
        {"at once", 0us, 0us, 0},
        {"slow calls", 0us, 0us, 2000},
        {"body after a pause", 0us, 1500us, 0},
        {"clients that think", 3000us, 0us, 0},
        {"everything late", 3000us, 1500us, 2000},
    };
    const auto requestFor = [](const std::string& text, int callTakes) {
        const std::string body = json{{"args", {text, callTakes}}}.dump();
        return std::pair{
            "POST /Test.rdmTest/Nap HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
            body};
    };
    RawConnection c(port);
    // One connection, its calls one at a time, as a lone clerk's.
    const auto oneAtATime = [&](int round) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            for (int i = 0; i < 30; ++i) {
                const std::string text = std::string(k.name) + " " + std::to_string(round) + "/" + std::to_string(i);
                const auto [head, body] = requestFor(text, k.callTakes);
                std::this_thread::sleep_for(k.beforeCall);
                if (k.beforeBody > 0us) {
                    ASSERT_TRUE(c.send(head));
                    std::this_thread::sleep_for(k.beforeBody);
                    ASSERT_TRUE(c.send(body));
                } else {
                    ASSERT_TRUE(c.send(head + body));
                }
                const std::string answer = c.readAnswer();
                ASSERT_EQ(statusOf(answer), 200) << answer;
                EXPECT_NE(answer.find(json(text).dump()), std::string::npos) << answer;
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(oneAtATime(0));
    ASSERT_NO_FATAL_FAILURE(oneAtATime(1));  // after what the first round taught
    // Several connections at once, each at its own pace.
    std::vector<std::future<int>> clerks;
    for (int w = 0; w < 6; ++w) {
        clerks.push_back(std::async(std::launch::async, [this, w, &cases] {
            const Case& k = cases[static_cast<std::size_t>(w) % std::size(cases)];
            remote::Client client("127.0.0.1", port);
            int good = 0;
            for (int i = 0; i < 30; ++i) {
                std::this_thread::sleep_for(k.beforeCall);
                const std::string text = std::to_string(w) + "-" + std::to_string(i);
                const auto r = client.call("Test.rdmTest", "Nap", {text, k.callTakes});
                good += r.ok && r.result == text;
            }
            return good;
        }));
    }
    for (auto& w : clerks) EXPECT_EQ(w.get(), 30);
    // One at a time again, after the overlapping calls.
    ASSERT_NO_FATAL_FAILURE(oneAtATime(2));
}

// Whatever the polls learned under load, a server with nothing to do sleeps:
// its open connections and its threads cost no CPU.
TEST_F(Runtime, IdleServerUsesNoCpu) {
    std::vector<std::unique_ptr<remote::Client>> open;
    for (int w = 0; w < 4; ++w) open.push_back(std::make_unique<remote::Client>("127.0.0.1", port));
    std::vector<std::future<void>> clerks;
    for (auto& client : open) {
        clerks.push_back(std::async(std::launch::async, [&client] {
            for (int i = 0; i < 300; ++i) ASSERT_TRUE(client->call("Sys", "Ping", {}).ok);
        }));
    }
    for (auto& w : clerks) w.get();
    const auto cpu = [] {  // of the whole process, every thread's
        rusage r{};
        ::getrusage(RUSAGE_SELF, &r);
        return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    std::this_thread::sleep_for(100ms);  // far past the longest poll
    const auto before = cpu();
    std::this_thread::sleep_for(1s);
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(cpu() - before);
    // A thread left polling would take the whole second.
    EXPECT_LT(used, 50ms) << "an idle server used " << used.count() << " ms of CPU in 1 s";
    for (auto& client : open) EXPECT_TRUE(client->call("Sys", "Ping", {}).ok);
}

TEST(RuntimeRegistry, RefusesNamesThatCannotBeAPathAndDuplicates) {
    remote::Server server({});
    const auto noop = [](remote::Args&) { return json(); };
    // Module and method become parts of the request path, so a slash, ".." and an empty name are
    // refused. Sys.Ping is built in, which makes adding it a duplicate.
    EXPECT_THROW(server.add("a/b", "M", 0, noop), std::invalid_argument);
    EXPECT_THROW(server.add("..", "M", 0, noop), std::invalid_argument);
    EXPECT_THROW(server.add("A", "", 0, noop), std::invalid_argument);
    EXPECT_THROW(server.add("Sys", "Ping", 0, noop), std::invalid_argument);
    server.add("A", "M", 0, noop);
    server.start();
    // The name is valid and new, so the one reason left to refuse it is that the server has
    // started: methods must be added before start().
    EXPECT_THROW(server.add("A", "N", 0, noop), std::logic_error);
}

TEST(RuntimeRegistry, AddressInUseIsReported) {
    remote::Server first({});
    // The first server stays alive to the end of the test and keeps the port taken while the
    // second asks for the same one.
    const int port = first.start();
    remote::ServerOptions options;
    options.port = port;
    remote::Server second(options);
    // The constructor succeeds; the conflict shows at start(), which throws instead of moving to
    // another port.
    EXPECT_THROW(second.start(), std::runtime_error);
}

}  // namespace
