// Who may call the appserver: bearer tokens, TLS, and the listen addresses
// that need both. Runs the real executable with certificates made for the
// test and tokens drawn at random.
#include "tests/server/TestPki.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include "remote/Access.h"
#include "remote/Server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test_support::ServerConfig;
using test_support::ServerProcess;

// What the client reports for a refused call; it is the same text as the error field in the body
// below.
constexpr const char* kDenied = "Acesso negado ao servidor de aplicação.";
// Compared with the whole body, so key order and spacing count, and any extra detail in a refusal
// fails the test.
constexpr const char* kDeniedBody = R"({"error":"Acesso negado ao servidor de aplicação.","ok":false})";

// Draws 40 characters, well above the 16 that the server asks for. sizeof counts the closing NUL,
// so the last valid index is sizeof - 2: with 66 characters the range is 0 to 65.
std::string randomToken() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._~";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string token;
    for (int i = 0; i < 40; ++i) token += kAlphabet[pick(random)];
    return token;
}

// The default mode, 0600, is one the server accepts for tokens and keys; tests pass a wider one to
// be refused.
fs::path writeFile(const fs::path& file, const std::string& text,
                   fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the mode changes.
    std::ofstream(file, std::ios::binary) << text;
    // Replaces the whole mode, so the result does not depend on the umask of whoever runs the
    // tests.
    fs::permissions(file, mode);
    return file;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loopback server that takes either of two tokens.
class TokenServer : public ::testing::Test {
protected:
    explicit TokenServer(bool demo = false) {
        // The comment and the blank line sit between and before the tokens on purpose: both must
        // be skipped, and the token after the gap must still count.
        writeFile(tokenFile, "# clerks\n" + first + "\n\n" + second + "\n");
        ServerConfig config;
        config.initDemo = demo;
        config.extraArgs = {"--token-file", tokenFile.string()};
        // connect() without options relies on this token, as the row count in the change id test
        // does.
        config.client.token = first;
        server = std::make_unique<ServerProcess>(config);
    }

    // Starts from fresh options, so the token given here replaces the one the fixture set up, even
    // when it is empty.
    remote::CallResult pingWith(const std::string& token) const {
        remote::ClientOptions options;
        options.token = token;
        return server->connect(options)->call("Sys", "Ping", {});
    }

    // Order matters from here on: tokenFile is built from dir, and the constructor body needs both
    // tokens. The server is declared last and so destroyed first, while the directory with its
    // token file still exists.
    test_support::TempDir dir{"gr-access"};
    const fs::path tokenFile = dir / "tokens";
    const std::string first = randomToken();
    const std::string second = randomToken();
    std::unique_ptr<ServerProcess> server;
};

class TokenServerWithData : public TokenServer {
protected:
    // Asks for the demo data, which the test with real inserts and queries needs; a Ping does
    // without it.
    TokenServerWithData() : TokenServer(true) {}
};

// An applied change id belongs to the token that sent it: a client with the
// other token that sends the same id, even with the same content, is refused
// and writes nothing; the sender's own re-send is skipped as usual.
TEST_F(TokenServerWithData, AnAppliedChangeIdIsRefusedToAnotherTokenAndSkippedForItsOwn) {
    const std::string module = "Ger11400.rdmEntEstRecMerc";
    const json fields = json::parse(
        R"([{"name": "CDFILIAL", "type": "string", "size": 4}, {"name": "NRENTREGA", "type": "string", "size": 10}])");
    // Builds one insert whose id is the same on every call while the delivery number varies. The
    // values in "new" follow the order of fields: "0001" for CDFILIAL, then the number for
    // NRENTREGA.
    const auto header = [&](const std::string& number) {
        return json{{"fields", fields},
                    {"changes", json::array({{{"id", "clerk-a-1"}, {"op", "insert"}, {"new", {"0001", number}}}})}};
    };
    const auto send = [&](const std::string& token, const json& changes) {
        remote::ClientOptions options;
        options.token = token;
        return server->connect(options)->call(module, "SetEntregMerc", {changes});
    };
    // Counts the rows stored under a number, so the test checks the data itself and not just what
    // the server answered.
    const auto headers = [&](const std::string& number) {
        return server->connect()->call(module, "GetNumero", {"0001", number, "N"}).result["rows"].size();
    };

    const auto applied = send(first, header("9999990001"));
    ASSERT_TRUE(applied.ok) << applied.error;

    const std::string refusal =
        "A alteração clerk-a-1 já foi gravada com outro conteúdo ou por outro cliente e não é aplicada de novo; "
        "nada foi gravado. Verifique a entrega.";
    // The first number repeats the applied content exactly and the second changes it. Both must
    // give the same refusal, so the answer does not tell the other client whether its content
    // matched.
    for (const std::string number : {"9999990001", "9999990002"}) {
        SCOPED_TRACE(number);
        const auto other = send(second, header(number));
        EXPECT_FALSE(other.ok) << "the other token's change was skipped as if it were its own";
        EXPECT_TRUE(other.refused);
        EXPECT_EQ(other.error, refusal);
    }
    // Only a refused change ever carried this number, so a row here would mean that the refusal
    // came after a write.
    EXPECT_EQ(headers("9999990002"), 0u);

    const auto resent = send(first, header("9999990001"));
    EXPECT_TRUE(resent.ok) << resent.error;
    // The re-send reports success, and the count of one shows that it was skipped and not inserted
    // a second time.
    EXPECT_EQ(headers("9999990001"), 1u);
    const std::string log = server->output();
    // The identity derived from a token is held to the same rule as the token: neither may appear
    // in the log.
    for (const std::string& token : {first, second, remote::tokenIdentity(first), remote::tokenIdentity(second)}) {
        EXPECT_FALSE(contains(log, token)) << "a token or its identity was logged";
    }
}

TEST_F(TokenServer, CallsWithAnAcceptedTokenAreServed) {
    for (const std::string& token : {first, second}) {
        const auto r = pingWith(token);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.result, "pong");
    }
}

