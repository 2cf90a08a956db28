// Requests that cannot be calls, sent over HTTP to the real appserver: each
// gets a clear failed result, the server writes nothing and keeps serving.
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <map>

namespace {

using nlohmann::json;
using test_support::ServerProcess;

// Rows per table of a SQLite database, to show that nothing was written.
std::map<std::string, long long> rowCounts(const std::string& db) {
    // The first seven characters of the given string are cut off and the rest goes to SOCI as the
    // path, so callers must pass a string with a prefix of exactly that length. A string shorter
    // than seven characters makes substr throw.
    soci::session s(soci::sqlite3, "db=\"" + db.substr(7) + "\"");
    std::vector<std::string> tables;
    soci::rowset<std::string> names =
        (s.prepare << "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (const auto& n : names) tables.push_back(n);
    std::map<std::string, long long> counts;
    for (const auto& t : tables) {
        long long n = 0;
        // A table name cannot be a bound parameter, so it is spliced into the text, in double
        // quotes to be read as an identifier.
        s << "SELECT COUNT(*) FROM \"" + t + "\"", soci::into(n);
        counts[t] = n;
    }
    return counts;
}

// One refused request and the exact answer it must get. The tests fill it by position, so a change
// in the order of the fields breaks their lists. The name is used just to label a failure.
struct BadRequest {
    const char* name;
    const char* verb;
    std::string path;
    std::string body;
    httplib::Headers headers;
    int status;
    std::string message;
};

// A verb other than GET, PUT or DELETE goes out as POST, a misspelt one included. GET sends no
// body, whatever the case holds. The result is false when no answer came at all, which the caller
// must check before reading a status.
httplib::Result send(httplib::Client& http, const BadRequest& r) {
    const std::string type = "application/json";
    // A std::string makes the comparisons below compare text, where two const char pointers would
    // compare addresses.
    const std::string verb = r.verb;
    if (verb == "GET") return http.Get(r.path, r.headers);
    if (verb == "PUT") return http.Put(r.path, r.headers, r.body, type);
    if (verb == "DELETE") return http.Delete(r.path, r.headers, r.body, type);
    return http.Post(r.path, r.headers, r.body, type);
}

// The tests of the suite share one server process and its database, so what one test leaves behind
// is seen by the next. That is why row counts are compared with a snapshot from the same test and
// not with fixed numbers.
class BadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::ServerConfig config;
        // ChangeSetFailingHalfwayWritesNothing needs this data: it looks for a delivery with items
        // in branch 0001.
        config.initDemo = true;
        server = std::make_unique<ServerProcess>(config);
    }
    static void TearDownTestSuite() { server.reset(); }

    // Sends the cases one after another through one client, with one snapshot of the row counts
    // for the whole list. A changed count therefore shows that some case wrote, but not which one;
    // a wrong answer is traced to its case by name.
    void expectRefused(const std::vector<BadRequest>& cases) {
        const auto before = rowCounts(server->db());
        httplib::Client http(server->host(), server->port());
        for (const BadRequest& c : cases) {
            SCOPED_TRACE(c.name);
            const auto res = send(http, c);
            // A failed ASSERT leaves this function at once, so the remaining cases, the row counts
            // and the final ping are skipped. The EXPECT checks let the loop go on.
            ASSERT_TRUE(res) << httplib::to_string(res.error());
            EXPECT_EQ(res->status, c.status);
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
            // With exceptions off, a body that is not JSON parses to a discarded value, which is
            // no object, so the next check fails and prints the body instead of throwing.
            const json answer = json::parse(res->body, nullptr, false);
            ASSERT_TRUE(answer.is_object()) << res->body;
            // The default is true so that an answer without "ok" fails here too.
            EXPECT_EQ(answer.value("ok", true), false);
            EXPECT_EQ(answer.value("error", ""), c.message);
        }
        // The maps hold table names as well as counts, so a table added or dropped also shows up
        // as a difference.
        EXPECT_EQ(rowCounts(server->db()), before);
        const auto ping = server->connect()->call("Sys", "Ping", {});
        EXPECT_TRUE(ping.ok) << ping.error;
    }

    static std::unique_ptr<ServerProcess> server;
};

std::unique_ptr<ServerProcess> BadInput::server;

