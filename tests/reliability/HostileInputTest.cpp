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

// Feeds tables of bad input to the client, a live appserver, the settings reader, the report
// dialog and typed fields, and compares the outcome with an exact expectation. A table row holds
// an input and the message it must draw; the loop below the table runs it, hands the message to
// ExpectClear and checks that the state held before is unchanged. The server tests share a fixture
// whose database dump, taken in SetUp, is the baseline, so a test that writes and compares later
// must take it anew. A Tally lives as long as its test and prints the figures at the end.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The leading byte gives the length of the sequence: 0xC3 >> 5 is 0x6, so two bytes. A
        // continuation byte such as 0x80 in this place matches no pattern and gives 0.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length is checked before the loop below, which would otherwise read past the end
        // when the last sequence is cut short.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    // An empty text gets here too and counts as valid; ExpectClear tests for emptiness by itself.
    return true;
}

// Figures of one table of cases, printed as its summary line.
struct Tally {
    std::string what;
    // Raised once per input, by ExpectClear, by ExpectHarmless or by the loops over typed text.
    // The three counters below split this number by outcome.
    int tried = 0;
    int refused = 0;   // with a message
    int keptOut = 0;   // the mask or the normalisation kept the input out
    int harmless = 0;  // reached the database as a bound value and changed nothing
    // Printing from the destructor gives the summary line even when an ASSERT leaves the test
    // early. The helpers take the Tally by reference, because a copy would print a line of its
    // own.
    ~Tally() {
        if (tried == 0) return;  // skipped
        Summary("hostile input (" + what + "): " + std::to_string(tried) + " inputs tried, " + std::to_string(refused) +
                " refused with a clear message, " +
                (keptOut > 0 ? std::to_string(keptOut) + " kept out by the mask or the normalisation, " : "") +
                (harmless > 0 ? std::to_string(harmless) + " answered as plain data, " : "") +
                "nothing written or lost");
    }
};

// A refusal a person can read: one line of UTF-8, exactly `expected`.
void ExpectClear(Tally& tally, const std::string& message, const std::string& expected, bool ourServer = true) {
    // Counted before the checks, so an input that was wrongly accepted still shows up as tried but
    // not as refused.
    ++tally.tried;
    EXPECT_FALSE(message.empty()) << "accepted without a word";
    EXPECT_TRUE(ValidUtf8(message)) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // An answer of a foreign server may hold any wording, so the search for the internal error's
    // text applies only to our own messages.
    if (ourServer) {
        EXPECT_EQ(message.find("Erro interno"), std::string::npos) << message;
    }
    // The exact comparison is the real test. The checks above it say more plainly what is wrong
    // when a message is empty, broken or spread over lines.
    EXPECT_EQ(message, expected);
    // Only an empty message stays out of this count; a wrong text has already failed the
    // comparison above.
    if (!message.empty()) ++tally.refused;
}

// ---------------------------------------------------------------------------
// Answers of a server that is not the appserver (a proxy, a broken or
// hostile peer), loaded by the client as the screen loads them.

