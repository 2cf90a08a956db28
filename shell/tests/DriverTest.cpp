// The automation driver, end to end: a host-shell --headless child process
// on the fixture package, against a real application server.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <memory>
#include <set>

#include "shell/tests/ShellProcess.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using shell_test::ShellProcess;

// The suite shares one application server, started before the first test and stopped after the
// last, while each test runs a shell process of its own. Form state, focus and the message log
// therefore never carry over from one test to the next.
class DriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test_support::ServerProcess(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // The extra options go last, so a test can replace a default by repeating it: the shell must
    // let the later value win. The unreachable server test, for instance, passes --server twice
    // and expects the second port in the warning.
    static std::vector<std::string> Args(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--headless",
                                         "--package",
                                         shell_test::FixturePackagePath(),
                                         "--server",
                                         "127.0.0.1:" + std::to_string(server->port()),
                                         "--db",
                                         server->db()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The control entry of `name` in a state answer.
    static json Control(const json& state, const std::string& name) {
        // Only the active form's controls are searched, so a control under an open dialog is not
        // found. A missing name is recorded as a failure without stopping the test there, and the
        // caller goes on with an empty object.
        for (const json& c : state["active"]["controls"])
            if (c["name"] == name) return c;
        ADD_FAILURE() << "no control " << name << " in " << state.dump();
        return json::object();
    }

    // The fixture screen's handlers leave their result in this label. It is read through a fresh
    // state command, so the fixture screen must be the active form: close any dialog first.
    static std::string Reply(ShellProcess& shell) {
        return Control(shell.Send({{"cmd", "state"}}), "lblResposta")["text"];
    }

    static test_support::ServerProcess* server;
};

test_support::ServerProcess* DriverTest::server = nullptr;

TEST_F(DriverTest, ScriptedSessionDrivesTheScreenAsAUserWould) {
    ShellProcess shell(Args());
    json state = shell.Send({{"cmd", "state"}});
    ASSERT_TRUE(state["ok"]);
    // Before the open command the main window is the only form.
    EXPECT_EQ(state["forms"].size(), 1u);
    EXPECT_EQ(state["active"]["name"], "frmPrincipal");

    json open = shell.Send({{"cmd", "open"}});
    ASSERT_TRUE(open["ok"]) << open.dump();
    EXPECT_EQ(open["form"], "frmFixture");
    EXPECT_EQ(open["focused"], "medCodigo");
    EXPECT_EQ(open["units"], json({"Fixture_a", "Fixture_b"}));
    EXPECT_FALSE(open.contains("modal"));

    // The mask refuses the letter; the answer tells where the focus is.
    ASSERT_TRUE(shell.Send({{"cmd", "type"}, {"text", "12a3"}})["ok"]);
    // Typing 12a3 leaves 123 as the value, while the edit text keeps the mask's blank for the
    // fourth position: 123_.
    state = shell.Send({{"cmd", "state"}});
    EXPECT_EQ(Control(state, "medCodigo")["text"], "123");
    EXPECT_EQ(Control(state, "medCodigo")["editText"], "123_");
    EXPECT_EQ(shell.Send({{"cmd", "key"}, {"key", "Tab"}})["focused"], "edtNome");
    shell.Send({{"cmd", "type"}, {"text", "Maria José"}});
    EXPECT_EQ(Control(shell.Send({{"cmd", "state"}}), "edtNome")["text"], "Maria José");

    // A question: the click is answered with the dialog, the answer then.
    json click = shell.Send({{"cmd", "click"}, {"control", "btnPergunta"}});
    // The click's handler is still waiting inside the dialog when this answer arrives; the command
    // counts as accepted, not as finished.
    ASSERT_TRUE(click["ok"]);
    ASSERT_TRUE(click.contains("modal")) << click.dump();
    EXPECT_EQ(click["modal"]["class"], "TMessageForm");
    EXPECT_EQ(click["modal"]["text"], "Confirma?");
    EXPECT_EQ(click["modal"]["buttons"], json({"Sim", "Não"}));
    state = shell.Send({{"cmd", "state"}});
    EXPECT_EQ(state["active"]["name"], "MessageDlg");
    EXPECT_TRUE(state["active"]["modal"]);
    json answer = shell.Send({{"cmd", "answer"}, {"button", "Sim"}});
    ASSERT_TRUE(answer["ok"]);
    // The answer closes the dialog and lets the waiting handler run to its end, so the reply names
    // the earlier command that has now completed. Only after this can the label hold the result.
    EXPECT_EQ(answer["resumed"], json({"click"}));
    EXPECT_FALSE(answer.contains("modal"));
    EXPECT_EQ(Reply(shell), "sim");

    // Reading the log also empties it, which is why the entry is kept in a variable and the second
    // request below finds nothing.
    json messages = shell.Send({{"cmd", "messages"}})["messages"];
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["text"], "Confirma?");
    EXPECT_EQ(messages[0]["type"], "confirmation");
    EXPECT_EQ(messages[0]["answer"], "Sim");
    EXPECT_EQ(messages[0]["result"], 6);
    EXPECT_TRUE(shell.Send({{"cmd", "messages"}})["messages"].empty());

    // Indexes count from 0, so 1 picks the second entry.
    ASSERT_TRUE(shell.Send({{"cmd", "select"}, {"control", "cbbTipo"}, {"index", 1}})["ok"]);
    EXPECT_EQ(Reply(shell), "tipo:Urgente");

    // Rows in commands count from 0 while the fixture's reply counts from 1: row 2 is answered as
    // 3, and row 0 further down as 1.
    ASSERT_TRUE(shell.Send(
        {{"cmd", "grid"}, {"control", "dbgItens"}, {"action", "cell_click"}, {"row", 2}, {"column", "QTDE"}})["ok"]);
    EXPECT_EQ(Reply(shell), "cell:QTDE:3");
    // The column is asked for in lower case and the reply has CODIGO, so the lookup must ignore
    // case.
    shell.Send({{"cmd", "grid"}, {"control", "dbgItens"}, {"action", "title_click"}, {"column", "codigo"}});
    EXPECT_EQ(Reply(shell), "title:CODIGO");
    ASSERT_TRUE(shell.Send(
        {{"cmd", "grid"}, {"control", "dbgItens"}, {"action", "edit_button"}, {"row", 0}, {"column", "QTDE"}})["ok"]);
    EXPECT_EQ(Reply(shell), "button:1");

    const json grid = Control(shell.Send({{"cmd", "state"}}), "dbgItens");
    EXPECT_EQ(grid["rows"],
              json::array({json::array({"A1", "1,50"}), json::array({"B2", "2,00"}), json::array({"C3", "3,25"})}));
    // The position was left by the last grid command, the edit button in row 0 of QTDE. Another
    // grid command put before this check would change both values.
    EXPECT_EQ(grid["row"], 0);
    EXPECT_EQ(grid["column"], "QTDE");
    EXPECT_EQ(grid["columns"][1]["button"], "ellipsis");
    EXPECT_EQ(grid["columns"][0]["title"], "Código");

    // The grid gives the text as displayed, such as 1,50, but the dataset gives the raw value,
    // 1.5. Its current row is the one the grid stands on, and no changes are pending because the
    // clicks edited nothing.
    json ds = shell.Send({{"cmd", "dataset"}, {"form", "frmFixture"}, {"name", "cdsItens"}});
    ASSERT_TRUE(ds["ok"]) << ds.dump();
    EXPECT_EQ(ds["state"], "browse");
    EXPECT_EQ(ds["rows"], json::array({json::array({"A1", 1.5}), json::array({"B2", 2.0}), json::array({"C3", 3.25})}));
    EXPECT_EQ(ds["fields"][0], json({{"name", "CODIGO"}, {"type", "string"}, {"size", 5}}));
    EXPECT_EQ(ds["row"], 0);
    EXPECT_EQ(ds["changes"], 0);

    // Compared as a whole, so the reply to quit may hold nothing besides ok.
    EXPECT_EQ(shell.Send({{"cmd", "quit"}}), json({{"ok", true}}));
    EXPECT_EQ(shell.Wait(), 0) << shell.Stderr();
}