TEST_F(BadInput, MalformedBodiesAndUnknownCalls) {
    // Well-formed JSON of 100,002 levels: the object, the args array and 100,000 arrays inside it.
    // At about 200 KB it is far below the 16 MiB limit, so depth is what gets it refused.
    const std::string deep = R"({"args": [)" + std::string(100000, '[') + std::string(100000, ']') + "]}";
    // The byte E9 would open a three-byte sequence in UTF-8, but a quote follows it, so that text
    // is invalid. Bodies of the wrong shape get 400, while a well-formed call to a module or
    // method that does not exist gets 404.
    expectRefused({
        {"not JSON", "POST", "/Sys/Ping", "{args: [}", {}, 400, "Corpo da chamada Sys.Ping inválido: não é JSON."},
        {"empty body", "POST", "/Sys/Ping", "", {}, 400, "Corpo da chamada Sys.Ping inválido: não é JSON."},
        {"text not UTF-8",
         "POST",
         "/Sys/Ping",
         "{\"args\": [\"caf\xe9\"]}",
         {},
         400,
         "Corpo da chamada Sys.Ping inválido: não é JSON."},
        {"array body",
         "POST",
         "/Sys/Ping",
         "[]",
         {},
         400,
         "Corpo da chamada Sys.Ping inválido: esperado {\"args\": [...]}."},
        {"args not an array",
         "POST",
         "/Sys/Ping",
         R"({"args": "x"})",
         {},
         400,
         "Corpo da chamada Sys.Ping inválido: esperado {\"args\": [...]}."},
        {"nested too deep",
         "POST",
         "/Sys/Ping",
         deep,
         {},
         400,
         "Corpo da chamada Sys.Ping inválido: aninhamento excessivo."},
        {"wrong argument count",
         "POST",
         "/Sys/Ping",
         R"({"args": [1]})",
         {},
         400,
         "Sys.Ping espera 0 argumento(s) e recebeu 1."},
        {"unknown module",
         "POST",
         "/Nada.rdmNada/GetNumero",
         R"({"args": []})",
         {},
         404,
         "O servidor de aplicação não tem o módulo Nada.rdmNada."},
        {"unknown method", "POST", "/Sys/Drop", R"({"args": []})", {}, 404, "O módulo Sys não tem o método Drop."},
        {"compressed body",
         "POST",
         "/Sys/Ping",
         "xx",
         {{"Content-Encoding", "gzip"}},
         415,
         "O servidor de aplicação não aceita corpo comprimido."},
    });
}

TEST_F(BadInput, OtherVerbsAndPathsThatAreNotCalls) {
    // This body is valid for Sys.Ping, which leaves the verb or the path as the reason for a
    // refusal.
    const std::string body = R"({"args": []})";
    // Paths must be judged as sent, without resolving "..": /Sys/../Sys/Ping would otherwise
    // become a good call. Percent escapes are decoded first, as the messages show:
    // /Sys%2F..%2FPing/x is reported as /Sys/../Ping/x.
    expectRefused({
        {"GET", "GET", "/Sys/Ping", "", {}, 405, "O servidor de aplicação só aceita chamadas por POST."},
        {"PUT", "PUT", "/Sys/Ping", body, {}, 405, "O servidor de aplicação só aceita chamadas por POST."},
        {"DELETE", "DELETE", "/Sys/Ping", body, {}, 405, "O servidor de aplicação só aceita chamadas por POST."},
        {"parent folder",
         "POST",
         "/../etc/passwd",
         body,
         {},
         404,
         "Caminho inválido para uma chamada: /../etc/passwd. Use /<módulo>/<método>."},
        {"parent inside",
         "POST",
         "/Sys/../Sys/Ping",
         body,
         {},
         404,
         "Caminho inválido para uma chamada: /Sys/../Sys/Ping. Use /<módulo>/<método>."},
        {"encoded parent",
         "POST",
         "/Sys%2F..%2FPing/x",
         body,
         {},
         404,
         "Caminho inválido para uma chamada: /Sys/../Ping/x. Use /<módulo>/<método>."},
        {"dot dot module",
         "POST",
         "/../Ping",
         body,
         {},
         404,
         "Caminho inválido para uma chamada: /../Ping. Use /<módulo>/<método>."},
        {"root", "POST", "/", body, {}, 404, "Caminho inválido para uma chamada: /. Use /<módulo>/<método>."},
        {"one segment",
         "POST",
         "/Sys",
         body,
         {},
         404,
         "Caminho inválido para uma chamada: /Sys. Use /<módulo>/<método>."},
        {"space in name",
         "POST",
         "/Sys/Pi%20ng",
         body,
         {},
         404,
         "Caminho inválido para uma chamada: /Sys/Pi ng. Use /<módulo>/<método>."},
    });
}

TEST_F(BadInput, BodyOverTheSizeLimit) {
    // Valid JSON with one text of 17,825,792 bytes, against a limit of 16,777,216, so size is the
    // reason for the refusal and not syntax.
    const std::string big = R"({"args": [")" + std::string(17u * 1024u * 1024u, 'x') + R"("]})";
    expectRefused({
        {"17 MiB",
         "POST",
         "/Sys/Ping",
         big,
         {},
         413,
         "A chamada excede o tamanho máximo aceito pelo servidor de aplicação (16 MiB)."},
    });
}

