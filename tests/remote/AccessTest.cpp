// The pieces of server access that need no server: which addresses are
// local, token files, the Authorization header, and a client that will not
// send its token in clear across the network.
#include "remote/Access.h"
#include "remote/Client.h"
#include "remote/Server.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// The default mode is 0600, which the token checks accept as private, so a test that passes no
// mode exercises the content rules and not the permission rule.
fs::path writeFile(const test_support::TempDir& dir, const std::string& name, const std::string& text,
                   fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    const fs::path file = dir / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode changes. Binary mode writes byte order marks and "\r\n" exactly as the test gives
    // them.
    std::ofstream(file, std::ios::binary) << text;
    // Set explicitly because the mode of a newly created file depends on the umask. Doing it after
    // the write also lets a test ask for a file that its owner cannot write.
    fs::permissions(file, mode);
    return file;
}

TEST(LoopbackHost, OnlyAddressesOfThisMachine) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"::1", true},
        {"[::1]", true},
        {"::ffff:127.0.0.1", true},
        {"localhost", true},
        {"LocalHost.", true},
        {"app.localhost", true},
        {"0.0.0.0", false},
        {"::", false},
        {"10.0.0.5", false},
        {"128.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"srv.example", false},
        {"localhost.example", false},
        {"127.1", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(remote::isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(BearerHeader, TokenIsTakenOnlyFromTheBearerForm) {
    struct Case {
        const char* header;
        const char* token;
    };
    // The scheme matches in any letter case and needs a space after it; spaces around the token
    // are dropped. A space inside the token voids the whole header instead of yielding its first
    // word, so "Bearer two words" gives an empty string, as a missing token does.
    const Case cases[] = {
        {"Bearer abc.DEF-123_~+/=", "abc.DEF-123_~+/="},
        {"bearer tok", "tok"},
        {"BEARER   tok  ", "tok"},
        {"Bearer", ""},
        {"Bearer ", ""},
        {"Bearertok", ""},
        {"Basic dXNlcjpwYXNz", ""},
        {"Bearer two words", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(remote::bearerToken(c.header), c.token) << c.header;
}

TEST(TokenFile, ReadsOneTokenPerLine) {
    test_support::TempDir dir;
    const std::string first(32, 'a');
    const std::string second = "Zz0-._~+/=Zz0-._~+/=";
    // One file packs the tolerated variations: a byte order mark before the first comment, CRLF
    // and LF endings, blanks around a token, an empty line, an indented comment and a last line
    // without a newline. The first token comes again at the end, so the expected list of three
    // also fixes that order is kept and duplicates are not merged.
    const auto file =
        writeFile(dir, "tokens", "\xEF\xBB\xBF# desk 1\r\n  " + first + " \r\n\n\t# desk 2\n" + second + "\n" + first);
    EXPECT_EQ(remote::readTokenFile(file), (std::vector<std::string>{first, second, first}));
    EXPECT_EQ(remote::readToken(file), first);
    // Group members may read it: a service group is a sound way to share it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(remote::readToken(file), first);
}

TEST(TokenFile, UnusableFileIsRefusedWithoutShowingItsContent) {
    test_support::TempDir dir;
    // Both unusable tokens contain the word "secret", so one search of the error text reveals a
    // leak of either. This one has 12 characters, below the minimum of 16; the next has 25, so its
    // blank is the sole reason to refuse it. Keep that word out of the file names below, because
    // messages may quote them.
    const std::string shortToken = "short-secret";
    const std::string blankToken = "long-secret-part one-more";
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path file;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing", "cannot read the token file " + (dir / "missing").string()},
        {dir / "folder", "is not a regular file"},
        {writeFile(dir, "open", std::string(20, 'x'),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read),
         "may be read or changed by other users (mode 0604); make it private"},
        {writeFile(dir, "writable", std::string(20, 'x'),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write),
         "may be read or changed by other users (mode 0602)"},
        {writeFile(dir, "group-writable", std::string(20, 'x'),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write),
         "may be read or changed by other users (mode 0660)"},
        {writeFile(dir, "group-write-only", std::string(20, 'x'),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write),
         "may be read or changed by other users (mode 0620)"},
        {writeFile(dir, "empty", ""), "holds no token"},
        {writeFile(dir, "comments", "# nothing here\n\n   \n"), "holds no token"},
        {writeFile(dir, "short", "# ok\n" + shortToken + "\n"), "short:2: a token needs at least 16 characters"},
        {writeFile(dir, "blank", blankToken + "\n"), "blank:1: a token may only hold visible ASCII characters"},
        {writeFile(dir, "accent", "ação-ação-ação-ação\n"), "accent:1: a token may only hold visible ASCII"},
        {writeFile(dir, "long", std::string(remote::kMaxTokenChars + 1, 'k')),
         "long:1: a token may have at most 1024 characters"},
        {writeFile(dir, "huge", std::string(1024 * 1024 + 1, '#')), "is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            remote::readTokenFile(c.file);
            // Reached when the file was accepted. The failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const remote::AccessError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            // Here npos is the wanted result: the message must not quote the token it refuses.
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        }
    }
}

// A TLS key is its owner's alone; a token file may be shared with a group
// for reading, never for writing.
TEST(SecretFile, KeyIsOwnerOnlyAndNoSecretIsWritableByOthers) {
    test_support::TempDir dir;
    using P = fs::perms;
    struct Case {
        P mode;
        bool key;    // accepted as a TLS key
        bool token;  // accepted as a token file
    };
    // Group read is the one permission on which the two columns differ. Group write and access for
    // others are refused for both kinds of secret.
    const Case cases[] = {
        {P::owner_read | P::owner_write, true, true},
        {P::owner_read, true, true},
        {P::owner_read | P::owner_write | P::group_read, false, true},
        {P::owner_read | P::owner_write | P::group_read | P::group_write, false, false},
        {P::owner_read | P::owner_write | P::group_write, false, false},
        {P::owner_read | P::owner_write | P::others_read, false, false},
        {P::owner_read | P::owner_write | P::others_write, false, false},
    };
    for (const Case& c : cases) {
        const auto file = writeFile(dir, "secret", std::string(20, 'k') + "\n", c.mode);
        // The trace shows the mode in decimal: 0600 appears as 384.
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(c.mode)));
        // Turns the exception into a yes or no, and checks the reason on the way, so a refusal for
        // something other than the permissions fails the test instead of passing as the expected
        // "no".
        const auto accepted = [&](remote::SecretReaders readers) {
            try {
                remote::requirePrivateFile(file, "TLS key", readers);
                return true;
            } catch (const remote::AccessError& e) {
                EXPECT_NE(std::string(e.what()).find("may be read or changed by other users"), std::string::npos);
                return false;
            }
        };
        EXPECT_EQ(accepted(remote::SecretReaders::OwnerOnly), c.key);
        EXPECT_EQ(accepted(remote::SecretReaders::OwnerAndGroup), c.token);
        // The same file goes through the token reader, which must agree with the group-readable
        // rule above. Its 20-character token is valid, so a refusal here can come only from the
        // mode.
        bool tokenRead = true;
        try {
            remote::readTokenFile(file);
        } catch (const remote::AccessError&) {
            tokenRead = false;
        }
        EXPECT_EQ(tokenRead, c.token);
        // Every row reuses the name. Left in place, the read-only file of the second row would
        // stop an ordinary user from opening it for writing in the third, and the unchecked stream
        // in writeFile would not report that.
        fs::remove(file);
    }
}

TEST(TokenSet, AcceptsExactlyTheGivenTokens) {
    const std::string a(24, 'a');
    const std::string b = "0123456789abcdef0123";
    const remote::TokenSet set({a, b});
    EXPECT_FALSE(set.empty());
    EXPECT_TRUE(set.accepts(a));
    EXPECT_TRUE(set.accepts(b));
    // Near misses of the 24-character token: one character short, one too long, and the last
    // letter in another case. The final guess adds a NUL to the other token, which a comparison of
    // C strings would take for equal.
    for (const std::string& guess : {std::string(), a.substr(1), a + "a", std::string(23, 'a') + "A", b + '\0'}) {
        EXPECT_FALSE(set.accepts(guess)) << guess;
    }
    EXPECT_TRUE(remote::TokenSet().empty());
    // An empty set accepts nothing, so "no tokens configured" has to be asked through empty() and
    // cannot be read from accepts().
    EXPECT_FALSE(remote::TokenSet().accepts(a));
}

// A call sees who made it: the identity of its token, one per token and
// never the token itself; nobody without tokens.
TEST(CallerIdentity, IsTheTokensIdentityAndEmptyWithoutTokens) {
    const std::string a(24, 'a');
    const std::string b = "0123456789abcdef0123";
    // Starts a server of its own for each question and returns what callerIdentity() gives inside
    // the handler, that is, while the call is being served. The port is read from the running
    // server.
    const auto whoCalls = [](const std::vector<std::string>& tokens, const std::string& token) {
        remote::ServerOptions options;
        options.tokens = tokens;
        remote::Server server(options);
        server.add("T", "Who", 0, [](remote::Args&) { return nlohmann::json(remote::callerIdentity()); });
        server.start();
        remote::ClientOptions client;
        client.token = token;
        const auto r = remote::Client("127.0.0.1", server.port(), client).call("T", "Who", {});
        EXPECT_TRUE(r.ok) << r.error;
        return r.result.get<std::string>();
    };
    const std::string first = whoCalls({a, b}, a);
    EXPECT_EQ(first, remote::tokenIdentity(a));
    // The token list is reversed here, so an identity built from a token's position in the list
    // would differ.
    EXPECT_EQ(whoCalls({b, a}, a), first) << "the identity depends on the token alone";
    EXPECT_EQ(whoCalls({a, b}, b), remote::tokenIdentity(b));
    EXPECT_NE(remote::tokenIdentity(a), remote::tokenIdentity(b));
    EXPECT_EQ(first.find(a), std::string::npos);
    EXPECT_EQ(whoCalls({}, ""), "");
    EXPECT_EQ(remote::callerIdentity(), "") << "outside a call";
}

// The runtime judges the address it bound, whatever name it was given.
TEST(ServerListen, OpenAddressWithoutTlsAndTokensIsRefused) {
    struct Case {
        const char* host;
        bool withTokens;
    };
    // The middle row has tokens but no TLS and is still refused: tokens alone do not open a
    // reachable address.
    for (const Case c : {Case{"0.0.0.0", false}, Case{"0.0.0.0", true}, Case{"::", false}}) {
        SCOPED_TRACE(c.host);
        remote::ServerOptions options;
        options.host = c.host;
        if (c.withTokens) options.tokens = {std::string(20, 'k')};
        remote::Server server(options);
        // The refusal must come from start(), not from the constructor, which stands outside the
        // try block.
        try {
            server.start();
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("which other machines can reach, without TLS and access tokens"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(server.running());
    }
    // The counterpart: a loopback name starts with neither TLS nor tokens, and a plain client can
    // call it.
    remote::ServerOptions local;
    local.host = "localhost";
    remote::Server server(local);
    EXPECT_GT(server.start(), 0);
    EXPECT_TRUE(remote::Client("localhost", server.port()).call("Sys", "Ping", {}).ok);
}

TEST(ClientToken, NeverTravelsInClearToAnotherMachine) {
    remote::ClientOptions options;
    options.token = std::string(32, 't');
    // A documentation address: nothing may be sent, so nothing waits for it.
    remote::Client client("192.0.2.1", 8211, options);
    // The refusal arrives as a failed result, not as an exception. The exact text tells it apart
    // from a failed connection attempt, which would also leave ok false.
    const auto r = client.call("Sys", "Ping", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "O token de acesso só é enviado ao servidor de aplicação em 192.0.2.1:8211 por conexão segura (TLS).");
}

}  // namespace
