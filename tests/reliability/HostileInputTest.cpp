// Hostile input at every door the code has: answers of a server that is not
// ours, HTTP requests to the appserver, change sets and arguments of the
// receipt methods, settings files, report names, and what a clerk types into
// fields. Each case ends with a clear message (or the input kept out by the
// mask or the normalisation), and nothing is written or lost: the database,
// the pending changes and the values held are as they were.
#include "tests/reliability/Support.h"

#include "host/controls/DateEditPlus.h"
#include "host/report/ReportDesignerDialog.h"
#include "host/services/Codes.h"
#include "host/services/Consiste.h"
#include "host/services/Settings.h"
#include "tests/support/TempDir.h"

#include "data/Errors.h"
#include "tk/Forms.h"
#include "tk/Input.h"
#include "tk/MaskEdit.h"
#include "tk/StdCtrls.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace rel {
namespace {

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Figures of one table of cases, printed as its summary line.
struct Tally {
    const char* what;
    int tried = 0;
    int refused = 0;  // with a message
    int keptOut = 0;  // the mask or the normalisation kept the input out
    ~Tally() {
        Summary(std::string("hostile input (") + what + "): " + std::to_string(tried) + " inputs tried, " +
                std::to_string(refused) + " refused with a clear message, " +
                (keptOut > 0 ? std::to_string(keptOut) + " kept out by the mask or the normalisation, " : "") +
                "nothing written or lost");
    }
};

// A refusal a person can read: one line of UTF-8 that says `expected`.
void ExpectClear(Tally& tally, const std::string& message, const std::string& expected, bool ourServer = true) {
    ++tally.tried;
    EXPECT_FALSE(message.empty()) << "accepted without a word";
    EXPECT_TRUE(ValidUtf8(message)) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    if (ourServer) {
        EXPECT_EQ(message.find("Erro interno"), std::string::npos) << message;
    }
    EXPECT_NE(message.find(expected), std::string::npos) << "message: " << message << "\nexpected: " << expected;
    if (!message.empty()) ++tally.refused;
}

// ---------------------------------------------------------------------------
// Answers of a server that is not the appserver (a proxy, a broken or
// hostile peer), loaded by the client as the screen loads them.

class FakeServer {
public:
    FakeServer() {
        http_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard lock(mutex_);
            res.status = status_;
            res.set_content(body_, type_);
        });
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::yield();
    }
    ~FakeServer() {
        http_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    void Answer(int status, std::string body, std::string type = "application/json; charset=utf-8") {
        const std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        type_ = std::move(type);
    }

private:
    httplib::Server http_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_, type_;
    int port_ = 0;
    std::thread thread_;
};

json ItemFieldList() {
    data::TClientDataSet items;
    DefineItemFields(items);
    items.CreateDataSet();
    return items.Delta()["fields"];
}

json ItemRow(const std::string& seq) {
    return json::array({"0001", "0000000001", seq, "01.01.000001", "0000000001", "PRODUTO", "UN", 2.5, "00000",
                        nullptr, nullptr, nullptr, nullptr, nullptr, "SEM MARCA", nullptr, nullptr});
}

json ItemPacket(json rows) { return {{"fields", ItemFieldList()}, {"rows", std::move(rows)}}; }

std::string GoodAnswer(const json& result) {
    return json{{"ok", true}, {"result", result}, {"args", {"0001", "0000000001"}}}.dump();
}