class FakeServer {
public:
    // The handler answers any POST path with whatever Answer() set last, so one instance serves
    // the whole table and the client's address stays the same.
    FakeServer() {
        http_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            // The handler runs on a thread of the HTTP library while the test thread calls
            // Answer(), hence the lock around status, body and type.
            const std::lock_guard lock(mutex_);
            res.status = status_;
            res.set_content(body_, type_);
        });
        // Binding happens here, before the thread starts, so the port is known to the caller. The
        // constructor then waits until the server is running: the first call finds it listening,
        // and an early stop() cannot come before the start.
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::yield();
    }
    ~FakeServer() {
        // stop() makes listen_after_bind() return, which ends the thread. Without the join the
        // destructor of a joinable std::thread would end the process, and the handler could still
        // use members being destroyed.
        http_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    void Answer(int status, std::string body, std::string type = "application/json; charset=utf-8") {
        // Status, body and type are replaced under one lock, so an answer is never a mix of two
        // cases.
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

// Takes the field list from the delta of an empty record set, so that the packets built here
// follow DefineItemFields without a second list to keep in step.
json ItemFieldList() {
    data::TClientDataSet items;
    DefineItemFields(items);
    items.CreateDataSet();
    return items.Delta()["fields"];
}

// One valid row with a value for each of the 17 fields, in the order of the field list. The tests
// spoil it by position: 0 branch, 1 delivery, 2 sequence, 4 product, 7 quantity, 8 brand, 9 lot,
// 13 status, 15 movement date, 16 movement branch. A field added or moved in DefineItemFields
// shifts these numbers.
json ItemRow(const std::string& seq) {
    return json::array({"0001", "0000000001", seq, "01.01.000001", "0000000001", "PRODUTO", "UN", 2.5, "00000", nullptr,
                        nullptr, nullptr, nullptr, nullptr, "SEM MARCA", nullptr, nullptr});
}

json ItemPacket(json rows) { return {{"fields", ItemFieldList()}, {"rows", std::move(rows)}}; }

// The answer carries two args because the calls in the table send two; an answer with another
// number of args is refused as invalid before its result is looked at.
std::string GoodAnswer(const json& result) {
    return json{{"ok", true}, {"result", result}, {"args", {"0001", "0000000001"}}}.dump();
}

// Each case replaces the fake server's answer, loads it into a record set that already holds two
// rows and an unsaved one, and reads the message from the dialog that appears. One record set
// serves all cases, so damage left by one case would show in the next.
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
    // Two rows come as loaded data and are no changes. The item appended below is the only entry
    // in the delta and the third record.
    items.SetData(ItemPacket(json::array({ItemRow("0001"), ItemRow("0002")})));
    items.Append();  // the clerk's unsaved item, which no answer may take away
    items.FieldByName("NRSEQITENTR").SetAsString("0003");
    items.FieldByName("QTENTRMERC").SetAsFloat(4);
    items.Post();
    // The snapshot that the delta must equal after every refused load.
    const json pending = items.Delta();

    // Spoils one value of an otherwise valid packet, so the refusal can only come from that field:
    // with(7, "12,5") sends the quantity as text.
    auto with = [](std::size_t field, const json& value) {
        json row = ItemRow("0001");
        row[field] = value;
        return GoodAnswer(ItemPacket(json::array({row})));
    };
    json twice = ItemPacket(json::array());
    // Appends the first field a second time and leaves the rows empty, so the repeated name is the
    // only thing wrong.
    twice["fields"].push_back(twice["fields"][0]);
    json noSeq = ItemPacket(json::array({ItemRow("0001")}));
    // The field and its value are removed together. The packet stays consistent in itself, and the
    // load has to fail on the field the screen needs rather than on the length of the row.
    noSeq["fields"].erase(2);
    for (json& r : noSeq["rows"]) r.erase(2);
    json wrongType = ItemPacket(json::array({ItemRow("0001")}));
    // Declaration and value are both changed to a number, so the packet agrees with itself and
    // only the comparison with the screen's own field can refuse it.
    wrongType["fields"][0] = {{"name", "CDFILIAL"}, {"type", "float"}};
    wrongType["rows"][0][0] = 1.0;
    json wideBrand = ItemPacket(json::array({ItemRow("0001")}));
    // The packet declares a width of 40, which makes the six characters valid by its own rules.
    // The screen's field takes 5, and that limit has to hold whatever the server declares.
    wideBrand["fields"][8]["size"] = 40;
    wideBrand["rows"][0][8] = "123456";
    json badSize = ItemPacket(json::array());
    badSize["fields"][0]["size"] = -1;
    json huge = json::array();
    // The 49,999 rows before the last are valid, so a load that applied rows while still checking
    // them would already have replaced the screen's data when it meets the bad one.
    for (int i = 0; i < 50000; ++i) huge.push_back(ItemRow("0001"));
    huge.back()[7] = "muito";

    // This text is for answers that are not a valid reply at all. The prefix in `bad` below is for
    // a valid reply whose packet cannot be used.
    const std::string invalid =
        "Resposta inválida do servidor de aplicação em " + at + " para " + call + " (HTTP 200).";
    const std::string bad = "Pacote de dados inválido: ";
    const struct {
        const char* what;
        int status;
        std::string body;
        // The full text of the dialog, with the address and the method name where the message
        // gives them.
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
        {"result that is not a packet", 200, GoodAnswer("rows"), bad + "não é um objeto JSON."},
        {"packet without fields", 200, GoodAnswer({{"rows", json::array()}}), bad + "falta a chave \"fields\"."},
        {"rows that are not a list", 200, GoodAnswer({{"fields", ItemFieldList()}, {"rows", "x"}}),
         bad + "\"rows\" não é uma lista."},
        {"row of the wrong length", 200, GoodAnswer(ItemPacket(json::array({json::array({"0001"})}))),
         bad + "linha 1: esperava 17 valores, há 1."},
        {"quantity as text", 200, with(7, "12,5"), bad + "linha 1, campo 'QTENTRMERC': esperava um número."},
        {"quantity as a boolean", 200, with(7, true), bad + "linha 1, campo 'QTENTRMERC': esperava um número."},
        {"code longer than its declared size", 200, with(8, "123456"),
         bad + "linha 1, campo 'CDMARCA': texto maior que 5 caracteres."},
        {"code declared wider than the screen's field", 200, GoodAnswer(wideBrand),
         "Linha 1: Valor muito longo para o campo 'CDMARCA' (máximo 5 caracteres)."},
        {"a name of five million characters", 200, with(5, std::string(5'000'000, 'N')),
         bad + "linha 1, campo 'NMPRODUTO': texto maior que 50 caracteres."},
        {"a day that does not exist", 200, with(15, "2026-02-31T00:00:00"),
         bad + "linha 1, campo 'DTLANCMOVI': data inválida \"2026-02-31T00:00:00\"."},
        {"a date with a zone", 200, with(15, "2026-12-18T09:30:00Z"),
         bad + "linha 1, campo 'DTLANCMOVI': data inválida \"2026-12-18T09:30:00Z\"."},
        {"a field named twice", 200, GoodAnswer(twice), bad + "campo 'CDFILIAL' repetido."},
        {"a field the screen needs is missing", 200, GoodAnswer(noSeq),
         "Os dados recebidos não têm o campo 'NRSEQITENTR'."},
        {"a text field sent as a number", 200, GoodAnswer(wrongType),
         "Campo 'CDFILIAL': o tipo recebido \"float\" não corresponde ao tipo \"string\" do campo."},
        {"a negative size", 200, GoodAnswer(badSize), bad + "campo 'CDFILIAL': tamanho ausente ou inválido."},
        {"fifty thousand rows, the last one wrong", 200, GoodAnswer(ItemPacket(huge)),
         bad + "linha 50000, campo 'QTENTRMERC': esperava um número."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases with status 200 are labelled as JSON even when the body is a web page, so the
        // client has to judge them by the body and not by the content type.
        fake.Answer(c.status, c.body, c.status == 200 ? "application/json; charset=utf-8" : "text/html");
        std::string shown;
        // The step is queued before the load because the dialog opens while the load is still
        // running: the step then reads the text and presses OK, which lets the load return.
        platform.Queue([&shown] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            shown = dialog.Message();
            tk::PressButton(dialog, "OK");
        });
        // Dispatch runs the load the way the application runs an event. The refusal ends up in a
        // message dialog and in a false result instead of leaving the test as an exception.
        const bool loaded = tk::Application().Dispatch([&] {
            items.SetData(Consiste::CheckResultServ(net.AppServer().Call("GetItEntregaMerc", {"0001", "0000000001"})));
        });
        // If no dialog appeared, the queued step is still waiting; left there it would answer the
        // dialog of the next case and hide this failure.
        platform.ClearSteps();
        EXPECT_FALSE(loaded);
        ExpectClear(tally, shown, c.message, false);
        // The comparison covers the values and the kind of the pending change, not just that a
        // change exists.
        EXPECT_EQ(items.Delta(), pending) << "the unsaved item was lost";
        // Two loaded rows and the appended one.
        EXPECT_EQ(items.RecordCount(), 3);
    }
    // The application object is shared by the tests of this process, so what this one created is
    // taken down again.
    tk::Application().DestroyComponents();
}

// ---------------------------------------------------------------------------
// Requests and calls to the real appserver.

// The tables below run on SQLite and, with GR_TEST_PG, on PostgreSQL.
class HostileServer : public ServerTest {
protected:
    // What a raw HTTP exchange came to. Status 0 stands for no HTTP answer at all, in which case
    // the error holds the reason given by the HTTP library.
    struct Answer {
        int status = 0;
        bool ok = false;    // a protocol answer with "ok": true
        std::string error;  // the protocol answer's message
    };
    // Speaks plain HTTP instead of going through the remote client, so requests that the client
    // would never build reach the server. A new connection per request keeps one refused request
    // from affecting the next.
    Answer Send(const std::string& verb, const std::string& path, const std::string& body,
                const httplib::Headers& headers = {}) {
        httplib::Client http(Server().host(), Server().port());
        const std::string type = "application/json";
        // GET and OPTIONS are sent without the body, and a verb that is not in the chain goes out
        // as POST.
        httplib::Result r = verb == "GET"       ? http.Get(path, headers)
                            : verb == "PUT"     ? http.Put(path, headers, body, type)
                            : verb == "DELETE"  ? http.Delete(path, headers, body, type)
                            : verb == "PATCH"   ? http.Patch(path, headers, body, type)
                            : verb == "OPTIONS" ? http.Options(path, headers)
                                                : http.Post(path, headers, body, type);
        // A dropped connection becomes an ordinary result: the status comparison fails and the
        // transport error is shown, while the remaining cases still run.
        if (!r) return {0, false, "no answer: " + httplib::to_string(r.error())};
        // With exceptions switched off, a body that is not JSON gives a discarded value. That is
        // no object, so it falls through to the empty message below.
        const json answer = json::parse(r->body, nullptr, false);
        if (answer.is_object() && answer.value("ok", false) == true) return {r->status, true, ""};
        // An answer without a text in "error" gives an empty message, which ExpectClear then
        // reports as a failure.
        if (!answer.is_object() || !answer.contains("error") || !answer["error"].is_string())
            return {r->status, false, ""};
        return {r->status, false, answer["error"].get<std::string>()};
    }
    // Wraps the arguments in the body the protocol asks for, so that only the arguments themselves
    // are under test.
    Answer Call(const std::string& module, const std::string& method, const json& args) {
        return Send("POST", "/" + module + "/" + method, json{{"args", args}}.dump());
    }

    // A refused input: exactly this status and message, nothing written.
    void ExpectRefused(Tally& tally, const Answer& a, int status, const std::string& message) {
        // The HTTP status and the "ok" flag are checked apart, since many refusals come with
        // status 200 and only the flag tells them from a success.
        EXPECT_EQ(a.status, status);
        EXPECT_FALSE(a.ok);
        ExpectClear(tally, a.error, message);
        // Written as a plain true or false so that a failure does not print two whole database
        // dumps. Checking after each case names the input that changed something.
        EXPECT_TRUE(Db().Dump() == before) << "the database changed";
    }
    // An input that reached the database as a bound value: answered, and
    // nothing written.
    void ExpectHarmless(Tally& tally, const Answer& a) {
        // The counterpart of ExpectRefused for text that is legal where it stands. It must be
        // answered as an ordinary value, and the unchanged dump shows that nothing in it was run.
        ++tally.tried;
        ++tally.harmless;
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.ok) << a.error;
        EXPECT_TRUE(Db().Dump() == before) << "the database changed";
    }
    // Adds the backend's name, because the same table prints one summary line per backend.
    std::string Label(const char* what) const { return std::string(what) + ", " + BackendLabel(); }

    void SetUp() override {
        ServerTest::SetUp();
        // A backend that is not available skips the test in the base SetUp. There is then no
        // database to dump, so this has to return first.
        if (IsSkipped()) return;
        before = Db().Dump();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // A new connection and a call that needs no data show that the process survived every
            // input of the test. It must run before the base class takes the server down.
            const auto ping = Server().connect()->call("Sys", "Ping", {});
            EXPECT_TRUE(ping.ok) << "the server stopped serving: " << ping.error;
        }
        ServerTest::TearDown();
    }

    // The dump every refusal is compared with. It stays valid only while the test writes nothing.
    std::string before;
};
REL_BACKENDS(HostileServer);