// A modal form built by the screen behaves like a message dialog towards the driver, but its
// buttons are listed by control name and it is closed with a click, not with an answer command.
TEST_F(DriverTest, CommandsAddressTheModalFormUntilItCloses) {
    ShellProcess shell(Args());
    shell.Send({{"cmd", "open"}});
    json click = shell.Send({{"cmd", "click"}, {"control", "btnModal"}});
    ASSERT_TRUE(click.contains("modal")) << click.dump();
    EXPECT_EQ(click["modal"]["name"], "frmModal");
    EXPECT_EQ(click["modal"]["buttons"], json({"btnFechar"}));
    // The screen's controls are out of reach under the modal form.
    EXPECT_FALSE(shell.Send({{"cmd", "click"}, {"control", "btnPergunta"}})["ok"]);
    json close = shell.Send({{"cmd", "click"}, {"control", "btnFechar"}});
    EXPECT_TRUE(close["ok"]);
    // The click listed is the first one, on btnModal, which was held up while the form was open;
    // the click that closed the form is what this reply answers.
    EXPECT_EQ(close["resumed"], json({"click"}));
    EXPECT_EQ(close["form"], "frmFixture");
    EXPECT_EQ(Reply(shell), "modal:1");
}

TEST_F(DriverTest, AFailingCheckShowsItsMessageAndKeepsTheFocus) {
    ShellProcess shell(Args());
    shell.Send({{"cmd", "open"}});
    // Focus starts in medCodigo, so the text lands there without a focus command. Four zeros fill
    // the mask, so it is the check on leaving the field that fails, not the mask.
    shell.Send({{"cmd", "type"}, {"text", "0000"}});
    json tab = shell.Send({{"cmd", "key"}, {"key", "Tab"}});
    ASSERT_TRUE(tab.contains("modal")) << tab.dump();
    EXPECT_EQ(tab["modal"]["text"], "Código inválido.");
    EXPECT_EQ(tab["modal"]["caption"], "Erro");
    json ok = shell.Send({{"cmd", "answer"}, {"button", "OK"}});
    EXPECT_EQ(ok["focused"], "medCodigo");
    // The Tab key was the command held up by the error message, and it completes without having
    // moved the focus.
    EXPECT_EQ(ok["resumed"], json({"key"}));
}