TEST_F(BadInput, WrongArgumentsToRealMethods) {
    const std::string module = "/Ger11400.rdmEntEstRecMerc/";
    // The number of arguments is checked before their types: one text gets the count message,
    // while three numbers pass the count and fail on the first, 'filial'. The unknown operation
    // expects 200 because the call itself is well formed; the refusal is then carried by "ok" and
    // "error" in the answer.
    expectRefused({
        {"GetNumero too few",
         "POST",
         module + "GetNumero",
         R"({"args": ["0001"]})",
         {},
         400,
         "Ger11400.rdmEntEstRecMerc.GetNumero espera 3 argumento(s) e recebeu 1."},
        {"GetNumero numbers",
         "POST",
         module + "GetNumero",
         R"({"args": [1, 2, 3]})",
         {},
         400,
         "O argumento 'filial' deve ser um texto."},
        {"GetNumero objects",
         "POST",
         module + "GetNumero",
         R"({"args": [{}, [], null]})",
         {},
         400,
         "O argumento 'filial' deve ser um texto."},
        {"SetItEntregaMerc text",
         "POST",
         module + "SetItEntregaMerc",
         R"({"args": ["DROP TABLE X"]})",
         {},
         400,
         "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"SetItEntregaMerc unknown op",
         "POST",
         module + "SetItEntregaMerc",
         R"({"args": [{"fields": [{"name": "CDFILIAL", "type": "string", "size": 4}],
                       "changes": [{"id": "c1", "op": "truncate", "new": ["0001"]}]}]})",
         {},
         200,
         "Operação desconhecida no conjunto de alterações: \"truncate\"; nada foi gravado."},
    });
}

// The second insert is refused after the first was applied: the call's
// transaction takes the first one back too.
TEST_F(BadInput, ChangeSetFailingHalfwayWritesNothing) {
    const std::string module = "Ger11400.rdmEntEstRecMerc";
    auto client = server->connect();
    const auto numbers = client->call(module, "GetNumero", {"0001", "", "T"});
    ASSERT_TRUE(numbers.ok) << numbers.error;
    // Stays null until a delivery with items is found, which the assertion after the loop relies
    // on.
    json items;
    for (const auto& row : numbers.result["rows"]) {
        const auto r = client->call(module, "GetItEntregaMerc", {"0001", row[0]});
        ASSERT_TRUE(r.ok) << r.error;
        if (!r.result["rows"].empty()) {
            items = r.result;
            break;
        }
    }
    ASSERT_FALSE(items.is_null()) << "no demo delivery with items in branch 0001";

    const json& fields = items["fields"];
    // Rows are arrays in the order of "fields", so a column is reached by the position of its
    // name. An unknown name throws and fails the test, rather than writing to a wrong column.
    const auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i]["name"] == name) return i;
        }
        throw std::runtime_error("no field " + name);
    };
    // Starting from a real row keeps the other columns plausible, so the changes below decide what
    // is accepted.
    json good = items["rows"][0];
    good[index("NRSEQITENTR")] = "9998";
    good[index("IDSTATUSENTR")] = nullptr;
    json bad = good;
    bad[index("NRSEQITENTR")] = "9999";
    // Apart from its item number, the zero quantity is all that sets this row apart from the good
    // one. The numbers differ so that the error, which names item 9999, proves the second insert
    // was the one refused.
    bad[index("QTENTRMERC")] = 0.0;
    // In nlohmann::json a braced list of pairs that start with a text becomes an object, and other
    // lists become arrays. The outer braces give the object, and "changes" an array of two
    // objects, applied in the order a, b.
    const json changes = {
        {"fields", fields},
        {"changes", {{{"id", "a"}, {"op", "insert"}, {"new", good}}, {{"id", "b"}, {"op", "insert"}, {"new", bad}}}}};

    const auto before = rowCounts(server->db());
    const auto r = client->call(module, "SetItEntregaMerc", {changes});
    EXPECT_FALSE(r.ok);
    // The delivery number is read from the row, since the search above may settle on any delivery.
    EXPECT_EQ(r.error, "A quantidade do item 9999 da entrega " + good[index("NRENTREGA")].get<std::string>() +
                           " da filial 0001 deve ser maior que zero; nada foi gravado.");
    EXPECT_EQ(rowCounts(server->db()), before);
}

}  // namespace

// A good answer carries back only the arguments the call changed, by
// position; a change set sent is not echoed.
TEST_F(BadInput, AnswersCarryOnlyTheArgumentsTheCallChanged) {
    httplib::Client http(server->host(), server->port());
    const auto body = [&](const std::string& path, const json& args) {
        const auto res = http.Post(path, json{{"args", args}}.dump(), "application/json");
        EXPECT_TRUE(res && res->status == 200);
        // Without an answer this gives a null value, whose "args" is null too, so the comparisons
        // below fail instead of reading a missing response.
        return res ? json::parse(res->body, nullptr, false) : json();
    };
    // Changed arguments come back as an object keyed by position, so no change is an empty object
    // and not an empty array.
    EXPECT_EQ(body("/Sys/Ping", json::array())["args"], json::object());
    EXPECT_EQ(body("/Ger11400.rdmEntEstRecMerc/GetNumero", {"0001", "0000000003", " "})["args"], json::object());
    // An empty number is drawn and travels back in place of the second argument only.
    const json drawn = body("/Ger11400.rdmEntEstRecMerc/GetEntregMerc_Before", {"0001", ""})["args"];
    ASSERT_EQ(drawn.size(), 1u) << drawn.dump();
    // Positions count from zero, so key "1" is the second argument, sent empty and returned as a
    // ten-character number, as long as the "0000000003" above.
    EXPECT_EQ(drawn["1"].get<std::string>().size(), 10u);
}