// Every request goes to a known module or close to one, and all but the spoiled part is valid, so
// the status and message show which check stopped it: verb, path, size, encoding or body.
TEST_P(HostileServer, HttpRequestsThatAreNotCallsAreRefused) {
    Tally tally{Label("HTTP requests")};
    const std::string m = "/Ger11400.rdmEntEstRecMerc/";
    // A complete argument list for GetNumero, so that a refusal cannot be blamed on the arguments.
    const std::string args = R"({"args": ["0001", "", "T"]})";
    const std::string post = "O servidor de aplicação só aceita chamadas por POST.";
    // The path appears as the server shows it: percent codes decoded, a NUL as a question mark,
    // and a long path cut. For the name of 101 letters that leaves the slash, 79 letters and three
    // dots.
    auto invalid = [](const std::string& shown) {
        return "Caminho inválido para uma chamada: " + shown + ". Use /<módulo>/<método>.";
    };
    auto body = [](const std::string& method, const std::string& problem) {
        return "Corpo da chamada Ger11400.rdmEntEstRecMerc." + method + " inválido: " + problem;
    };
    // Three bodies deserve a note. 17u << 20 is 17 MiB of text, just over the limit of 16 MiB.
    // With "args" given twice the last one counts, so the call is refused for having 1 argument
    // instead of 3. And 1e309 is beyond the range of a double, so it is refused as no JSON at all.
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
        {"parent folder first",
         "POST",
         "/../Ger11400.rdmEntEstRecMerc/GetNumero",
         args,
         {},
         404,
         invalid("/../Ger11400.rdmEntEstRecMerc/GetNumero")},
        {"parent folder inside", "POST", m + "../Sys/Ping", args, {}, 404, invalid(m + "../Sys/Ping")},
        {"encoded parent folders", "POST", "/%2e%2e/%2e%2e/etc/passwd", args, {}, 404, invalid("/../../etc/passwd")},
        {"a third segment", "POST", m + "GetNumero/x", args, {}, 404, invalid(m + "GetNumero/x")},
        {"an empty module", "POST", "//GetNumero", args, {}, 404, invalid("//GetNumero")},
        {"an encoded NUL", "POST", m + "GetNumero%00", args, {}, 404, invalid(m + "GetNumero?")},
        {"a name of 101 characters",
         "POST",
         "/" + std::string(101, 'M') + "/GetNumero",
         args,
         {},
         404,
         invalid("/" + std::string(79, 'M') + "...")},
        {"NaN in the body",
         "POST",
         m + "GetNumero",
         R"({"args": [NaN, "", "T"]})",
         {},
         400,
         body("GetNumero", "não é JSON.")},
        {"1e309 in the body",
         "POST",
         m + "GetTolerancia",
         R"({"args": ["0001", 1e309]})",
         {},
         400,
         body("GetTolerancia", "não é JSON.")},
        {"a body cut short",
         "POST",
         m + "GetNumero",
         R"({"args": ["0001", )",
         {},
         400,
         body("GetNumero", "não é JSON.")},
        {"arguments as an object",
         "POST",
         m + "GetNumero",
         R"({"args": {"0": "0001"}})",
         {},
         400,
         body("GetNumero", "esperado {\"args\": [...]}.")},
        {"the arguments twice",
         "POST",
         m + "GetNumero",
         R"({"args": ["0001", "", "T"], "args": [1]})",
         {},
         400,
         "Ger11400.rdmEntEstRecMerc.GetNumero espera 3 argumento(s) e recebeu 1."},
        {"a body over the limit",
         "POST",
         m + "GetNumero",
         R"({"args": [")" + std::string(17u << 20, 'x') + R"("]})",
         {},
         413,
         "A chamada excede o tamanho máximo aceito pelo servidor de aplicação (16 MiB)."},
        {"a compressed body",
         "POST",
         m + "GetNumero",
         args,
         {{"Content-Encoding", "gzip"}},
         415,
         "O servidor de aplicação não aceita corpo comprimido."},
        {"another encoding",
         "POST",
         m + "GetNumero",
         args,
         {{"Content-Encoding", "br"}},
         415,
         "O servidor de aplicação não aceita corpo comprimido."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The dump is compared after every request, including those refused before their body is
        // read.
        ExpectRefused(tally, Send(c.verb, c.path, c.body, c.headers), c.status, c.message);
    }
}