TEST_F(DriverTest, RefusedCommandsAnswerAnErrorAndChangeNothing) {
    // All cases go to one process in turn, so each refusal must also leave the shell able to take
    // the next line. An accepted command in the middle would disturb the cases after it.
    ShellProcess shell(Args());
    shell.Send({{"cmd", "open"}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "Comando inválido"},
        {R"({"nocmd":1})", "Comando inválido"},
        {R"({"cmd":"fly"})", "Comando desconhecido"},
        {R"({"cmd":"click","control":"btnDesabilitado"})", "desabilitado"},
        {R"({"cmd":"click","control":"btnNada"})", "não encontrado"},
        {R"({"cmd":"focus","control":"lblResposta"})", "não é"},
        {R"({"cmd":"key","key":"F13"})", "Tecla desconhecida"},
        {R"({"cmd":"key","key":"A","mods":["meta"]})", "Modificador desconhecido"},
        {R"({"cmd":"type"})", "precisa de 'text'"},
        {R"({"cmd":"grid","control":"dbgItens","action":"cell_click","row":9})", "fora da grade"},
        {R"({"cmd":"grid","control":"dbgItens","action":"select","column":"NADA"})", "não tem coluna"},
        {R"({"cmd":"grid","control":"dbgItens","action":"spin"})", "Ação de grade desconhecida"},
        {R"({"cmd":"grid","control":"dbgItens","action":"edit_button","row":0,"column":"CODIGO"})",
         "não mostra o botão"},
        {R"({"cmd":"select","control":"cbbTipo","index":5})", "fora da lista"},
        {R"({"cmd":"answer","button":"Sim"})", "Nenhuma mensagem aberta"},
        {R"({"cmd":"dataset","name":"cdsNada"})", "não mostra o registro"},
        {R"({"cmd":"dataset","form":"frmNada","name":"cdsItens"})", "não encontrado"},
    };
    for (const auto& [line, error] : cases) {
        SCOPED_TRACE(line);
        // Sent as raw text because the first line is not JSON at all.
        const json answer = shell.SendLine(line);
        EXPECT_FALSE(answer["ok"]);
        EXPECT_NE(answer.value("error", std::string()).find(error), std::string::npos) << answer.dump();
    }
    // The label is still empty, so no handler of the screen has replied to a refused command, and
    // the screen is still the active form.
    EXPECT_EQ(Reply(shell), "");
    EXPECT_EQ(shell.Send({{"cmd", "state"}})["active"]["name"], "frmFixture");
}