TEST(HostileInput, ServerAnswersLeaveTheScreensDataAsItWas) {
    Tally tally{"server answers"};
    tk::HeadlessPlatform& platform = tk::UseHeadless();
    FakeServer fake;
    const std::string at = "127.0.0.1:" + std::to_string(fake.port());
    const std::string call = "Ger11400.rdmEntEstRecMerc.GetItEntregaMerc";

    host::TNetConnection net;
    net.SetServerName(kModule);
    net.SetThrowException(false);
    net.SetPort(fake.port());
    data::TClientDataSet items;
    DefineItemFields(items);
    items.SetData(ItemPacket(json::array({ItemRow("0001"), ItemRow("0002")})));
    items.Append();  // the clerk's unsaved item, which no answer may take away
    items.FieldByName("NRSEQITENTR").SetAsString("0003");
    items.FieldByName("QTENTRMERC").SetAsFloat(4);
    items.Post();
    const json pending = items.Delta();

    auto with = [](std::size_t field, const json& value) {
        json row = ItemRow("0001");
        row[field] = value;
        return GoodAnswer(ItemPacket(json::array({row})));
    };
    json twice = ItemPacket(json::array());
    twice["fields"].push_back(twice["fields"][0]);
    json noSeq = ItemPacket(json::array({ItemRow("0001")}));
    noSeq["fields"].erase(2);
    for (json& r : noSeq["rows"]) r.erase(2);
    json wrongType = ItemPacket(json::array({ItemRow("0001")}));
    wrongType["fields"][0] = {{"name", "CDFILIAL"}, {"type", "float"}};
    wrongType["rows"][0][0] = 1.0;
    json wideBrand = ItemPacket(json::array({ItemRow("0001")}));
    wideBrand["fields"][8]["size"] = 40;
    wideBrand["rows"][0][8] = "123456";
    json badSize = ItemPacket(json::array());
    badSize["fields"][0]["size"] = -1;
    json huge = json::array();
    for (int i = 0; i < 50000; ++i) huge.push_back(ItemRow("0001"));
    huge.back()[7] = "muito";

    const std::string invalid = "Resposta inválida do servidor de aplicação em " + at + " para " + call + " (HTTP 200).";
    const struct {
        const char* what;
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {"a web page", 200, "<html><body>ok</body></html>", invalid},
        {"a proxy's error page", 502, "<html>Bad Gateway</html>",
         "O servidor de aplicação em " + at + " recusou a chamada " + call + " (HTTP 502)."},
        {"ok without args", 200, R"({"ok": true, "result": null})", invalid},
        {"args of another length", 200, R"({"ok": true, "result": null, "args": ["0001"]})", invalid},
        {"ok as text", 200, R"({"ok": "true", "args": ["0001", "0000000001"]})", invalid},
        {"failed without a message", 200, R"({"ok": false})",
         "O servidor de aplicação em " + at + " recusou a chamada " + call + "."},
        {"failed with a number as message", 200, R"({"ok": false, "error": 42})",
         "O servidor de aplicação em " + at + " recusou a chamada " + call + "."},
        {"nested deeper than the limit", 200, std::string(5000, '[') + std::string(5000, ']'), invalid},
        {"text that is not UTF-8", 200, "{\"ok\": true, \"result\": \"\xff\xfe\", \"args\": [1, 2]}", invalid},
        {"a number out of range", 200, R"({"ok": true, "result": 1e309, "args": [1, 2]})", invalid},
        {"result that is not a packet", 200, GoodAnswer("rows"), "Pacote de dados inválido"},
        {"packet without fields", 200, GoodAnswer({{"rows", json::array()}}), "Pacote de dados inválido"},
        {"rows that are not a list", 200, GoodAnswer({{"fields", ItemFieldList()}, {"rows", "x"}}),
         "Pacote de dados inválido"},
        {"row of the wrong length", 200, GoodAnswer(ItemPacket(json::array({json::array({"0001"})}))),
         "Pacote de dados inválido"},
        {"quantity as text", 200, with(7, "12,5"), "QTENTRMERC"},
        {"quantity as a boolean", 200, with(7, true), "QTENTRMERC"},
        {"code longer than its declared size", 200, with(8, "123456"),
         "campo 'CDMARCA': texto maior que 5 caracteres."},
        {"code declared wider than the screen's field", 200, GoodAnswer(wideBrand),
         "Valor muito longo para o campo 'CDMARCA' (máximo 5 caracteres)."},
        {"a name of five million characters", 200, with(5, std::string(5'000'000, 'N')),
         "campo 'NMPRODUTO': texto maior que 50 caracteres."},
        {"a day that does not exist", 200, with(15, "2026-02-31T00:00:00"), "DTLANCMOVI"},
        {"a date with a zone", 200, with(15, "2026-12-18T09:30:00Z"), "DTLANCMOVI"},
        {"a field named twice", 200, GoodAnswer(twice), "Pacote de dados inválido"},
        {"a field the screen needs is missing", 200, GoodAnswer(noSeq),
         "Os dados recebidos não têm o campo 'NRSEQITENTR'."},
        {"a text field sent as a number", 200, GoodAnswer(wrongType), "CDFILIAL"},
        {"a negative size", 200, GoodAnswer(badSize), "Pacote de dados inválido"},
        {"fifty thousand rows, the last one wrong", 200, GoodAnswer(ItemPacket(huge)), "linha 50000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Answer(c.status, c.body, c.status == 200 ? "application/json; charset=utf-8" : "text/html");
        std::string shown;
        platform.Queue([&shown] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            shown = dialog.Message();
            tk::PressButton(dialog, "OK");
        });
        const bool loaded = tk::Application().Dispatch([&] {
            items.SetData(Consiste::CheckResultServ(net.AppServer().Call("GetItEntregaMerc", {"0001", "0000000001"})));
        });
        platform.ClearSteps();
        EXPECT_FALSE(loaded);
        ExpectClear(tally, shown, c.message, false);
        EXPECT_EQ(items.Delta(), pending) << "the unsaved item was lost";
        EXPECT_EQ(items.RecordCount(), 3);
    }
    tk::Application().DestroyComponents();
}

// ---------------------------------------------------------------------------
// Requests and calls to the real appserver.

class HostileServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::ServerConfig config;
        config.initDemo = true;
        server = std::make_unique<test_support::ServerProcess>(config);
        probe = std::make_unique<DbProbe>(server->db());
    }
    static void TearDownTestSuite() {
        probe.reset();
        server.reset();
    }

    struct Answer {
        int status = 0;
        std::string error;  // the protocol answer's message
    };
    static Answer Send(const std::string& verb, const std::string& path, const std::string& body,
                       const httplib::Headers& headers = {}) {
        httplib::Client http(server->host(), server->port());
        const std::string type = "application/json";
        httplib::Result r = verb == "GET"       ? http.Get(path, headers)
                            : verb == "PUT"     ? http.Put(path, headers, body, type)
                            : verb == "DELETE"  ? http.Delete(path, headers, body, type)
                            : verb == "PATCH"   ? http.Patch(path, headers, body, type)
                            : verb == "OPTIONS" ? http.Options(path, headers)
                                                : http.Post(path, headers, body, type);
        if (!r) return {0, "no answer: " + httplib::to_string(r.error())};
        const json answer = json::parse(r->body, nullptr, false);
        if (!answer.is_object() || answer.value("ok", true) || !answer.contains("error") || !answer["error"].is_string())
            return {r->status, ""};
        return {r->status, answer["error"].get<std::string>()};
    }
    static Answer Call(const std::string& module, const std::string& method, const json& args) {
        return Send("POST", "/" + module + "/" + method, json{{"args", args}}.dump());
    }

    // A refused input: the expected status (0: a refusal, 200, or a bad
    // request, 400, as the method decides) and message, nothing written.
    void ExpectRefused(Tally& tally, const Answer& a, int status, const std::string& message) {
        if (status == 0) {
            EXPECT_TRUE(a.status == 200 || a.status == 400) << a.status;
        } else {
            EXPECT_EQ(a.status, status);
        }
        ExpectClear(tally, a.error, message);
        EXPECT_TRUE(probe->Dump() == before) << "the database changed";
    }

    void SetUp() override { before = probe->Dump(); }
    void TearDown() override {
        const auto ping = server->connect()->call("Sys", "Ping", {});
        EXPECT_TRUE(ping.ok) << "the server stopped serving: " << ping.error;
    }

    std::string before;
    static std::unique_ptr<test_support::ServerProcess> server;
    static std::unique_ptr<DbProbe> probe;
};

std::unique_ptr<test_support::ServerProcess> HostileServer::server;
std::unique_ptr<DbProbe> HostileServer::probe;