TEST_F(TokenServer, EveryOtherCallGetsOneAnswerThatTellsNothing) {
    std::string flipped = first;
    // Changes the last character to A, or to B if it was A already, so the result has the right
    // length and is sure to differ.
    flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
    // Near misses of an accepted token: one character more, one less, one changed, and both tokens
    // joined. A comparison of prefixes alone would let some of them through.
    for (const std::string& token :
         {std::string(), randomToken(), first + "x", first.substr(0, first.size() - 1), flipped, first + second}) {
        SCOPED_TRACE(token);
        const auto r = pingWith(token);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, kDenied);
    }

    // Headers as anyone may send them, and requests that would otherwise be
    // refused for their method, path or body: access is judged first.
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        httplib::Headers headers;
    };
    // Each case must end in the same 401. Two Authorization headers are refused even though one
    // holds an accepted token, and a token in the query string does not count. The unknown module
    // answers like a known one, so a caller without a token cannot find out which modules exist.
    const Case cases[] = {
        {"no header", "POST", "/Sys/Ping", {}},
        {"basic scheme", "POST", "/Sys/Ping", {{"Authorization", "Basic " + first}}},
        {"scheme alone", "POST", "/Sys/Ping", {{"Authorization", "Bearer"}}},
        {"token and more", "POST", "/Sys/Ping", {{"Authorization", "Bearer " + first + " " + first}}},
        {"token as a parameter", "POST", "/Sys/Ping?access_token=" + first, {}},
        {"right and wrong header",
         "POST",
         "/Sys/Ping",
         {{"Authorization", "Bearer " + first}, {"Authorization", "Bearer " + randomToken()}}},
        {"unknown module", "POST", "/Nada/Coisa", {}},
        {"path outside", "POST", "/../etc/passwd", {}},
        {"GET", "GET", "/Sys/Ping", {}},
    };
    // A plain HTTP client, since these cases set the method, path and headers themselves.
    httplib::Client raw(server->host(), server->port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = c.headers;
        req.body = R"({"args":[]})";
        req.set_header("Content-Type", "application/json");
        const auto res = raw.send(req);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 401);
        EXPECT_EQ(res->body, kDeniedBody);
        // HTTP requires this header on a 401; it is compared in full so that it gives no reason
        // for the refusal.
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), R"(Bearer realm="appserver")");
    }

    // The scheme's letter case does not matter.
    const auto lower =
        raw.Post("/Sys/Ping", {{"Authorization", "bearer " + first}}, R"({"args":[]})", "application/json");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->status, 200) << lower->body;

    // Stopping first means that no more lines can be added while the log is checked.
    server->stop();
    const std::string log = server->output();
    EXPECT_TRUE(contains(log, "(4 threads, token required)")) << log;
    EXPECT_TRUE(contains(log, "POST /Sys/Ping 401 failed")) << log;
    // The log tells the two reasons apart for the operator, while the caller saw one answer for
    // both.
    EXPECT_TRUE(contains(log, "(no bearer token)")) << log;
    EXPECT_TRUE(contains(log, "(token not accepted)")) << log;
    // Looks for the first 12 characters, not the whole token, so a shortened token in the log is
    // caught too. The near misses above share this prefix and are covered by it.
    EXPECT_FALSE(contains(log, first.substr(0, 12))) << log;
    EXPECT_FALSE(contains(log, second.substr(0, 12))) << log;
}