// Each case spoils one thing in a change set that would otherwise insert item 0009, or change or
// delete an item the demo data holds. Nearly all go through SetItEntregaMerc as raw bodies,
// because some of the values cannot be written by a JSON library.
TEST_P(HostileServer, ItemChangeSetsAreCheckedWholeBeforeAnythingIsWritten) {
    Tally tally{Label("item change sets")};
    const json fields = ItemFieldList();
    // Replaces one value by its position in ItemRow: row(7, 0) is item 0009 with quantity zero.
    auto row = [](std::size_t field, const json& value) {
        json r = ItemRow("0009");
        r[field] = value;
        return r;
    };
    // The id comes from the caller so that bad ids can be tested too; a null id leaves the key
    // out. The fixed default can be reused because none of these inserts may be stored.
    auto insert = [&](const json& r, const json& id = "hostile-1") {
        json c = {{"op", "insert"}, {"new", r}};
        if (!id.is_null()) c["id"] = id;
        return json{{"fields", fields}, {"changes", json::array({c})}};
    };
    // The demo's item 0003 of delivery 0000000001 has status "C"; 0001 is open.
    const json stored = [this] {
        // The rows are read through the server, so that the old values sent back have the same
        // form as what the server compares them with.
        const auto r = Server().connect()->call(kModule, "GetItEntregaMerc", {"0001", "0000000001"});
        return r.result["rows"];
    }();
    // A delete has no new row, so a null `now` leaves the key out.
    auto change = [&](const char* op, const json& old, const json& now) {
        json c = {{"id", std::string("hostile-") + op}, {"op", op}, {"old", old}};
        if (!now.is_null()) c["new"] = now;
        return json{{"fields", fields}, {"changes", json::array({c})}};
    };
    // Position 2 in the list is item 0003. The old values are exactly those stored, so the refusal
    // must come from the status and not from a difference.
    json closed = stored[2];
    json reopened = closed;
    reopened[13] = "A";
    json notAsStored = stored[0];
    // The old row claims a quantity of 999 that the database does not hold, which looks to the
    // server as if somebody else had changed the item since it was read.
    notAsStored[7] = 999.0;
    json unknownField = insert(ItemRow("0009"));
    // Only the name is replaced and the row still fits the number of fields, so the check of the
    // name alone has to stop it. The text must show up in the message as plain data.
    unknownField["fields"][5]["name"] = "DROP TABLE ITEMENTREGA";
    json nulField = insert(ItemRow("0009"));
    // The length is given because a literal would otherwise end at the NUL. The message shows that
    // character as a question mark: "NM?X".
    nulField["fields"][5]["name"] = std::string("NM\0X", 4);
    json twice = insert(ItemRow("0009"));
    // Position 5 becomes a copy of position 4, so CDPRODUTO is declared twice and the number of
    // fields stays the same.
    twice["fields"][5] = twice["fields"][4];
    json badOp = insert(ItemRow("0009"));
    badOp["changes"][0]["op"] = "truncate";
    json noOld = insert(ItemRow("0009"));
    // Turns a valid insert into a modify. It has a new row but no old one, so there is nothing to
    // compare with the stored item.
    noOld["changes"][0]["op"] = "modify";
    json shortRow = insert(json::array({"0001", "0000000001", "0009"}));
    // Original values that carry nothing but the key: nothing to check them by.
    const json keyFields = json::array({fields[0], fields[1], fields[2]});
    // The fields are cut down to the key along with the rows, so the lengths agree. Only the rule
    // that old values must say more than the key can refuse these two.
    auto keysOnly = [&](const char* op) {
        json c = {{"id", std::string("hostile-keys-") + op}, {"op", op}, {"old", {"0001", "0000000001", "0001"}}};
        if (std::string(op) == "modify") c["new"] = {"0001", "0000000001", "0001"};
        return json{{"fields", keyFields}, {"changes", json::array({c})}};
    };
    // The explicit length keeps the B after the NUL; without it the text would be just "A".
    const std::string nul("A\0B", 3);

    // Built as text and not through the JSON library: that library writes NaN and infinity as
    // null, and 1e309 or 1e-400 cannot be held in a double in the first place.
    const std::string rawInsert =
        R"({"args": [{"fields": )" + fields.dump() + R"(, "changes": [{"id": "raw", "op": "insert", "new": )";
    auto raw = [&](const std::string& quantity) {
        std::string r = ItemRow("0009").dump();
        // The quantity is the only place where "2.5" occurs in the row, so raw("1e-400") turns
        // ,2.5, into ,1e-400, and touches nothing else.
        r.replace(r.find("2.5"), 3, quantity);
        // The brackets close, in this order, the change, the list of changes, the packet, the list
        // of arguments and the body.
        return rawInsert + r + "}]}]}";
    };
    // The small quantities fall on two sides. 1e-400 is read as 0 and fails the test for greater
    // than zero, as -0 does; 5e-324 is the smallest positive double, passes that test and is
    // stopped by the lower bound. 0.0000009 lies just under the bound of 0.000001.
    const struct {
        const char* what;
        std::string body;  // the whole request body
        // 400 is for a body or argument of the wrong shape. 200 is for a call the method itself
        // refused, with "ok" false.
        int status;
        std::string message;
    } cases[] = {
        {"quantity -0", json{{"args", {insert(row(7, -0.0))}}}.dump(), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi gravado."},
        {"quantity 0", json{{"args", {insert(row(7, 0))}}}.dump(), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi gravado."},
        {"quantity -5", json{{"args", {insert(row(7, -5))}}}.dump(), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi gravado."},
        {"quantity null", json{{"args", {insert(row(7, nullptr))}}}.dump(), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi gravado."},
        {"quantity 1e-400 (reads as 0)", raw("1e-400"), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve ser maior que zero; nada foi gravado."},
        {"quantity 1e309", raw("1e309"), 400,
         "Corpo da chamada Ger11400.rdmEntEstRecMerc.SetItEntregaMerc inválido: não é JSON."},
        {"quantity NaN", raw("NaN"), 400,
         "Corpo da chamada Ger11400.rdmEntEstRecMerc.SetItEntregaMerc inválido: não é JSON."},
        {"quantity Infinity", raw("Infinity"), 400,
         "Corpo da chamada Ger11400.rdmEntEstRecMerc.SetItEntregaMerc inválido: não é JSON."},
        {"quantity 5e-324", raw("5e-324"), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve estar entre 0,000001 e 999999999,999999; "
         "nada foi gravado."},
        {"quantity 1e-310", raw("1e-310"), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve estar entre 0,000001 e 999999999,999999; "
         "nada foi gravado."},
        {"quantity 0.0000009", raw("0.0000009"), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve estar entre 0,000001 e 999999999,999999; "
         "nada foi gravado."},
        {"quantity 1e308", raw("1e308"), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve estar entre 0,000001 e 999999999,999999; "
         "nada foi gravado."},
        {"quantity 1000000000", raw("1000000000"), 200,
         "A quantidade do item 0009 da entrega 0000000001 da filial 0001 deve estar entre 0,000001 e 999999999,999999; "
         "nada foi gravado."},
        {"quantity as text", json{{"args", {insert(row(7, "12"))}}}.dump(), 200,
         "O campo QTENTRMERC deve ser um número (item 0009 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"a NUL in the product", json{{"args", {insert(row(4, nul))}}}.dump(), 200,
         "O campo CDPRODUTO não pode conter o caractere nulo (item 0009 da entrega 0000000001 da filial 0001); nada "
         "foi gravado."},
        {"a NUL in the lot", json{{"args", {insert(row(9, nul))}}}.dump(), 200,
         "O campo NRLOTEESTQ não pode conter o caractere nulo (item 0009 da entrega 0000000001 da filial 0001); nada "
         "foi gravado."},
        {"a sequence with a letter", json{{"args", {insert(row(2, "00a9"))}}}.dump(), 200,
         "O campo NRSEQITENTR deve ter 4 dígitos (item 00a9 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"a sequence of one digit", json{{"args", {insert(row(2, "9"))}}}.dump(), 200,
         "O campo NRSEQITENTR deve ter 4 dígitos (item 9 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"a branch with a blank", json{{"args", {insert(row(0, "0 01"))}}}.dump(), 200,
         "O campo CDFILIAL deve ter 4 dígitos (item 0009 da entrega 0000000001 da filial 0 01); nada foi gravado."},
        {"a delivery of one digit", json{{"args", {insert(row(1, "1"))}}}.dump(), 200,
         "O campo NRENTREGA deve ter 10 dígitos (item 0009 da entrega 1 da filial 0001); nada foi gravado."},
        {"a movement branch with letters", json{{"args", {insert(row(16, "AB"))}}}.dump(), 200,
         "O campo CDFILIMOVI deve ter 4 dígitos (item 0009 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"a modify carrying only the key", json{{"args", {keysOnly("modify")}}}.dump(), 200,
         "Os valores originais do item 0001 da entrega 0000000001 da filial 0001 trazem só a chave; sem os demais "
         "campos a alteração não pode ser conferida. Nada foi gravado."},
        {"a delete carrying only the key", json{{"args", {keysOnly("delete")}}}.dump(), 200,
         "Os valores originais do item 0001 da entrega 0000000001 da filial 0001 trazem só a chave; sem os demais "
         "campos a alteração não pode ser conferida. Nada foi gravado."},
        {"product of 11 characters", json{{"args", {insert(row(4, "00000000001"))}}}.dump(), 200,
         "O campo CDPRODUTO aceita no máximo 10 caracteres (item 0009 da entrega 0000000001 da filial 0001); nada foi "
         "gravado."},
        {"SQL in the product", json{{"args", {insert(row(4, "';DELETE--"))}}}.dump(), 200,
         "Produto ';DELETE-- não cadastrado (item 0009 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"quote in the product", json{{"args", {insert(row(4, "' OR 1=1"))}}}.dump(), 200,
         "Produto ' OR 1=1 não cadastrado (item 0009 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"comment in the brand", json{{"args", {insert(row(8, "';--"))}}}.dump(), 200,
         "Marca ';-- não cadastrada (item 0009 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"sequence of 5 characters", json{{"args", {insert(row(2, "00009"))}}}.dump(), 200,
         "O campo NRSEQITENTR aceita no máximo 4 caracteres (item 00009 da entrega 0000000001 da filial 0001); nada "
         "foi gravado."},
        {"no sequence", json{{"args", {insert(row(2, ""))}}}.dump(), 200,
         "Filial, entrega e sequência do item devem ser informadas; nada foi gravado."},
        {"a branch without the delivery", json{{"args", {insert(row(0, "0004"))}}}.dump(), 200,
         "A entrega 0000000001 da filial 0004 não está cadastrada. Verifique a entrega."},
        {"status C from a client", json{{"args", {insert(row(13, "C"))}}}.dump(), 200,
         "A situação \"C\" do item 0009 da entrega 0000000001 da filial 0001 é dada fora do recebimento; nada foi "
         "gravado."},
        {"unknown status", json{{"args", {insert(row(13, "X"))}}}.dump(), 200,
         "Situação \"X\" inválida no item 0009 da entrega 0000000001 da filial 0001; nada foi gravado."},
        {"a day that does not exist", json{{"args", {insert(row(15, "2026-02-31T00:00:00"))}}}.dump(), 200,
         "O campo DTLANCMOVI não contém uma data válida (item 0009 da entrega 0000000001 da filial 0001); nada foi "
         "gravado."},
        {"a date as a number", json{{"args", {insert(row(15, 20260218))}}}.dump(), 200,
         "O campo DTLANCMOVI deve ser uma data (item 0009 da entrega 0000000001 da filial 0001); nada foi gravado."},
        {"a lot of 21 characters", json{{"args", {insert(row(9, "ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ"))}}}.dump(), 200,
         "O campo NRLOTEESTQ aceita no máximo 20 caracteres (item 0009 da entrega 0000000001 da filial 0001); nada foi "
         "gravado."},
        {"an unknown field", json{{"args", {unknownField}}}.dump(), 200,
         "O campo \"DROP TABLE ITEMENTREGA\" não pertence a este conjunto de dados; nada foi gravado."},
        {"a field named with a NUL", json{{"args", {nulField}}}.dump(), 200,
         "O campo \"NM?X\" não pertence a este conjunto de dados; nada foi gravado."},
        {"a field twice", json{{"args", {twice}}}.dump(), 200,
         "O campo CDPRODUTO aparece duas vezes; nada foi gravado."},
        {"an unknown operation", json{{"args", {badOp}}}.dump(), 200,
         "Operação desconhecida no conjunto de alterações: \"truncate\"; nada foi gravado."},
        {"a modify without its original values", json{{"args", {noOld}}}.dump(), 200,
         "Uma alteração \"modify\" veio sem os valores originais; nada foi gravado."},
        {"a row of the wrong length", json{{"args", {shortRow}}}.dump(), 200,
         "Uma linha do conjunto de alterações recebido não tem um valor por campo; nada foi gravado."},
        {"an id that is a number", json{{"args", {insert(ItemRow("0009"), 12)}}}.dump(), 200,
         "A alteração 1 do conjunto tem um \"id\" que não é um texto; nada foi gravado."},
        {"an empty id", json{{"args", {insert(ItemRow("0009"), "")}}}.dump(), 200,
         "A alteração 1 do conjunto tem um \"id\" vazio ou com mais de 100 caracteres; nada foi gravado."},
        {"an id of 101 characters", json{{"args", {insert(ItemRow("0009"), std::string(101, 'i'))}}}.dump(), 200,
         "A alteração 1 do conjunto tem um \"id\" vazio ou com mais de 100 caracteres; nada foi gravado."},
        {"an id with a control character", json{{"args", {insert(ItemRow("0009"), "a\u0001b")}}}.dump(), 200,
         "A alteração 1 do conjunto tem um \"id\" com caracteres de controle; nada foi gravado."},
        {"a text for a change set", R"({"args": ["DROP TABLE ITEMENTREGA"]})", 400,
         "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"changes that are not a list", json{{"args", {{{"fields", fields}, {"changes", "all"}}}}}.dump(), 400,
         "O conjunto de alterações recebido não é válido; nada foi gravado."},
        {"reopening an item with status C", json{{"args", {change("modify", closed, reopened)}}}.dump(), 200,
         "O item 0003 da entrega 0000000001 da filial 0001 está com situação \"C\" e não pode ser alterado."},
        {"deleting an item someone changed", json{{"args", {change("delete", notAsStored, nullptr)}}}.dump(), 200,
         "O item 0001 da entrega 0000000001 da filial 0001 foi alterado por outro usuário. Verifique a entrega."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(tally, Send("POST", "/Ger11400.rdmEntEstRecMerc/SetItEntregaMerc", c.body), c.status, c.message);
    }
}

// Values a database may hold from before the server checked them (or from
// another program): a subnormal quantity still loads, sums and deletes, on
// the server and in the client's record set.
TEST_P(HostileServer, QuantitiesOutsideTheRangeStoredBeforeStillLoadAndCanBeDeleted) {
    // One value is the smallest positive double, one is another subnormal and one is far above the
    // upper bound. They are written directly to the database because the server would refuse all
    // three.
    for (const double stored : {5e-324, 1e-310, 1e300}) {
        SCOPED_TRACE(stored);
        // The value is bound and not written into the statement, so the exact double reaches the
        // column without passing through a decimal text of ours.
        Db().db() << "UPDATE ITEMENTREGA SET QTENTRMERC = :q WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000001' "
                     "AND NRSEQITENTR = '0001'",
            soci::use(stored);
        // A new clerk per value, so the record set is filled from the database and not from what
        // an earlier pass left in memory.
        auto clerk = NewClerk();
        clerk->OpenDelivery("0001", "0000000001");
        ASSERT_TRUE(clerk->Items().Locate("NRSEQITENTR", {data::Value(std::string("0001"))}, {}));
        // Compared for equality and not within a tolerance: the value has to come through the
        // database, the JSON answer and the record set without losing a bit.
        EXPECT_EQ(clerk->Items().FieldByName("QTENTRMERC").AsFloat(), stored);
        const auto totals = clerk->Net().AppServer().Call("GetTotItEntrega", {"0001", "0000000001"});
        ASSERT_TRUE(totals.ok) << totals.error;
        // Column 4 holds the total. A sum that is not finite would arrive as null, since JSON has
        // no way to write it, so testing for a number is enough.
        for (const json& row : totals.result["rows"]) EXPECT_TRUE(row[4].is_number()) << row;
    }
    // The loop's last value, 1e300, is what the item holds now. The delete carries it as an old
    // value, and the server has to find it equal to the stored one.
    auto clerk = NewClerk();
    clerk->OpenDelivery("0001", "0000000001");
    ASSERT_TRUE(clerk->Items().Locate("NRSEQITENTR", {data::Value(std::string("0001"))}, {}));
    clerk->Items().Delete();
    const SaveOutcome deleted = clerk->SaveItems();
    EXPECT_TRUE(deleted.accepted) << deleted.message;
    const auto lines = Db().ItemLines("0001", "0000000001");
    // The clerk's list no longer has the item, so equal sizes mean that one row went and the
    // others stayed.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(clerk->Items().RecordCount()));
    // A line starts with the four digits of the sequence and a bar, so the first five characters
    // identify the item.
    for (const std::string& line : lines) EXPECT_NE(line.substr(0, 5), "0001|") << "the item was not deleted";
}

// Within the quantity range no sum of a delivery overflows: the largest
// quantities add up to a finite total, and one past the range never gets in.
TEST_P(HostileServer, SumsOfAcceptedQuantitiesStayFinite) {
    Tally tally{Label("sums of quantities")};
    // The upper bound named in the refusal below; three such items must still give a finite sum.
    constexpr double kLargest = 999999999.999999;
    auto clerk = NewClerk();
    const std::string number = clerk->NewDelivery("0001");
    clerk->OpenDelivery("0001", number);
    // The items share one product, and the totals come back as a single row.
    for (int i = 0; i < 3; ++i) clerk->AppendItem("0000000001", kLargest);
    const SaveOutcome saved = clerk->SaveItems();
    // The rest of the test needs these items stored, so a refusal here ends it.
    ASSERT_TRUE(saved.accepted) << saved.message;
    const auto totals = clerk->Net().AppServer().Call("GetTotItEntrega", {"0001", number});
    ASSERT_TRUE(totals.ok) << totals.error;
    ASSERT_EQ(totals.result["rows"].size(), 1u);
    ASSERT_TRUE(totals.result["rows"][0][4].is_number()) << totals.result;
    // About 2999999999.999997. EXPECT_DOUBLE_EQ leaves room for the last bits, as adding three
    // values may round differently from multiplying by 3.
    EXPECT_DOUBLE_EQ(totals.result["rows"][0][4].get<double>(), 3 * kLargest);

    // The accepted save changed the database, so the dump from SetUp no longer serves as the
    // baseline.
    before = Db().Dump();
    // The second value is the largest finite double: two of them added together would already be
    // infinite.
    for (const double huge : {1e308, 1.7976931348623157e308}) {
        const std::string seq = clerk->AppendItem("0000000001", huge);
        const SaveOutcome refused = clerk->SaveItems();
        EXPECT_FALSE(refused.accepted);
        // The item's sequence and the new delivery's number are assigned during the run, so the
        // expected message is put together from them.
        ExpectClear(tally, refused.message,
                    "A quantidade do item " + seq + " da entrega " + number +
                        " da filial 0001 deve estar entre 0,000001 e 999999999,999999; "
                        "nada foi gravado.");
        EXPECT_EQ(Db().Dump(), before);
        // A refused item stays pending. Without this the next pass would send it again along with
        // the new one, and the message would name the wrong item.
        clerk->Items().CancelUpdates();  // the clerk drops the refused item
    }
}

// Covers the two writes that are not about items: the delivery header, sent as a change set, and
// the relation to the AFs, sent as a branch, a number and a packet of rows. In both, one bad part
// has to stop the whole call before anything is written.
TEST_P(HostileServer, DeliveryAndRelationWritesAreRefusedWhole) {
    Tally tally{Label("delivery and relation writes")};
    // The two key fields are enough here, as each header case is refused over its key or over what
    // the database holds for it.
    const json headerFields = json::parse(
        R"([{"name": "CDFILIAL", "type": "string", "size": 4}, {"name": "NRENTREGA", "type": "string", "size": 10}])");
    // Leaves out "old" or "new" when it is null, as an insert has no old row and a delete no new
    // one. The result is the whole argument list, with the change set as its only argument.
    auto header = [&](const char* op, const json& old, const json& now) {
        json c = {{"id", std::string("hostile-header-") + op}, {"op", op}};
        if (!old.is_null()) c["old"] = old;
        if (!now.is_null()) c["new"] = now;
        return json::array({{{"fields", headerFields}, {"changes", json::array({c})}}});
    };
    const json relationFields = json::parse(R"([{"name": "FORNECEDOR", "type": "string", "size": 64},
        {"name": "NRAUTOFORN", "type": "string", "size": 10}, {"name": "DTPROGENTAF", "type": "datetime"},
        {"name": "CDFILDEST", "type": "string", "size": 4}, {"name": "CDFILLANC", "type": "string", "size": 4}])");
    // Takes branch and number apart from the rows, so that a case can spoil either the arguments
    // or the packet.
    auto relation = [&](const std::string& branch, const std::string& number, const json& rows) {
        return json::array({branch, number, {{"fields", relationFields}, {"rows", rows}}});
    };
    // A valid row, used where the fault is in the branch or the delivery. The cases about the row
    // itself spell out their own.
    const json af = json::array({"x", "0000000101", "2026-02-14T00:00:00", "0001", "0001"});
    // The NUL cases split the literal right after \0: a digit that followed directly would be read
    // as part of the octal escape. The length of 10 is given so that the text does not end at the
    // NUL, and it also keeps the number within its field's width.
    const struct {
        const char* what;
        std::string method;
        json args;
        int status;
        std::string message;
    } cases[] = {
        {"a branch not registered", "SetEntregMerc", header("insert", nullptr, {"9999", "0000000099"}), 200,
         "Filial 9999 não cadastrada; nada foi gravado."},
        {"no number", "SetEntregMerc", header("insert", nullptr, {"0001", ""}), 200,
         "A filial e o número da entrega devem ser informados; nada foi gravado."},
        {"a number of 11 characters", "SetEntregMerc", header("insert", nullptr, {"0001", "00000000099"}), 200,
         "O campo NRENTREGA aceita no máximo 10 caracteres (entrega 00000000099 da filial 0001); nada foi gravado."},
        {"an existing delivery", "SetEntregMerc", header("insert", nullptr, {"0001", "0000000001"}), 200,
         "A entrega 0000000001 da filial 0001 já existe (incluída por outro usuário). Verifique a entrega."},
        {"another branch's number", "SetEntregMerc", header("insert", nullptr, {"0001", "0000000002"}), 200,
         "O número de entrega 0000000002 já é usado por outra filial. Verifique a entrega."},
        {"a changed key", "SetEntregMerc", header("modify", {"0001", "0000000001"}, {"0003", "0000000001"}), 200,
         "A filial e o número de uma entrega não podem ser alterados (entrega 0000000001 da filial 0001); nada foi "
         "gravado."},
        {"a delivery with items", "SetEntregMerc", header("delete", {"0001", "0000000001"}, nullptr), 200,
         "A entrega 0000000001 da filial 0001 ainda tem itens e não pode ser excluída. Verifique a entrega."},
        {"an AF not registered", "SetInsRelacEntrega",
         relation("0001", "0000000001", json::array({{"x", "0000009999", "2026-02-14T00:00:00", "0001", "0001"}})), 200,
         "A AF 0000009999 da filial 0001 para a filial 0001 não está cadastrada; nada foi gravado."},
        {"an AF without its date", "SetInsRelacEntrega",
         relation("0001", "0000000001", json::array({{"x", "0000000101", nullptr, "0001", "0001"}})), 200,
         "A AF 0000000101 da filial 0001 veio sem número, filiais ou data de entrega; nada foi gravado."},
        {"a delivery that does not exist", "SetInsRelacEntrega", relation("0001", "9999999999", json::array({af})), 200,
         "A entrega 9999999999 da filial 0001 não está cadastrada. Verifique a entrega."},
        {"a branch with a quote", "SetInsRelacEntrega", relation("0001'", "0000000001", json::array({af})), 200,
         "O argumento 'filial' aceita no máximo 4 caracteres."},
        {"a text for the packet", "SetInsRelacEntrega", json::array({"0001", "0000000001", "DROP"}), 400,
         "O pacote de dados recebido não é válido; nada foi gravado."},
        {"a branch with a letter", "SetEntregMerc", header("insert", nullptr, {"00A1", "0000000099"}), 200,
         "O campo CDFILIAL deve ter 4 dígitos (entrega 0000000099 da filial 00A1); nada foi gravado."},
        {"a number with letters", "SetEntregMerc", header("insert", nullptr, {"0001", "ABC"}), 200,
         "O campo NRENTREGA deve ter 10 dígitos (entrega ABC da filial 0001); nada foi gravado."},
        {"a NUL in the number", "SetEntregMerc",
         header("insert", nullptr,
                {"0001", std::string("000000\0"
                                     "099",
                                     10)}),
         200,
         "O campo NRENTREGA não pode conter o caractere nulo (entrega 000000?099 da filial 0001); nada foi gravado."},
        {"a relation's branch argument with a letter", "SetInsRelacEntrega",
         relation("00A1", "0000000001", json::array({af})), 200, "O argumento 'filial' deve ter 4 dígitos."},
        {"a destination branch of two characters", "SetInsRelacEntrega",
         relation("0001", "0000000001", json::array({{"x", "0000000101", "2026-02-14T00:00:00", "X1", "0001"}})), 200,
         "O campo CDFILDEST deve ter 4 dígitos (AF 0000000101 da filial 0001); nada foi gravado."},
        {"a NUL in the AF number", "SetInsRelacEntrega",
         relation("0001", "0000000001",
                  json::array({{"x",
                                std::string("0000\0"
                                            "00101",
                                            10),
                                "2026-02-14T00:00:00", "0001", "0001"}})),
         200, "O campo NRAUTOFORN não pode conter o caractere nulo (AF 0000?00101 da filial 0001); nada foi gravado."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Goes through Call, since these faults are all in the arguments and the body around them
        // is well formed.
        ExpectRefused(tally, Call(kModule, c.method, c.args), c.status, c.message);
    }
}

// One table describes the signature of each method, and the loop derives four or so bad calls from
// it: SQL in the free texts, a wrong code, a NUL in a code and arguments of the wrong type. A new
// method needs only a row with its argument kinds, widths and names.
TEST_P(HostileServer, ArgumentsOfEveryReceiptMethodAreCheckedBeforeUse) {
    Tally tally{Label("method arguments")};
    // GetPrxEntrega is left out: it does not read its argument (any text
    // draws the next number). Argument kinds: 'c' a code (digits of its
    // width), 't' a text, 's' a situation (refused unless known), 'd' a date,
    // 'D' a date that must be given, 'i' an integer.
    struct Arg {
        char kind;
        // For a text this is where the SQL is cut, so that it passes the length check. For a code
        // it picks the sample: 4 gives "0001", any other width "0000000001".
        std::size_t width;
        // The name as it appears in the server's message, so it has to match that text letter by
        // letter.
        const char* name;
    };
    const struct {
        const char* module;
        const char* method;
        std::vector<Arg> args;
        int status;           // with SQL in every text: 200 and ok, or a refusal
        std::string message;  // "" when answered ok
    } methods[] = {
        {kModule, "GetEntregMerc", {{'c', 4, "filial"}, {'c', 10, "entrega"}}, 200, ""},
        {kModule, "GetItEntregaMerc", {{'c', 4, "filial"}, {'c', 10, "entrega"}}, 200, ""},
        {kModule, "GetRelacEntrega", {{'c', 4, "filial"}, {'c', 10, "entrega"}}, 200, ""},
        {kModule,
         "GetConsAutF",
         {{'c', 4, "filial de destino"},
          {'c', 4, "filial de lançamento"},
          {'t', 10, "AF"},
          {'d', 0, "data de entrega"}},
         200,
         ""},
        {kModule, "GetNumero", {{'c', 4, "filial"}, {'c', 10, "entrega"}, {'t', 1, "todas"}}, 200, ""},
        {kModule, "GetEntregMerc_Before", {{'c', 4, "filial"}, {'c', 10, "entrega"}}, 200, ""},
        {kModule, "GetTotItEntrega", {{'c', 4, "filial"}, {'c', 10, "entrega"}}, 200, ""},
        {kModule, "GetTolerancia", {{'c', 4, "filial"}, {'t', 10, "produto"}}, 200, ""},
        {kModule,
         "GetTotalAF",
         {{'c', 4, "filial"}, {'c', 10, "entrega"}, {'t', 5, "marca"}, {'t', 10, "produto"}},
         200,
         ""},
        {kModule,
         "GetNumeroAF",
         {{'c', 4, "filial"},
          {'t', 20, "inscrição"},
          {'t', 21, "fornecedor"},
          {'t', 10, "AF"},
          {'d', 0, "data inicial"},
          {'d', 0, "data final"},
          {'i', 0, "situação"},
          {'s', 20, "situação"}},
         200,
         ""},
        {kModule,
         "GetNumeroAF_Before",
         {{'c', 4, "filial"},
          {'t', 20, "inscrição"},
          {'t', 21, "fornecedor"},
          {'d', 0, "data inicial"},
          {'d', 0, "data final"},
          {'i', 0, "situação"},
          {'s', 20, "situação"}},
         200,
         ""},
        {kModule,
         "GetAutoForne_Saida",
         {{'c', 4, "filial"},
          {'t', 21, "fornecedor"},
          {'t', 10, "AF"},
          {'d', 0, "data inicial"},
          {'d', 0, "data final"},
          {'t', 1, "todas as datas"},
          {'s', 1, "situação"}},
         200,
         ""},
        {kModule, "GetQualifForn", {{'c', 4, "filial"}, {'t', 21, "fornecedor"}, {'D', 0, "data da AF"}}, 200, ""},
        {kModule,
         "GetItemAutF",
         {{'c', 4, "filial de lançamento"},
          {'c', 4, "filial de destino"},
          {'t', 10, "AF"},
          {'d', 0, "data de entrega"}},
         200,
         ""},
        {"Est.rdmEstoque",
         "ProdCadFilial",
         {{'c', 4, "filial"}, {'t', 10, "produto"}},
         200,
         "Produto ' OR '1'=' não cadastrado."},
        {"Est.rdmEstoque",
         "ValidacaoProduto",
         {{'c', 4, "filial"}, {'t', 20, "código do produto"}},
         200,
         "Produto ' OR '1'='1'; DROP T não cadastrado."},
        {"Est00000.rdmEstoque",
         "DescEstoqProd",
         {{'c', 4, "filial"}, {'t', 10, "produto"}},
         200,
         "Produto ' OR '1'=' não cadastrado."},
    };
    // Cut to the argument's width this still holds quotes: ten characters leave ' OR '1'=' and
    // twenty leave ' OR '1'='1'; DROP T, which are the product codes quoted in the expected
    // messages of the table.
    const std::string sql = "' OR '1'='1'; DROP TABLE ITEMENTREGA; --";
    // Valid arguments, with `text` in every free text (cut to its width) and
    // `code` in the first code.
    auto argsOf = [&](const std::vector<Arg>& spec, const json& text, const json& code) {
        json args = json::array();
        // Only the first code is replaced and later ones stay valid, so the refusal must name the
        // first argument.
        bool firstCode = true;
        for (const Arg& arg : spec) {
            switch (arg.kind) {
                case 'c':
                    args.push_back(firstCode && !code.is_null() ? code : json(arg.width == 4 ? "0001" : "0000000001"));
                    firstCode = false;
                    break;
                case 't':
                    // A value that is not a text is passed on as it is, since there is nothing to
                    // cut.
                    args.push_back(text.is_string() ? json(text.get<std::string>().substr(0, arg.width)) : text);
                    break;
                // A situation is checked against the known ones, so SQL here would be refused and
                // hide whether the free texts were taken as data. The table of odd values below
                // covers unknown situations.
                case 's': args.push_back(""); break;
                // A date that may be left out is sent as null; only the kind 'D' needs a real one
                // for the call to be answered.
                case 'd': args.push_back(nullptr); break;
                case 'D': args.push_back("2026-02-14"); break;
                default: args.push_back(-1); break;
            }
        }
        return args;
    };
    for (const auto& m : methods) {
        SCOPED_TRACE(std::string(m.module) + "." + m.method);
        // In every row of the table the first argument is a branch code of width 4, which is why
        // the messages below can say 4 digits for all methods. A method that starts with something
        // else would need its own case.
        const std::string first = m.args.front().name;
        // SQL that fits the field reaches the database as a bound value.
        const Answer bound = Call(m.module, m.method, argsOf(m.args, sql, nullptr));
        // Methods that only search find nothing and answer normally. Those that must find a
        // product refuse, and quote the cut SQL back as an unknown code.
        if (m.message.empty()) {
            ExpectHarmless(tally, bound);
        } else {
            ExpectRefused(tally, bound, m.status, m.message);
        }
        // SQL in a code is not a code.
        ExpectRefused(tally, Call(m.module, m.method, argsOf(m.args, "", "' OR")), 200,
                      "O argumento '" + first + "' deve ter 4 dígitos.");
        // PostgreSQL would cut a text at a NUL.
        ExpectRefused(tally,
                      Call(m.module, m.method,
                           argsOf(m.args, "",
                                  std::string("00\0"
                                              "1",
                                              4))),
                      200, "O argumento '" + first + "' não pode conter o caractere nulo.");
        // The number of arguments is right, so the count check passes and the type check stops at
        // the first one. The status is 400, unlike the 200 for a text with a bad content.
        ExpectRefused(tally, Call(m.module, m.method, json(std::vector<json>(m.args.size(), json::object()))), 400,
                      "O argumento '" + first + "' deve ser um texto.");
    }
    // A NUL in a free text, which PostgreSQL would have cut and answered.
    ExpectRefused(tally, Call("Est.rdmEstoque", "ProdCadFilial", {"0001", std::string("A\0B", 3)}), 200,
                  "O argumento 'produto' não pode conter o caractere nulo.");
    // These three take no arguments, so one too many must be refused by the count, without a look
    // at its content.
    for (const char* method : {"GetConsiteErros", "GetParamEst", "GetMarca"}) {
        SCOPED_TRACE(method);
        ExpectRefused(tally, Call(kModule, method, json::array({sql})), 400,
                      std::string(kModule) + "." + method + " espera 0 argumento(s) e recebeu 1.");
    }
    // Values of the right kind at first sight that only a closer check can refuse. 7 is a whole
    // number but no known situation, so the method refuses it with 200; 1e15 is too large for the
    // integer argument and is already refused as an argument with 400.
    const struct {
        const char* what;
        const char* method;
        json args;
        int status;
        std::string message;
    } odd[] = {
        {"a situation index out of range",
         "GetNumeroAF",
         {"0001", "", "", "", nullptr, nullptr, 7, ""},
         200,
         "Situação de AF desconhecida."},
        {"a situation index of 1e15",
         "GetNumeroAF",
         {"0001", "", "", "", nullptr, nullptr, 1e15, ""},
         400,
         "O argumento 'situação' deve ser um número inteiro."},
        {"a situation text unknown",
         "GetNumeroAF_Before",
         {"0001", "", "", nullptr, nullptr, -1, "Baixa'; --"},
         200,
         "Situação de AF desconhecida: \"Baixa'; --\"."},
        {"a date that does not exist",
         "GetQualifForn",
         {"0001", "1001", "2026-02-31"},
         200,
         "O argumento 'data da AF' não é uma data válida."},
        {"a date with a zone",
         "GetItemAutF",
         {"0001", "0001", "0000000101", "2026-02-14T00:00:00Z"},
         200,
         "O argumento 'data de entrega' não é uma data válida."},
        {"no date for a qualification",
         "GetQualifForn",
         {"0001", "1001", ""},
         200,
         "A data da AF deve ser informada para verificar a qualificação do fornecedor."},
    };
    // Each case differs from a valid call in one argument, so the message belongs to that
    // argument.
    for (const auto& c : odd) {
        SCOPED_TRACE(c.what);
        ExpectRefused(tally, Call(kModule, c.method, c.args), c.status, c.message);
    }
}

// ---------------------------------------------------------------------------
// Settings files of the host shell.

TEST(HostileInput, SettingsFilesThatCannotBeUsedStopTheStartNamingTheLine) {
    // Each case writes a file of its own, reads it as the command line would, and expects an error
    // that starts with the file's path and the number of the line at fault.
    Tally tally{"settings files"};
    test_support::TempDir dir;
    const std::string branch = "branch deve ser um código de até quatro dígitos, recebido ";
    const std::string password =
        "db não pode conter a senha (ficaria legível); guarde-a no arquivo de senhas do PostgreSQL (~/.pgpass ou "
        "PGPASSFILE)";
    const struct {
        const char* what;
        // Where a NUL is wanted the text is built with an explicit length, as a literal would stop
        // at it.
        std::string text;
        std::string message;  // after "FILE:LINE: " when the fault is on a line
        int line;
    } cases[] = {
        {"an unknown key", "colour = blue\n", "configuração desconhecida \"colour\"", 1},
        {"a line without =", "# settings\nserver 127.0.0.1:8211\n",
         "esperado chave = valor, recebido \"server 127.0.0.1:8211\"", 2},
        {"a key twice", "branch = 0001\nBRANCH = 0002\n", "a configuração \"branch\" aparece duas vezes", 2},
        {"a port out of range", "server = 127.0.0.1:70000\n",
         "a porta em server deve ser um número de 1 a 65535, recebido \"70000\"", 1},
        {"a server without a port", "server = 127.0.0.1:\n",
         "a porta em server deve ser um número de 1 a 65535, recebido \"\"", 1},
        {"a branch of five digits", "branch = 12345\n", branch + "\"12345\"", 1},
        {"a branch with letters", "branch = ab\n", branch + "\"ab\"", 1},
        {"SQL in the branch", "branch = 1'; --\n", branch + "\"1'; --\"", 1},
        {"another database", "db = mysql://clerk@db/stock\n",
         "db deve ser sqlite:CAMINHO ou postgresql://…, recebido \"mysql://clerk@db/stock\"", 1},
        {"a password in the database URL", "db = postgresql://clerk:s3cr3t-pw@db/stock\n", password, 1},
        {"a password parameter", "db = postgresql://clerk@db/stock?password=s3cr3t-pw\n", password, 1},
        {"an empty report folder", "reports =\n", "reports precisa de uma pasta", 1},
        {"an empty token file", "token-file =\n", "token-file precisa de um arquivo", 1},
        {"an empty CA file", "ca-file = \n", "ca-file precisa de um arquivo", 1},
        {"a yes-or-no that is neither", "tls = maybe\n", "tls deve ser true ou false, recebido \"maybe\"", 1},
        {"one-branch mode as a number", "branch-mode = 2\n", "branch-mode deve ser true ou false, recebido \"2\"", 1},
        // The message is an exception's what(): it ends at the NUL.
        {"a NUL in a value",
         std::string("branch = 00\0"
                     "01\n",
                     14),
         branch + "\"00", 1},
        {"a branch of a megabyte", "branch = " + std::string(1 << 20, '1') + "\n",
         branch + "\"" + std::string(1 << 20, '1') + "\"", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name per case, so that no case can read what an earlier one left behind.
        const auto file = dir / ("host-" + std::to_string(++n) + ".conf");
        // Binary mode writes the bytes as they are. The stream is a temporary and closes at the
        // end of this statement, so the file is complete before it is read.
        std::ofstream(file, std::ios::binary) << c.text;
        // Stays empty when no exception is thrown, and ExpectClear then reports the file as
        // accepted.
        std::string message;
        try {
            host::Settings::FromCommandLine({"--settings", file.string()});
        } catch (const host::SettingsError& e) {
            message = e.what();
        }
        ExpectClear(tally, message, file.string() + ":" + std::to_string(c.line) + ": " + c.message);
        // Checked for all cases, as the message usually quotes the value it refuses and two of
        // these files hold a password.
        EXPECT_EQ(message.find("s3cr3t-pw"), std::string::npos) << "the password reached the message";
    }
    std::string missing;
    try {
        host::Settings::FromCommandLine({"--settings", (dir / "none.conf").string()});
    } catch (const host::SettingsError& e) {
        missing = e.what();
    }
    // A file that cannot be read has no line to point at, so this message has no path and line
    // number in front.
    ExpectClear(tally, missing, "não foi possível ler o arquivo de configuração " + (dir / "none.conf").string());
}

// ---------------------------------------------------------------------------
// Report names: only the definitions in the report folder can run.

TEST(HostileInput, ReportNamesReachNothingOutsideTheReportFolder) {
    // The folder holds one definition that may run and two entries that only look like one: a link
    // that leads outside and a directory with the right ending. The file outside is a valid
    // report, so running it would succeed if a name could reach it.
    Tally tally{"report names"};
    test_support::TempDir dir;
    const auto reports = dir / "reports";
    const auto output = dir / "out";
    // Creates the report folder itself along the way, which the files below need.
    std::filesystem::create_directories(reports / "GER114_folder.rep");
    std::filesystem::create_directories(output);
    std::ofstream(dir / "GER114_outside.rep") << "[report]\ntitle = Fora\n[sql]\nSELECT 1 AS X\n[column]\nfield = X\n";
    // The target is a proper definition, so the link can only be turned down for being a link out
    // of the folder and not for its content.
    std::filesystem::create_symlink(dir / "GER114_outside.rep", reports / "GER114_link.rep");
    std::ofstream(reports / "GER114.rep") << "[report]\ntitle = Dentro\n[sql]\nSELECT 1 AS X\n[column]\nfield = X\n";

    host::TReportDesignerDialog dialog;
    dialog.SetReportCode("GER114");
    dialog.SetReportDir(reports);
    dialog.SetOutputDir(output);
    std::vector<std::string> listed;
    for (const auto& e : dialog.Reports()) listed.push_back(e.name);
    // The listing has to leave out both the link and the directory, although their names begin
    // with the report code and end in .rep.
    EXPECT_EQ(listed, std::vector<std::string>{"GER114"});

    // Besides paths that lead out of the folder there is one that leads back to the valid report,
    // "GER114/../GER114", and the valid name with its ending. Both must fail, because only a name
    // as listed counts.
    for (const std::string& name :
         {std::string("../GER114_outside"), std::string("GER114_link"), std::string("GER114_folder"),
          (dir / "GER114_outside").string(), std::string("/etc/passwd"), std::string("GER114/../GER114"),
          std::string("..%2fGER114_outside"), std::string("GER114.rep"), std::string(""), std::string(".."),
          std::string(4000, 'G')}) {
        // Cut for the trace only, as the last name is 4000 characters long; the call gets the full
        // name.
        SCOPED_TRACE(name.substr(0, 60));
        std::string message;
        try {
            dialog.Execute(name);
        } catch (const host::EReportNotFound& e) {
            message = e.what();
        }
        // The message repeats the name unchanged, so what was asked for can be seen even when it
        // is a path.
        ExpectClear(tally, message,
                    "O relatório '" + name + "' não foi encontrado no diretório '" + reports.string() + "'.");
        // The folder is shared by all names, and a report that ran would leave its output here.
        EXPECT_TRUE(std::filesystem::is_empty(output)) << "a report ran";
    }
}

// ---------------------------------------------------------------------------
// What a clerk types: masks, the date edit, codes and inscriptions, numbers
// and dates into the record set's fields.

TEST(HostileInput, TypedTextIsRefusedOrKeptOutAndNothingHeldIsLost) {
    // Four groups, each with its own way to keep bad text out: the date edit asks and holds the
    // focus, the mask swallows the keys, the normalisation leaves the text as it is, and the
    // record set's fields throw. Only the first and the last give a message.
    Tally tally{"typed fields"};
    tk::HeadlessPlatform& platform = tk::UseHeadless();
    auto* form = tk::Application().CreateForm<tk::TForm>("frmHostil");
    auto* date = tk::Make<host::TDateEditPlus>(form, "depDtEntrega");
    date->SetParent(form);
    auto* code = tk::Make<tk::TMaskEdit>(form, "medCdFilial");
    code->SetParent(form);
    // Four digit positions, so typing beyond them or typing anything else has no effect.
    code->SetEditMask("9999;0; ");
    // Gives the focus somewhere to go; the date edit is checked when the focus leaves it.
    auto* other = tk::Make<tk::TEdit>(form, "edtOutro");
    other->SetParent(form);
    form->Show();

    // Dates typed into the date edit: leaving it with one that does not
    // exist is refused, and the focus and the typed text stay.
    for (const auto& [typed, text] : std::vector<std::pair<std::string, std::string>>{{"31022026", "31/02/2026"},
                                                                                      {"29022025", "29/02/2025"},
                                                                                      {"00012026", "00/01/2026"},
                                                                                      {"01132026", "01/13/2026"},
                                                                                      {"31121899", "31/12/1899"},
                                                                                      {"99999999", "99/99/9999"},
                                                                                      {"3102", "31/02/____"}}) {
        SCOPED_TRACE(typed);
        // The date typed before is still in the edit, as the refusal keeps it, and has to go
        // before the next one is typed.
        date->Clear();
        tk::Focus(*date);
        tk::TypeText(typed);
        // Taken after typing and before leaving, so that the comparison below shows whether the
        // refusal altered the text.
        const std::string held = date->EditText();
        std::string shown;
        // Queued ahead of the change of focus, because the dialog opens inside that call and would
        // otherwise have nobody to close it.
        platform.Queue([&shown] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            shown = dialog.Message();
            tk::PressButton(dialog, "OK");
        });
        tk::Focus(*other);
        platform.ClearSteps();
        ExpectClear(tally, shown, "'" + text + "' não é uma data válida.");
        // The move to the other edit has to be undone, or the clerk could go on with a date that
        // does not exist.
        EXPECT_EQ(form->ActiveControl(), date);
        EXPECT_EQ(date->EditText(), held);
        // Code that asks for the date must get an exception as well, not an empty or an earlier
        // date.
        EXPECT_THROW(date->GetDate(), tk::Exception);
    }
    // With the bad date still in place the next move of the focus would be refused again, and the
    // typing below would go to the wrong edit.
    date->Clear();

    // A numeric mask keeps everything but digits out.
    for (const auto& [typed, kept] : std::vector<std::pair<std::string, std::string>>{
             {"12ab", "12"}, {"1'; DROP", "1"}, {"--", ""}, {"\xd9\xa1\xd9\xa2", ""}, {"123456789", "1234"}}) {
        SCOPED_TRACE(typed);
        // Cleared first, because four digits from an earlier case would fill the mask and leave no
        // room for typing.
        code->SetText("");
        tk::Focus(*code);
        tk::TypeText(typed);
        ++tally.tried;
        // No message is expected here: the digits that fit stay and the rest never gets in, so
        // "123456789" leaves "1234".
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
        // Only a text of digits that fits the width is brought to it: " 7 " is trimmed and padded
        // to "0007", and "00000001" loses surplus zeros to become "0001". "12345" would lose a
        // digit that matters, so it stays.
        EXPECT_EQ(Consiste::Ajusta(typed, 4), kept) << typed;
    }
    for (const auto& [typed, type, kept] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"11.222.333/0001-82", "O", "11.222.333/0001-82"},
             {"000.000.000-00", "O", "000.000.000-00"},
             {"529.982.247-25", "F", "52998224725"},
             {"11222333000181'; --", "O", "11222333000181'; --"},
             {"١١٢٢٢٣٣٣٠٠٠١٨١", "O", "١١٢٢٢٣٣٣٠٠٠١٨١"}}) {
        // A copy, because Ajusta_Inscricao changes its argument in place and reports the kind in
        // its result.
        std::string text = typed;
        ++tally.tried;
        ++tally.keptOut;
        // Only the number recognised as "F" loses its punctuation. The others are "O" and must
        // come back unchanged, down to the one written in digits of another script.
        EXPECT_EQ(Consiste::Ajusta_Inscricao(text), type) << typed;
        EXPECT_EQ(text, kept);
    }

    // Numbers and dates typed into the item's fields.
    data::TClientDataSet items;
    DefineItemFields(items);
    items.CreateDataSet();
    items.Append();
    // Valid values are set before the bad ones are tried, so that there is something to lose in
    // the fields for quantity and date.
    items.FieldByName("QTENTRMERC").SetAsFloat(3);
    items.FieldByName("DTLANCMOVI").SetAsString("2026-02-14");
    // Both endings start with the closing quote, so a row in the table adds only the opening quote
    // and the typed text.
    const std::string number = "' não é um valor numérico válido para QTENTRMERC.";
    const std::string day = "' não é uma data válida.";
    // Several of the numbers are forms that a C library parser would take, such as NaN, -inf and
    // 0x10. The field must refuse them all the same, along with 1e309 and 1e-400, which a double
    // cannot hold.
    for (const auto& [field, typed, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"QTENTRMERC", "1e309", "'1e309" + number},
             {"QTENTRMERC", "NaN", "'NaN" + number},
             {"QTENTRMERC", "-inf", "'-inf" + number},
             {"QTENTRMERC", "0x10", "'0x10" + number},
             {"QTENTRMERC", "1e-400", "'1e-400" + number},
             {"QTENTRMERC", "1,2,3", "'1,2,3" + number},
             {"QTENTRMERC", "12'; --", "'12'; --" + number},
             {"DTLANCMOVI", "31/02/2026", "Campo 'DTLANCMOVI': '31/02/2026" + day},
             {"DTLANCMOVI", "2026-13-01", "Campo 'DTLANCMOVI': '2026-13-01" + day},
             {"DTLANCMOVI", "hoje", "Campo 'DTLANCMOVI': 'hoje" + day},
             {"CDMARCA", "123456", "Valor muito longo para o campo 'CDMARCA' (máximo 5 caracteres)."},
             {"NRSEQITENTR", "\xff\xfe", "Campo 'NRSEQITENTR': Texto não é UTF-8 válido."}}) {
        SCOPED_TRACE(field + " = " + typed);
        // A copy of the value taken before the attempt. The brand and the sequence were never set
        // here, so for them the empty value has to survive.
        const data::Value held = items.FieldByName(field).GetValue();
        std::string message;
        try {
            // SetText is the way typed text takes into a field. It has to check the text in full
            // before it replaces the value.
            items.FieldByName(field).SetText(typed);
        } catch (const data::EDatabaseError& e) {
            message = e.what();
        }
        ExpectClear(tally, message, expected);
        // Compared as a value and not as displayed text, so a change that formatting would hide is
        // noticed too.
        EXPECT_TRUE(items.FieldByName(field).GetValue() == held) << "the value held was lost";
    }
    // The record is still being inserted; it is dropped and not posted, since nothing of it is
    // needed.
    items.Cancel();
    tk::Application().DestroyComponents();
}

}  // namespace
}  // namespace rel