TEST_F(HostileServer, HttpRequestsThatAreNotCallsAreRefused) {
    Tally tally{"HTTP requests"};
    const std::string m = "/Ger11400.rdmEntEstRecMerc/";
    const std::string args = R"({"args": ["0001", "", "T"]})";
    const std::string post = "O servidor de aplicação só aceita chamadas por POST.";
    const struct {
        const char* what;
        std::string verb, path, body;
        httplib::Headers headers;
        int status;
        std::string message;
    } cases[] = {
        {"GET", "GET", m + "GetNumero", "", {}, 405, post},
        {"PUT", "PUT", m + "GetNumero", args, {}, 405, post},
        {"DELETE", "DELETE", m + "SetItEntregaMerc", args, {}, 405, post},
        {"PATCH", "PATCH", m + "SetItEntregaMerc", args, {}, 405, post},
        {"OPTIONS", "OPTIONS", m + "GetNumero", "", {}, 405, post},
        {"parent folder first", "POST", "/../Ger11400.rdmEntEstRecMerc/GetNumero", args, {}, 404, "Caminho inválido"},
        {"parent folder inside", "POST", m + "../Sys/Ping", args, {}, 404, "Caminho inválido"},
        {"encoded parent folders", "POST", "/%2e%2e/%2e%2e/etc/passwd", args, {}, 404, "Caminho inválido"},
        {"a third segment", "POST", m + "GetNumero/x", args, {}, 404, "Caminho inválido"},
        {"an empty module", "POST", "//GetNumero", args, {}, 404, "Caminho inválido"},
        {"an encoded NUL", "POST", m + "GetNumero%00", args, {}, 404, "Caminho inválido"},
        {"a name of 101 characters", "POST", "/" + std::string(101, 'M') + "/GetNumero", args, {}, 404,
         "Caminho inválido"},
        {"NaN in the body", "POST", m + "GetNumero", R"({"args": [NaN, "", "T"]})", {}, 400, "não é JSON"},
        {"1e309 in the body", "POST", m + "GetTolerancia", R"({"args": ["0001", 1e309]})", {}, 400, "não é JSON"},
        {"a body cut short", "POST", m + "GetNumero", R"({"args": ["0001", )", {}, 400, "não é JSON"},
        {"arguments as an object", "POST", m + "GetNumero", R"({"args": {"0": "0001"}})", {}, 400,
         "esperado {\"args\": [...]}"},
        {"the arguments twice", "POST", m + "GetNumero", R"({"args": ["0001", "", "T"], "args": [1]})", {}, 400,
         "espera 3 argumento(s)"},
        {"a body over the limit", "POST", m + "GetNumero",
         R"({"args": [")" + std::string(17u << 20, 'x') + R"("]})", {}, 413, "tamanho máximo"},
        {"a compressed body", "POST", m + "GetNumero", args, {{"Content-Encoding", "gzip"}}, 415, "comprimido"},
        {"another encoding", "POST", m + "GetNumero", args, {{"Content-Encoding", "br"}}, 415, "comprimido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(tally, Send(c.verb, c.path, c.body, c.headers), c.status, c.message);
    }
}

TEST_F(HostileServer, ItemChangeSetsAreCheckedWholeBeforeAnythingIsWritten) {
    Tally tally{"item change sets"};
    const json fields = ItemFieldList();
    auto row = [](std::size_t field, const json& value) {
        json r = ItemRow("0009");
        r[field] = value;
        return r;
    };
    auto insert = [&](const json& r, const json& id = "hostile-1") {
        json c = {{"op", "insert"}, {"new", r}};
        if (!id.is_null()) c["id"] = id;
        return json{{"fields", fields}, {"changes", json::array({c})}};
    };
    // The demo's item 0003 of delivery 0000000001 has status "C"; 0001 is open.
    const json stored = [] {
        const auto r = server->connect()->call(kModule, "GetItEntregaMerc", {"0001", "0000000001"});
        return r.result["rows"];
    }();
    auto change = [&](const char* op, const json& old, const json& now) {
        json c = {{"id", std::string("hostile-") + op}, {"op", op}, {"old", old}};
        if (!now.is_null()) c["new"] = now;
        return json{{"fields", fields}, {"changes", json::array({c})}};
    };
    json closed = stored[2];
    json reopened = closed;
    reopened[13] = "A";
    json notAsStored = stored[0];
    notAsStored[7] = 999.0;
    json unknownField = insert(ItemRow("0009"));
    unknownField["fields"][5]["name"] = "DROP TABLE ITEMENTREGA";
    json twice = insert(ItemRow("0009"));
    twice["fields"][5] = twice["fields"][4];
    json badOp = insert(ItemRow("0009"));
    badOp["changes"][0]["op"] = "truncate";
    json noOld = insert(ItemRow("0009"));
    noOld["changes"][0]["op"] = "modify";
    json shortRow = insert(json::array({"0001", "0000000001", "0009"}));

    const std::string positive = "deve ser maior que zero";
    const std::string rawInsert =
        R"({"args": [{"fields": )" + fields.dump() + R"(, "changes": [{"id": "raw", "op": "insert", "new": )";
    auto raw = [&](const std::string& quantity) {
        std::string r = ItemRow("0009").dump();
        r.replace(r.find("2.5"), 3, quantity);
        return rawInsert + r + "}]}]}";
    };
    const struct {
        const char* what;
        std::string body;  // the whole request body
        int status;
        std::string message;
    } cases[] = {
        {"quantity -0", json{{"args", {insert(row(7, -0.0))}}}.dump(), 0, positive},
        {"quantity 0", json{{"args", {insert(row(7, 0))}}}.dump(), 0, positive},
        {"quantity -5", json{{"args", {insert(row(7, -5))}}}.dump(), 0, positive},
        {"quantity null", json{{"args", {insert(row(7, nullptr))}}}.dump(), 0, positive},
        {"quantity 1e-400 (reads as 0)", raw("1e-400"), 0, positive},
        {"quantity 1e309", raw("1e309"), 400, "não é JSON"},
        {"quantity NaN", raw("NaN"), 400, "não é JSON"},
        {"quantity Infinity", raw("Infinity"), 400, "não é JSON"},
        {"quantity as text", json{{"args", {insert(row(7, "12"))}}}.dump(), 0, "deve ser um número"},
        {"product of 11 characters", json{{"args", {insert(row(4, "00000000001"))}}}.dump(), 0,
         "aceita no máximo 10 caracteres"},
        {"SQL in the product", json{{"args", {insert(row(4, "1'; DELETE FROM ITEMENTREGA; --"))}}}.dump(), 0,
         "aceita no máximo 10 caracteres"},
        {"quote in the product", json{{"args", {insert(row(4, "' OR 1=1"))}}}.dump(), 0,
         "Produto ' OR 1=1 não cadastrado"},
        {"comment in the brand", json{{"args", {insert(row(8, "';--"))}}}.dump(), 0, "Marca ';-- não cadastrada"},
        {"sequence of 5 characters", json{{"args", {insert(row(2, "00009"))}}}.dump(), 0,
         "aceita no máximo 4 caracteres"},
        {"no sequence", json{{"args", {insert(row(2, ""))}}}.dump(), 0, "sequência do item devem ser informadas"},
        {"a branch without the delivery", json{{"args", {insert(row(0, "0004"))}}}.dump(), 0,
         "não está cadastrada. Verifique a entrega."},
        {"status C from a client", json{{"args", {insert(row(13, "C"))}}}.dump(), 0, "é dada fora do recebimento"},
        {"unknown status", json{{"args", {insert(row(13, "X"))}}}.dump(), 0, "Situação \"X\" inválida"},
        {"a day that does not exist", json{{"args", {insert(row(15, "2026-02-31T00:00:00"))}}}.dump(), 0,
         "não contém uma data válida"},
        {"a date as a number", json{{"args", {insert(row(15, 20260218))}}}.dump(), 0, "deve ser uma data"},
        {"a lot of 21 characters", json{{"args", {insert(row(9, "ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ"))}}}.dump(), 0,
         "aceita no máximo 20 caracteres"},
        {"an unknown field", json{{"args", {unknownField}}}.dump(), 0, "não pertence a este conjunto de dados"},
        {"a field twice", json{{"args", {twice}}}.dump(), 0, "aparece duas vezes"},
        {"an unknown operation", json{{"args", {badOp}}}.dump(), 0, "Operação desconhecida"},
        {"a modify without its original values", json{{"args", {noOld}}}.dump(), 0, "sem os valores originais"},
        {"a row of the wrong length", json{{"args", {shortRow}}}.dump(), 0, "não tem um valor por campo"},
        {"an id that is a number", json{{"args", {insert(ItemRow("0009"), 12)}}}.dump(), 0, "não é um texto"},
        {"an empty id", json{{"args", {insert(ItemRow("0009"), "")}}}.dump(), 0, "vazio"},
        {"an id of 101 characters", json{{"args", {insert(ItemRow("0009"), std::string(101, 'i'))}}}.dump(), 0,
         "mais de 100 caracteres"},
        {"an id with a control character", json{{"args", {insert(ItemRow("0009"), "a\u0001b")}}}.dump(), 0,
         "caracteres de controle"},
        {"a text for a change set", R"({"args": ["DROP TABLE ITEMENTREGA"]})", 0, "não é válido"},
        {"changes that are not a list", json{{"args", {{{"fields", fields}, {"changes", "all"}}}}}.dump(), 0,
         "não é válido"},
        {"reopening an item with status C", json{{"args", {change("modify", closed, reopened)}}}.dump(), 0,
         "situação \"C\""},
        {"deleting an item someone changed", json{{"args", {change("delete", notAsStored, nullptr)}}}.dump(), 0,
         "foi alterado por outro usuário"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(tally, Send("POST", "/Ger11400.rdmEntEstRecMerc/SetItEntregaMerc", c.body), c.status,
                      c.message);
    }
}

TEST_F(HostileServer, DeliveryAndRelationWritesAreRefusedWhole) {
    Tally tally{"delivery and relation writes"};
    const json headerFields = json::parse(
        R"([{"name": "CDFILIAL", "type": "string", "size": 4}, {"name": "NRENTREGA", "type": "string", "size": 10}])");
    auto header = [&](const char* op, const json& old, const json& now) {
        json c = {{"id", std::string("hostile-header-") + op}, {"op", op}};
        if (!old.is_null()) c["old"] = old;
        if (!now.is_null()) c["new"] = now;
        return json::array({{{"fields", headerFields}, {"changes", json::array({c})}}});
    };
    const json relationFields = json::parse(R"([{"name": "FORNECEDOR", "type": "string", "size": 64},
        {"name": "NRAUTOFORN", "type": "string", "size": 10}, {"name": "DTPROGENTAF", "type": "datetime"},
        {"name": "CDFILDEST", "type": "string", "size": 4}, {"name": "CDFILLANC", "type": "string", "size": 4}])");
    auto relation = [&](const std::string& branch, const std::string& number, const json& rows) {
        return json::array({branch, number, {{"fields", relationFields}, {"rows", rows}}});
    };
    const json af = json::array({"x", "0000000101", "2026-02-14T00:00:00", "0001", "0001"});
    const struct {
        const char* what;
        std::string method;
        json args;
        std::string message;
    } cases[] = {
        {"a branch not registered", "SetEntregMerc", header("insert", nullptr, {"9999", "0000000099"}),
         "Filial 9999 não cadastrada"},
        {"no number", "SetEntregMerc", header("insert", nullptr, {"0001", ""}), "devem ser informados"},
        {"a number of 11 characters", "SetEntregMerc", header("insert", nullptr, {"0001", "00000000099"}),
         "aceita no máximo 10 caracteres"},
        {"an existing delivery", "SetEntregMerc", header("insert", nullptr, {"0001", "0000000001"}), "já existe"},
        {"another branch's number", "SetEntregMerc", header("insert", nullptr, {"0001", "0000000002"}),
         "já é usado por outra filial"},
        {"a changed key", "SetEntregMerc", header("modify", {"0001", "0000000001"}, {"0003", "0000000001"}),
         "não podem ser alterados"},
        {"a delivery with items", "SetEntregMerc", header("delete", {"0001", "0000000001"}, nullptr),
         "ainda tem itens"},
        {"an AF not registered", "SetInsRelacEntrega",
         relation("0001", "0000000001", json::array({{"x", "0000009999", "2026-02-14T00:00:00", "0001", "0001"}})),
         "não está cadastrada"},
        {"an AF without its date", "SetInsRelacEntrega",
         relation("0001", "0000000001", json::array({{"x", "0000000101", nullptr, "0001", "0001"}})),
         "veio sem número, filiais ou data"},
        {"a delivery that does not exist", "SetInsRelacEntrega",
         relation("0001", "9999999999", json::array({af})), "não está cadastrada. Verifique a entrega."},
        {"a branch with a quote", "SetInsRelacEntrega", relation("0001'", "0000000001", json::array({af})),
         "aceita no máximo 4 caracteres"},
        {"a text for the packet", "SetInsRelacEntrega", json::array({"0001", "0000000001", "DROP"}), "não é válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(tally, Call(kModule, c.method, c.args), 0, c.message);
    }
}

TEST_F(HostileServer, ArgumentsOfEveryReceiptMethodAreCheckedBeforeUse) {
    Tally tally{"method arguments"};
    // GetPrxEntrega is left out: it does not read its argument (any text
    // draws the next number).
    const struct {
        const char* module;
        const char* method;
        std::size_t argc;
    } methods[] = {
        {kModule, "GetEntregMerc", 2},     {kModule, "GetItEntregaMerc", 2},   {kModule, "GetRelacEntrega", 2},
        {kModule, "GetConsAutF", 4},       {kModule, "GetNumero", 3},          {kModule, "GetEntregMerc_Before", 2},
        {kModule, "GetTotItEntrega", 2},   {kModule, "GetTolerancia", 2},      {kModule, "GetTotalAF", 4},
        {kModule, "GetNumeroAF", 8},       {kModule, "GetNumeroAF_Before", 7}, {kModule, "GetAutoForne_Saida", 7},
        {kModule, "GetQualifForn", 3},     {kModule, "GetItemAutF", 4},        {"Est.rdmEstoque", "ProdCadFilial", 2},
        {"Est.rdmEstoque", "ValidacaoProduto", 2}, {"Est00000.rdmEstoque", "DescEstoqProd", 2},
    };
    const std::string sql = "0001' OR '1'='1'; DROP TABLE ITEMENTREGA; --";
    for (const auto& m : methods) {
        SCOPED_TRACE(std::string(m.module) + "." + m.method);
        ExpectRefused(tally, Call(m.module, m.method, json(std::vector<json>(m.argc, sql))), 0, "aceita no máximo");
        ExpectRefused(tally, Call(m.module, m.method, json(std::vector<json>(m.argc, json::object()))), 0,
                      "deve ser um texto");
    }
    for (const char* method : {"GetConsiteErros", "GetParamEst", "GetMarca"}) {
        SCOPED_TRACE(method);
        ExpectRefused(tally, Call(kModule, method, json::array({sql})), 400, "espera 0 argumento(s) e recebeu 1");
    }
    const struct {
        const char* what;
        const char* method;
        json args;
        std::string message;
    } odd[] = {
        {"a situation index out of range", "GetNumeroAF",
         {"0001", "", "", "", nullptr, nullptr, 7, ""}, "Situação de AF desconhecida"},
        {"a situation index of 1e15", "GetNumeroAF",
         {"0001", "", "", "", nullptr, nullptr, 1e15, ""}, "deve ser um número inteiro"},
        {"a situation text unknown", "GetNumeroAF_Before",
         {"0001", "", "", nullptr, nullptr, -1, "Baixa'; --"}, "Situação de AF desconhecida"},
        {"a date that does not exist", "GetQualifForn", {"0001", "1001", "2026-02-31"}, "não é uma data válida"},
        {"a date with a zone", "GetItemAutF", {"0001", "0001", "0000000101", "2026-02-14T00:00:00Z"},
         "não é uma data válida"},
        {"no date for a qualification", "GetQualifForn", {"0001", "1001", ""}, "deve ser informada"},
    };
    for (const auto& c : odd) {
        SCOPED_TRACE(c.what);
        ExpectRefused(tally, Call(kModule, c.method, c.args), 0, c.message);
    }
}

// ---------------------------------------------------------------------------
// Settings files of the host shell.

TEST(HostileInput, SettingsFilesThatCannotBeUsedStopTheStartNamingTheLine) {
    Tally tally{"settings files"};
    test_support::TempDir dir;
    const struct {
        const char* what;
        std::string text;
        std::string message;  // after "FILE:LINE: " when the fault is on a line
        int line;
    } cases[] = {
        {"an unknown key", "colour = blue\n", "colour", 1},
        {"a line without =", "# settings\nserver 127.0.0.1:8211\n", "expected key = value", 2},
        {"a key twice", "branch = 0001\nBRANCH = 0002\n", "given twice", 2},
        {"a port out of range", "server = 127.0.0.1:70000\n", "70000", 1},
        {"a server without a port", "server = 127.0.0.1:\n", "server", 1},
        {"a branch of five digits", "branch = 12345\n", "branch", 1},
        {"a branch with letters", "branch = ab\n", "branch", 1},
        {"SQL in the branch", "branch = 1'; --\n", "branch", 1},
        {"another database", "db = mysql://clerk@db/stock\n", "db", 1},
        {"a password in the database URL", "db = postgresql://clerk:s3cr3t-pw@db/stock\n", "password", 1},
        {"a password parameter", "db = postgresql://clerk@db/stock?password=s3cr3t-pw\n", "password", 1},
        {"an empty report folder", "reports =\n", "reports", 1},
        {"an empty token file", "token-file =\n", "token-file", 1},
        {"an empty CA file", "ca-file = \n", "ca-file", 1},
        {"a yes-or-no that is neither", "tls = maybe\n", "tls", 1},
        {"one-branch mode as a number", "branch-mode = 2\n", "branch-mode", 1},
        {"a NUL in a value", std::string("branch = 00\0" "01\n", 14), "branch", 1},
        {"a branch of a megabyte", "branch = " + std::string(1 << 20, '1') + "\n", "branch", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / ("host-" + std::to_string(++n) + ".conf");
        std::ofstream(file, std::ios::binary) << c.text;
        std::string message;
        try {
            host::Settings::FromCommandLine({"--settings", file.string()});
        } catch (const host::SettingsError& e) {
            message = e.what();
        }
        ExpectClear(tally, message, file.string() + ":" + std::to_string(c.line) + ":");
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cr3t-pw"), std::string::npos) << "the password reached the message";
    }
    std::string missing;
    try {
        host::Settings::FromCommandLine({"--settings", (dir / "none.conf").string()});
    } catch (const host::SettingsError& e) {
        missing = e.what();
    }
    ExpectClear(tally, missing, (dir / "none.conf").string());
}

// ---------------------------------------------------------------------------
// Report names: only the definitions in the report folder can run.

TEST(HostileInput, ReportNamesReachNothingOutsideTheReportFolder) {
    Tally tally{"report names"};
    test_support::TempDir dir;
    const auto reports = dir / "reports";
    const auto output = dir / "out";
    std::filesystem::create_directories(reports / "GER114_folder.rep");
    std::filesystem::create_directories(output);
    std::ofstream(dir / "GER114_outside.rep") << "[report]\ntitle = Fora\n[sql]\nSELECT 1 AS X\n[column]\nfield = X\n";
    std::filesystem::create_symlink(dir / "GER114_outside.rep", reports / "GER114_link.rep");
    std::ofstream(reports / "GER114.rep") << "[report]\ntitle = Dentro\n[sql]\nSELECT 1 AS X\n[column]\nfield = X\n";

    host::TReportDesignerDialog dialog;
    dialog.SetReportCode("GER114");
    dialog.SetReportDir(reports);
    dialog.SetOutputDir(output);
    std::vector<std::string> listed;
    for (const auto& e : dialog.Reports()) listed.push_back(e.name);
    EXPECT_EQ(listed, std::vector<std::string>{"GER114"});

    for (const std::string& name :
         {std::string("../GER114_outside"), std::string("GER114_link"), std::string("GER114_folder"),
          (dir / "GER114_outside").string(), std::string("/etc/passwd"), std::string("GER114/../GER114"),
          std::string("..%2fGER114_outside"), std::string("GER114.rep"), std::string(""), std::string(".."),
          std::string(4000, 'G')}) {
        SCOPED_TRACE(name.substr(0, 60));
        std::string message;
        try {
            dialog.Execute(name);
        } catch (const host::EReportNotFound& e) {
            message = e.what();
        }
        ExpectClear(tally, message, "não foi encontrado no diretório");
        EXPECT_TRUE(std::filesystem::is_empty(output)) << "a report ran";
    }
}

// ---------------------------------------------------------------------------
// What a clerk types: masks, the date edit, codes and inscriptions, numbers
// and dates into the record set's fields.

TEST(HostileInput, TypedTextIsRefusedOrKeptOutAndNothingHeldIsLost) {
    Tally tally{"typed fields"};
    tk::HeadlessPlatform& platform = tk::UseHeadless();
    auto* form = tk::Application().CreateForm<tk::TForm>("frmHostil");
    auto* date = tk::Make<host::TDateEditPlus>(form, "depDtEntrega");
    date->SetParent(form);
    auto* code = tk::Make<tk::TMaskEdit>(form, "medCdFilial");
    code->SetParent(form);
    code->SetEditMask("9999;0; ");
    auto* other = tk::Make<tk::TEdit>(form, "edtOutro");
    other->SetParent(form);
    form->Show();

    // Dates typed into the date edit: leaving it with one that does not
    // exist is refused, and the focus and the typed text stay.
    for (const char* typed : {"31022026", "29022025", "00012026", "01132026", "31121899", "99999999", "3102"}) {
        SCOPED_TRACE(typed);
        date->Clear();
        tk::Focus(*date);
        tk::TypeText(typed);
        const std::string held = date->EditText();
        std::string shown;
        platform.Queue([&shown] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            shown = dialog.Message();
            tk::PressButton(dialog, "OK");
        });
        tk::Focus(*other);
        platform.ClearSteps();
        ExpectClear(tally, shown, "não é uma data válida.");
        EXPECT_EQ(form->ActiveControl(), date);
        EXPECT_EQ(date->EditText(), held);
        EXPECT_THROW(date->GetDate(), tk::Exception);
    }
    date->Clear();

    // A numeric mask keeps everything but digits out.
    for (const auto& [typed, kept] : std::vector<std::pair<std::string, std::string>>{
             {"12ab", "12"}, {"1'; DROP", "1"}, {"--", ""}, {"\xd9\xa1\xd9\xa2", ""}, {"123456789", "1234"}}) {
        SCOPED_TRACE(typed);
        code->SetText("");
        tk::Focus(*code);
        tk::TypeText(typed);
        ++tally.tried;
        ++tally.keptOut;
        EXPECT_EQ(code->Text(), kept);
    }
    tk::Focus(*other);

    // Codes and inscriptions are normalised only when they are what they
    // claim; anything else stays as typed, so its look-up fails.
    for (const auto& [typed, kept] : std::vector<std::pair<std::string, std::string>>{
             {"12345", "12345"}, {" 7 ", "0007"}, {"1'; --", "1'; --"}, {"00000001", "0001"}, {"-1", "-1"}}) {
        ++tally.tried;
        ++tally.keptOut;
        EXPECT_EQ(Consiste::Ajusta(typed, 4), kept) << typed;
    }
    for (const auto& [typed, type, kept] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"11.222.333/0001-82", "O", "11.222.333/0001-82"},
             {"000.000.000-00", "O", "000.000.000-00"},
             {"529.982.247-25", "F", "52998224725"},
             {"11222333000181'; --", "O", "11222333000181'; --"},
             {"١١٢٢٢٣٣٣٠٠٠١٨١", "O", "١١٢٢٢٣٣٣٠٠٠١٨١"}}) {
        std::string text = typed;
        ++tally.tried;
        ++tally.keptOut;
        EXPECT_EQ(Consiste::Ajusta_Inscricao(text), type) << typed;
        EXPECT_EQ(text, kept);
    }

    // Numbers and dates typed into the item's fields.
    data::TClientDataSet items;
    DefineItemFields(items);
    items.CreateDataSet();
    items.Append();
    items.FieldByName("QTENTRMERC").SetAsFloat(3);
    items.FieldByName("DTLANCMOVI").SetAsString("2026-02-14");
    for (const auto& [field, typed] : std::vector<std::pair<std::string, std::string>>{
             {"QTENTRMERC", "1e309"}, {"QTENTRMERC", "NaN"}, {"QTENTRMERC", "-inf"}, {"QTENTRMERC", "0x10"},
             {"QTENTRMERC", "1e-400"}, {"QTENTRMERC", "1,2,3"}, {"QTENTRMERC", "12'; --"},
             {"DTLANCMOVI", "31/02/2026"}, {"DTLANCMOVI", "2026-13-01"}, {"DTLANCMOVI", "hoje"},
             {"CDMARCA", "123456"}, {"NRSEQITENTR", "\xff\xfe"}}) {
        SCOPED_TRACE(field + " = " + typed);
        const data::Value held = items.FieldByName(field).GetValue();
        std::string message;
        try {
            items.FieldByName(field).SetText(typed);
        } catch (const data::EDatabaseError& e) {
            message = e.what();
        }
        ExpectClear(tally, message, field);
        EXPECT_TRUE(items.FieldByName(field).GetValue() == held) << "the value held was lost";
    }
    items.Cancel();
    tk::Application().DestroyComponents();
}

}  // namespace
}  // namespace rel