// One answer read from a raw connection: head and body by Content-Length.
std::string readAnswer(int fd) {
    // Reads one byte at a time so that it stops exactly at the end of this answer and leaves the
    // next one in the socket.
    std::string text;
    char c = 0;
    while (text.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) text += c;
    const auto at = text.find("Content-Length: ");
    // The offset 16 is the length of "Content-Length: ", and stoul stops at the line end. Without
    // the header the length is 0 and the head alone is returned.
    std::size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
    // Also ends when the connection closes early; the text is then short, and the caller's check
    // of the status decides.
    for (; length > 0 && read(fd, &c, 1) == 1; --length) text += c;
    return text;
}

// The body of a refused call is read and dropped, never taken for the next
// request on the connection.
TEST_F(TokenServer, RefusedCallLeavesTheConnectionClean) {
    // Larger than what the server reads along with a request head.
    const std::string body = R"({"args":[])" + std::string(64 * 1024, ' ') + "}";
    // The declared length is that of the shared body, 65547 bytes: 10 before the padding, 65536
    // spaces and the closing brace. An empty token leaves the scheme with nothing after it.
    const auto head = [&body](const std::string& path, const std::string& token) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    };
    // This single socket carries all the steps. Reconnecting between them would hide leftover body
    // bytes, which is what the test looks for.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int noDelay = 1;
    // Head and body go out in separate writes; without this option the kernel may hold back a
    // small piece until the previous one is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    struct Step {
        std::string head;
        std::string status;
    };
    // Refused and accepted calls alternate. If padding from a refused body were left unread, the
    // server would take it for the start of the next request and the next status would not match.
    // The 404 shows that a token holder does learn that a module is unknown.
    const Step steps[] = {
        {head("/Sys/Ping", randomToken()), "HTTP/1.1 401"},
        {head("/Nada/Coisa", first), "HTTP/1.1 404"},
        {head("/Sys/Ping", ""), "HTTP/1.1 401"},
        {head("/Sys/Ping", first), "HTTP/1.1 200"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(write(fd, step.head.data(), step.head.size()), static_cast<ssize_t>(step.head.size()));
        ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
        const std::string answer = readAnswer(fd);
        // rfind with position 0 is a test for the beginning of the text, so only the status line
        // is compared.
        EXPECT_EQ(answer.rfind(step.status, 0), 0u) << answer;
    }
    close(fd);
}