TEST_F(DriverTest, EndOfInputUnderAModalFormEndsTheSession) {
    ShellProcess shell(Args());
    shell.Send({{"cmd", "open"}});
    ASSERT_TRUE(shell.Send({{"cmd", "click"}, {"control", "btnPergunta"}}).contains("modal"));
    // No answer and no quit command come: the end of input alone has to release the open question
    // and lead to a normal exit with code 0.
    shell.CloseInput();
    EXPECT_EQ(shell.Wait(), 0) << shell.Stderr();
}

TEST_F(DriverTest, OpenReportsWhatKeepsTheScreenFromOpening) {
    test_support::TempDir dir("gr-shell-open");
    const auto notLibrary = dir / "libPkg_texto.so";
    std::ofstream(notLibrary) << "not a library\n";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The first three cases replace the package and the last one the database, whose folder does
    // not exist. That last case keeps the fixture package, so loading succeeds and the error comes
    // from the connection step.
    const std::vector<Case> cases = {
        {{"--package", (dir / "missing.so").string()}, "Pacote não encontrado: " + (dir / "missing.so").string()},
        {{"--package", notLibrary.string()}, "Não foi possível carregar o pacote " + notLibrary.string()},
        {{"--package", shell_test::BrokenPackagePath()}, "não exporta a função 'IniProc'"},
        {{"--db", "sqlite:" + (dir / "none" / "company.db").string()}, "banco de dados da empresa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ShellProcess shell(Args(c.args));
        const json open = shell.Send({{"cmd", "open"}});
        EXPECT_FALSE(open["ok"]);
        EXPECT_NE(open.value("error", std::string()).find(c.error), std::string::npos) << open.dump();
        // A failed open must not end the session: the shell still takes commands and exits with 0.
        EXPECT_EQ(shell.Send({{"cmd", "quit"}})["ok"], true);
        EXPECT_EQ(shell.Wait(), 0);
    }
}

TEST_F(DriverTest, AnUnreachableServerIsAWarningAndTheScreenStillOpens) {
    // A port nothing listens on: the server of a stopped test.
    int port = 0;
    {
        // Running a server briefly yields a port that was just free; leaving the block stops it
        // before the shell starts.
        test_support::ServerProcess stopped;
        port = stopped.port();
    }
    ShellProcess shell(Args({"--server", "127.0.0.1:" + std::to_string(port)}));
    const json open = shell.Send({{"cmd", "open"}});
    // The warning comes before the package's IniProc is called, so the reply to open carries the
    // dialog, and the form appears only in the reply to its OK.
    ASSERT_TRUE(open.contains("modal")) << open.dump();
    EXPECT_EQ(open["modal"]["caption"], "Aviso");
    EXPECT_NE(open["modal"]["text"].get<std::string>().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    const json ok = shell.Send({{"cmd", "answer"}, {"button", "OK"}});
    EXPECT_EQ(ok["form"], "frmFixture");
}

TEST_F(DriverTest, HeadlessScreenshotShowsTheScreenAtQuit) {
    test_support::TempDir dir("gr-shell-shot");
    const auto file = dir / "screen.png";
    ShellProcess shell(Args({"--screenshot", file.string()}));
    shell.Send({{"cmd", "open"}});
    shell.Send({{"cmd", "type"}, {"text", "42"}});
    shell.Send({{"cmd", "quit"}});
    // The image is written while the shell quits, so the file may be read only after the process
    // has ended. A failed save would also show here, as exit code 1.
    ASSERT_EQ(shell.Wait(), 0) << shell.Stderr();
    QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the screenshot looks blank";
}

}  // namespace