// Problems with the access files end the start before the database is
// touched, and never show a token.
TEST(AccessStart, FilesThatCannotBeUsedAreRefused) {
    test_support::TempDir dir("gr-access");
    test_pki::Authority ca(dir.path(), "test");
    // Two certificates from one authority for the same address, so the case that pairs one with
    // the other's key can fail only because they do not match.
    const auto good = ca.issue("server", "IP:127.0.0.1");
    const auto other = ca.issue("other", "IP:127.0.0.1");
    const auto locked = ca.issue("locked", "IP:127.0.0.1", "a passphrase");
    // Eleven characters, below the minimum of 16, and random enough that finding it in the output
    // can only mean the server printed it.
    const std::string secret = "tiny-" + randomToken().substr(0, 6);
    const auto token = writeFile(dir / "token", randomToken());
    const auto openToken = writeFile(dir / "open-token", randomToken(),
                                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const auto shortToken = writeFile(dir / "short-token", secret + "\n");
    const auto openKey = dir / "open-key.pem";
    // A copy of the valid key, so the mode set on the next line, 0604, is the only reason to
    // refuse it. The group key below is made the same way with 0640.
    fs::copy_file(good.key, openKey);
    fs::permissions(openKey, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const auto junkKey = writeFile(dir / "junk-key.pem", "not a key\n");
    const auto groupKey = dir / "group-key.pem";
    fs::copy_file(good.key, groupKey);
    fs::permissions(groupKey, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto groupToken =
        writeFile(dir / "group-token", randomToken(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string cert = good.cert.string();
    // Each message is a fragment that the output must contain, naming the file at fault and, for
    // modes, the octal value found. A bad token is reported by file and line, as in short-token:1,
    // without its text.
    const Case cases[] = {
        {"token file open to all",
         {"--token-file", openToken.string()},
         "may be read or changed by other users (mode 0604)"},
        {"short token", {"--token-file", shortToken.string()}, "short-token:1: a token needs at least 16 characters"},
        {"missing token file", {"--token-file", (dir / "none").string()}, "cannot read the token file"},
        {"missing certificate",
         {"--tls-cert", (dir / "none.pem").string(), "--tls-key", good.key.string(), "--token-file", token.string()},
         "cannot use the TLS certificate " + (dir / "none.pem").string()},
        {"key open to all",
         {"--tls-cert", cert, "--tls-key", openKey.string()},
         "the TLS key " + openKey.string() + " may be read or changed by other users"},
        {"key the group may read",
         {"--tls-cert", cert, "--tls-key", groupKey.string()},
         "the TLS key " + groupKey.string() + " may be read or changed by other users (mode 0640)"},
        {"token file the group may change",
         {"--token-file", groupToken.string()},
         "may be read or changed by other users (mode 0660)"},
        {"missing key", {"--tls-cert", cert, "--tls-key", (dir / "none-key.pem").string()}, "cannot read the TLS key"},
        {"key that is no key",
         {"--tls-cert", cert, "--tls-key", junkKey.string()},
         "cannot use the TLS key " + junkKey.string()},
        {"key with a passphrase",
         {"--tls-cert", locked.cert.string(), "--tls-key", locked.key.string()},
         "it must be a PEM key without a passphrase"},
        {"key of another certificate",
         {"--tls-cert", cert, "--tls-key", other.key.string()},
         "does not belong to the certificate " + cert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case may create this file; its absence after the run shows that the start ended
        // before the database was opened.
        const auto db = dir / "never.db";
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db", "sqlite:" + db.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto e = test_support::runAppserver(args);
        // Files that cannot be used end with code 1; wrong combinations of options, in the next
        // test, end with 2.
        EXPECT_EQ(e.code, 1) << e.output;
        EXPECT_TRUE(contains(e.output, c.message)) << e.output;
        // Checked for every case, though only the short token file holds this secret.
        EXPECT_FALSE(contains(e.output, secret)) << e.output;
        EXPECT_FALSE(fs::exists(db));
    }
}

TEST(AccessStart, AddressOtherMachinesReachNeedsTlsAndTokens) {
    test_support::TempDir dir("gr-access");
    test_pki::Authority ca(dir.path(), "test");
    const auto tls = ca.issue("server", "IP:127.0.0.1");
    const auto token = writeFile(dir / "token", randomToken());
    const std::vector<std::string> withTls{"--tls-cert", tls.cert.string(), "--tls-key", tls.key.string()};
    const std::vector<std::string> withToken{"--token-file", token.string()};
    // The same sentence is expected whether both parts are missing or just one, so the operator
    // sees the full list of options at once.
    const std::string needs = "which other machines can reach, needs --tls-cert, --tls-key and --token-file";

    struct Case {
        std::string listen;
        std::vector<std::vector<std::string>> extra;
        std::string message;
    };
    // The first four leave out TLS, tokens or both on an address that is not loopback. The last
    // three are incomplete by themselves: half a TLS pair is refused on loopback too, and is named
    // before the missing parts of the address rule. An empty --token-file= is an error and does
    // not mean running without tokens.
    const Case cases[] = {
        {"0.0.0.0:0", {}, "listening on 0.0.0.0, " + needs},
        {"[::]:0", {}, "listening on ::, " + needs},
        {"10.1.2.3:8211", {withToken}, "listening on 10.1.2.3, " + needs},
        {"srv.example:8211", {withTls}, "listening on srv.example, " + needs},
        {"0.0.0.0:0", {withToken, {"--tls-cert", tls.cert.string()}}, "--tls-cert and --tls-key go together"},
        {"127.0.0.1:0", {{"--tls-key", tls.key.string()}}, "--tls-cert and --tls-key go together"},
        {"127.0.0.1:0", {{"--token-file="}}, "--token-file needs a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen + " " + c.message);
        const auto db = dir / "never.db";
        std::vector<std::string> args{"--listen", c.listen, "--db", "sqlite:" + db.string()};
        // extra holds groups of options, flattened here into one argument list after the common
        // ones.
        for (const auto& more : c.extra) args.insert(args.end(), more.begin(), more.end());
        const auto e = test_support::runAppserver(args);
        EXPECT_EQ(e.code, 2) << e.output;
        EXPECT_TRUE(contains(e.output, c.message)) << e.output;
        EXPECT_FALSE(fs::exists(db));
    }

    // With both it serves, on every address, over TLS and to token holders.
    ServerConfig config;
    config.extraArgs = {"--listen", "0.0.0.0:0"};
    config.extraArgs.insert(config.extraArgs.end(), withTls.begin(), withTls.end());
    config.extraArgs.insert(config.extraArgs.end(), withToken.begin(), withToken.end());
    config.client.tls = true;
    // The certificate comes from an authority made for this test, so the client has to be told to
    // trust it.
    config.client.caFile = ca.caFile().string();
    // Here token is the path of the file; the random text was not kept, so it is read back from
    // there.
    config.client.token = remote::readToken(token);
    ServerProcess server(config);
    const auto r = server.connect()->call("Sys", "Ping", {});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(contains(server.output(), "listening on 0.0.0.0:")) << server.output();
    EXPECT_TRUE(contains(server.output(), "https, token required")) << server.output();
}

// A TLS server on loopback whose certificate names 127.0.0.1 only.
class TlsServer : public ::testing::Test {
protected:
    // Members are ready before this body runs, so the authority can issue the certificate and
    // trusted() can already be used for the default client.
    TlsServer() {
        const auto tls = ca.issue("server", "IP:127.0.0.1");
        writeFile(tokenFile, token + "\n");
        ServerConfig config;
        config.extraArgs = {"--tls-cert",     tls.cert.string(), "--tls-key",
                            tls.key.string(), "--token-file",    tokenFile.string()};
        config.client = trusted();
        server = std::make_unique<ServerProcess>(config);
    }

    // The complete set of options that the server accepts. Tests copy it and spoil one field, so a
    // failure has a single cause.
    remote::ClientOptions trusted() const {
        remote::ClientOptions options;
        options.tls = true;
        options.caFile = ca.caFile().string();
        options.token = token;
        return options;
    }

    // Host and port in the form in which the client's messages print them.
    std::string address() const { return server->host() + ":" + std::to_string(server->port()); }

    test_support::TempDir dir{"gr-tls"};
    // Writes its files into dir, so it must stay declared after it; the server comes last for the
    // same reason as in TokenServer.
    test_pki::Authority ca{dir.path(), "trusted"};
    const fs::path tokenFile = dir / "tokens";
    const std::string token = randomToken();
    std::unique_ptr<ServerProcess> server;
};

TEST_F(TlsServer, VerifiedClientsAreServed) {
    auto client = server->connect();
    for (int i = 0; i < 3; ++i) {  // one connection, kept alive
        const auto r = client->call("Sys", "Ping", {});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.result, "pong");
    }
    // A name under which the certificate is not valid; the default CAs of
    // the system do not know the test authority.
    struct Case {
        const char* what;
        std::string host;
        remote::ClientOptions options;
        std::string error;
    };
    // A second authority that did not sign the server's certificate. A client that trusts it alone
    // must turn the server down.
    test_pki::Authority stranger(dir.path(), "stranger");
    remote::ClientOptions otherCa = trusted();
    otherCa.caFile = stranger.caFile().string();
    remote::ClientOptions systemCas = trusted();
    systemCas.caFile.clear();
    remote::ClientOptions noCaFile = trusted();
    noCaFile.caFile = (dir / "none.pem").string();
    remote::ClientOptions plain = trusted();
    plain.tls = false;
    remote::ClientOptions noToken = trusted();
    // Leaves TLS intact, so this client gets through the handshake and is refused by the token
    // check instead.
    noToken.token.clear();

    const std::string host = server->host();
    const std::string port = std::to_string(server->port());
    const std::string notAccepted = " não foi aceito: não é de uma autoridade confiável ou não é deste endereço.";
    // The first three share one message, which does not say whether the authority or the name was
    // wrong. "localhost" reaches the same server, but the certificate names only the IP address.
    // Plain HTTP to a TLS port gets no usable answer and so counts as unreachable.
    const Case cases[] = {
        {"another authority", host, otherCa, "O certificado do servidor de aplicação em " + address() + notAccepted},
        {"system authorities", host, systemCas, "O certificado do servidor de aplicação em " + address() + notAccepted},
        {"name not in the certificate", "localhost", trusted(),
         "O certificado do servidor de aplicação em localhost:" + port + notAccepted},
        {"unreadable CA file", host, noCaFile,
         "Não foi possível ler os certificados de autoridade (CA) em " + noCaFile.caFile +
             " para a conexão segura com o servidor de aplicação em " + address() + "."},
        {"plain HTTP", host, plain, remote::unreachableMessage(host, server->port())},
        {"no token", host, noToken, kDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remote::Client caller(c.host, server->port(), c.options);
        const auto r = caller.call("Sys", "Ping", {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    // None of the failed handshakes and refused calls may have ended the process.
    EXPECT_TRUE(server->running());
}

// A connection that never finishes its handshake is closed at the
// handshake deadline, whatever it sends meanwhile.
TEST(TlsHandshake, ConnectionsThatNeverFinishItAreClosed) {
    test_support::TempDir dir("gr-tls");
    test_pki::Authority ca(dir.path(), "handshake");
    const auto tls = ca.issue("server", "IP:127.0.0.1");
    // Runs the server class inside the test, which allows a handshake limit of one second.
    remote::ServerOptions options;
    options.tlsCertFile = tls.cert.string();
    options.tlsKeyFile = tls.key.string();
    options.tlsHandshakeTimeout = std::chrono::seconds(1);
    remote::Server server(options);
    const int port = server.start();
    // Two ways to stall: this connection sends nothing at all, the other starts a handshake and
    // stops. Both are opened before either is checked, so they wait at the same time.
    test_support::RawConnection silent(port);
    test_support::RawConnection partial(port);
    // The length is given because the text contains NUL bytes; without it the string would end at
    // the first one.
    partial.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));  // a ClientHello cut short
    // Ten seconds leave a slow machine plenty of room beyond the limit of one second.
    EXPECT_TRUE(silent.closedWithin(std::chrono::seconds(10)));
    EXPECT_TRUE(partial.closedWithin(std::chrono::seconds(10)));
    remote::ClientOptions client;
    client.tls = true;
    client.caFile = ca.caFile().string();
    // A proper client is still served afterwards, so the stalled connections did not use up the
    // server.
    const auto r = remote::Client("127.0.0.1", port, client).call("Sys", "Ping", {});
    EXPECT_TRUE(r.ok) << r.error;
}

// The client must not fall back to plain HTTP, even though the server would answer it. The message
// differs from the unreachable one because a connection was made and only the handshake failed.
TEST(TlsClient, PlainServerIsNotTakenForASecureOne) {
    ServerProcess server;
    remote::ClientOptions options;
    options.tls = true;
    const auto r = server.connect(options)->call("Sys", "Ping", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Não foi possível estabelecer a conexão segura (TLS) com o servidor de aplicação em " +
                           server.host() + ":" + std::to_string(server.port()) + ".");
}

}  // namespace
