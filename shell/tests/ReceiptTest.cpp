// The real receipt screen from libPkg_ger11400.so against the application
// server with its demo data: a scripted session through the automation
// driver, the Qt widgets on the offscreen platform, and a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <set>
#include <vector>

#include "data/controls/DBGrid.h"
#include "desktop/QtPlatform.h"
#include "shell/Session.h"
#include "shell/tests/ShellProcess.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tk/Toolkit.h"

namespace {

using nlohmann::json;
using shell_test::ShellProcess;

// The tests share one server process, started before the first and stopped after the last, so
// whatever one test stores there is present for those that run later.
class ReceiptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::ServerConfig config;
        config.initDemo = true;
        server = new test_support::ServerProcess(config);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static std::string Address() { return "127.0.0.1:" + std::to_string(server->port()); }

    // Finds a control of the active form by name in a "state" reply. An unknown name records a
    // failure and gives an empty object, so that indexing the result yields null and the caller's
    // comparison fails instead of the run stopping.
    static json Control(const json& state, const std::string& name) {
        for (const json& c : state["active"]["controls"])
            if (c["name"] == name) return c;
        ADD_FAILURE() << "no control " << name;
        return json::object();
    }

    static test_support::ServerProcess* server;
};

test_support::ServerProcess* ReceiptTest::server = nullptr;

TEST_F(ReceiptTest, ScriptedSessionPicksBranchAndDeliveryAndAnswersAMessage) {
    ShellProcess shell({"--headless", "--package", GR_RECEIPT_PACKAGE, "--server", Address(), "--db", server->db(),
                        "--branch", "0001", "--no-branch-mode"});
    // Each Send() is one command and one reply. A reply holds "modal" when the command left a
    // message open, and that message has to be answered before the session goes on.
    const json open = shell.Send({{"cmd", "open"}});
    ASSERT_TRUE(open["ok"]) << open.dump();
    ASSERT_FALSE(open.contains("modal")) << open.dump();
    EXPECT_EQ(open["form"], "frmEntEstRecMerc");

    // A branch that is not registered: the message, then the focus stays.
    shell.Send({{"cmd", "focus"}, {"control", "medCdFilial"}});
    shell.Send({{"cmd", "type"}, {"text", "9"}});
    // The branch is checked when the field is left, so typing alone raises nothing; the Tab does.
    const json refused = shell.Send({{"cmd", "key"}, {"key", "Tab"}});
    ASSERT_TRUE(refused.contains("modal")) << refused.dump();
    EXPECT_EQ(refused["modal"]["text"], "Filial não cadastrada.");
    // The reply to "answer" already names the focused control, which shows that the refused Tab
    // did not move on.
    EXPECT_EQ(shell.Send({{"cmd", "answer"}, {"button", "OK"}})["focused"], "medCdFilial");

    // Branch 1, normalised to 0001, and its delivery 3.
    shell.Send({{"cmd", "key"}, {"key", "Home"}});
    // Home, sent just before, puts the caret at the start again after the refused 9, so the four
    // digits fill the field from its first position.
    shell.Send({{"cmd", "type"}, {"text", "0001"}});
    EXPECT_EQ(shell.Send({{"cmd", "key"}, {"key", "Tab"}})["focused"], "medEntrega");
    // Taken after the Tab, since leaving the branch field is what fills in the branch name.
    json state = shell.Send({{"cmd", "state"}});
    EXPECT_EQ(Control(state, "medCdFilial")["text"], "0001");
    EXPECT_EQ(Control(state, "edtNmFilial")["text"], "Matriz São Paulo");
    shell.Send({{"cmd", "type"}, {"text", "3"}});
    const json load = shell.Send({{"cmd", "key"}, {"key", "Tab"}});
    ASSERT_TRUE(load["ok"]) << load.dump();
    ASSERT_FALSE(load.contains("modal")) << load.dump();

    state = shell.Send({{"cmd", "state"}});
    // The number typed as 3 is padded with zeros to ten digits once the field is left.
    EXPECT_EQ(Control(state, "medEntrega")["text"], "0000000003");
    EXPECT_FALSE(Control(state, "dbgPadrao")["rows"].empty());
    EXPECT_EQ(Control(state, "dbgEntregaAF")["rows"].size(), 2u);
    // The grid and its record set are read by separate commands and must agree on the number of
    // rows. "browse" and 0 changes show that loading leaves no edit open and nothing waiting to be
    // saved.
    const json items = shell.Send({{"cmd", "dataset"}, {"name", "cdsItEntregaMerc"}});
    ASSERT_TRUE(items["ok"]) << items.dump();
    EXPECT_EQ(items["state"], "browse");
    EXPECT_EQ(items["rows"].size(), Control(state, "dbgPadrao")["rows"].size());
    EXPECT_EQ(items["changes"], 0);
    // Record sets no control shows are found by name too, in any case.
    const json header = shell.Send({{"cmd", "dataset"}, {"name", "cdsentregmerc"}});
    ASSERT_TRUE(header["ok"]) << header.dump();
    // The reply gives the component's own spelling, not the lower case of the request.
    EXPECT_EQ(header["name"], "cdsEntregMerc");
    // One row with two values: the branch and the padded delivery number, the same ones the fields
    // show.
    EXPECT_EQ(header["rows"], json::array({json::array({"0001", "0000000003"})}));
    const json relations = shell.Send({{"cmd", "dataset"}, {"name", "cdsRelacEntrega"}});
    ASSERT_TRUE(relations["ok"]) << relations.dump();
    EXPECT_EQ(relations["rows"].size(), Control(state, "dbgEntregaAF")["rows"].size());
    EXPECT_TRUE(shell.Send({{"cmd", "dataset"}, {"name", "qryFilial"}})["ok"]);
    // An unknown name is answered with "ok" false; the session carries on and takes the commands
    // below.
    const json unknown = shell.Send({{"cmd", "dataset"}, {"name", "cdsNenhum"}});
    EXPECT_FALSE(unknown["ok"]) << unknown.dump();

    // A delivery the branch does not have.
    shell.Send({{"cmd", "focus"}, {"control", "medEntrega"}});
    shell.Send({{"cmd", "type"}, {"text", "99"}});
    const json missing = shell.Send({{"cmd", "key"}, {"key", "Tab"}});
    ASSERT_TRUE(missing.contains("modal")) << missing.dump();
    EXPECT_EQ(missing["modal"]["text"], "Entrega não cadastrada.");
    EXPECT_EQ(shell.Send({{"cmd", "answer"}, {"button", "OK"}})["focused"], "medEntrega");

    // The log keeps answered messages in the order they appeared: index 0 is the refused branch,
    // index 1 the missing delivery.
    const json messages = shell.Send({{"cmd", "messages"}})["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["text"], "Entrega não cadastrada.");
    EXPECT_EQ(messages[1]["answer"], "OK");

    EXPECT_TRUE(shell.Send({{"cmd", "quit"}})["ok"]);
    // Wait() comes after "quit" and collects the exit code; the shell's error output is shown if
    // it isn't 0.
    EXPECT_EQ(shell.Wait(), 0) << shell.Stderr();
}

TEST_F(ReceiptTest, QtWidgetsShowTheScreenAndTakeTheUsersTyping) {
    // The platform is handed over to the toolkit, which is then asked for it again. The cast holds
    // because the object just installed is a QtPlatform.
    tk::SetPlatform(std::make_unique<desktop::QtPlatform>());
    auto& platform = static_cast<desktop::QtPlatform&>(tk::GetPlatform());
    desktop::Renderer& view = platform.View();
    host::Settings settings;
    settings.serverPort = server->port();
    settings.database = server->db();
    {
        // The session lives in a block of its own, so that it is shut down and destroyed before
        // the Qt leftovers are flushed and the platform is replaced below.
        shell::Session session(settings, GR_RECEIPT_PACKAGE);
        session.CreateMainForm();
        session.OpenReceipt();
        tk::TForm* screen = tk::Screen().ActiveForm();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->Name(), "frmEntEstRecMerc");
        // Sync() carries the toolkit's state over to Qt widgets, and processEvents() lets them be
        // shown and focused. WindowOf() and WidgetOf() are asked only after that.
        view.Sync();
        QCoreApplication::processEvents();
        // The screen is a child window of the main window.
        auto* sub = qobject_cast<QMdiSubWindow*>(view.WindowOf(*screen));
        ASSERT_NE(sub, nullptr);
        // QWidget::window() climbs to the top-level ancestor, so equality here proves that the
        // screen is nested in the main window.
        EXPECT_EQ(sub->window(), view.WindowOf(*session.MainForm()));
        EXPECT_EQ(sub->windowTitle(), "Recebimento de Mercadorias");

        auto& branch = tk::Require<tk::TCustomEdit>(*screen, "medCdFilial");
        auto& delivery = tk::Require<tk::TCustomEdit>(*screen, "medEntrega");
        auto& name = tk::Require<tk::TCustomEdit>(*screen, "edtNmFilial");
        auto* branchEdit = qobject_cast<QLineEdit*>(view.WidgetOf(branch));
        auto* deliveryEdit = qobject_cast<QLineEdit*>(view.WidgetOf(delivery));
        auto* nameEdit = qobject_cast<QLineEdit*>(view.WidgetOf(name));
        ASSERT_TRUE(branchEdit && deliveryEdit && nameEdit);
        // The screen opens with the focus on the delivery, which is why the branch has to be
        // clicked first.
        EXPECT_EQ(QApplication::focusWidget(), deliveryEdit);

        // From here the input goes to the Qt widgets, while the results are read on both sides:
        // the toolkit's focus and text have to follow Qt's, and the other way round.
        QTest::mouseClick(branchEdit, Qt::LeftButton);
        EXPECT_TRUE(branch.Focused());
        EXPECT_EQ(QApplication::focusWidget(), branchEdit);
        QTest::keyClick(branchEdit, Qt::Key_Home);
        QTest::keyClicks(branchEdit, "0002");
        QTest::keyClick(branchEdit, Qt::Key_Tab);

        EXPECT_EQ(branch.Text(), "0002");
        EXPECT_EQ(name.Text(), "Filial Campinas");
        EXPECT_TRUE(delivery.Focused());
        EXPECT_EQ(QApplication::focusWidget(), deliveryEdit);
        EXPECT_EQ(nameEdit->text().toStdString(), name.Text());
        EXPECT_FALSE(nameEdit->isEnabled());
        // A masked field is compared through EditText(), which is what it displays; a plain one
        // has only Text().
        const auto* masked = dynamic_cast<const tk::TMaskEdit*>(&branch);
        EXPECT_EQ(branchEdit->text().toStdString(), masked ? masked->EditText() : branch.Text());

        // Leaving the header panel loads delivery 1 of branch 0002 from the
        // server, under the wait animation and the hourglass.
        QTest::keyClicks(deliveryEdit, "2");
        QTest::keyClick(deliveryEdit, Qt::Key_Tab);
        auto& grid = tk::Require<data::TDBGrid>(*screen, "dbgPadrao");
        ASSERT_NE(grid.DataSet(), nullptr);
        EXPECT_GT(grid.DataSet()->RecordCount(), 0);
        EXPECT_FALSE(delivery.Focused());
        EXPECT_EQ(deliveryEdit->text().toStdString(), "0000000002");
        ASSERT_NE(view.WidgetOf(grid), nullptr);
        EXPECT_TRUE(view.WidgetOf(grid)->isVisible());
        // Qt stacks its override cursors, so one left over from the load would still be found
        // here. The toolkit keeps a cursor of its own, which must be back to the default too.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(tk::Screen().Cursor(), tk::crDefault);
        session.Shutdown();
    }
    // Widgets released with deleteLater() are freed only when their event is delivered. No event
    // loop runs here to do that, so it is forced while the Qt platform is still installed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tk::UseHeadless();
}

// The import dialog is finished from the keyboard: Ctrl+Tab leaves the AF
// list for "Confirmar" (its focus drawn), Tab goes on to "Cancelar"; Space
// and Enter press the focused button; Escape cancels.
TEST_F(ReceiptTest, TheImportDialogsButtonsAreReachedAndPressedFromTheKeyboard) {
    tk::SetPlatform(std::make_unique<desktop::QtPlatform>());
    auto& platform = static_cast<desktop::QtPlatform&>(tk::GetPlatform());
    desktop::Renderer& view = platform.View();
    host::Settings settings;
    settings.serverPort = server->port();
    settings.database = server->db();
    {
        shell::Session session(settings, GR_RECEIPT_PACKAGE);
        session.CreateMainForm();
        session.OpenReceipt();
        tk::TForm* screen = tk::Screen().ActiveForm();
        ASSERT_NE(screen, nullptr);
        auto& delivery = tk::Require<tk::TCustomEdit>(*screen, "medEntrega");
        const auto settle = [&] {
            view.Sync();
            QCoreApplication::processEvents();
            view.Sync();
        };
        // To the focused widget, else (a window the offscreen platform left
        // inactive) to the active form's window.
        const auto press = [&view](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QWidget* target = QApplication::focusWidget();
            if (!target && tk::Screen().ActiveForm()) target = view.WindowOf(*tk::Screen().ActiveForm());
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, key, mods);
        };
        // Each modal form that opens runs the next step.
        std::vector<std::function<void(tk::TForm&)>> steps;
        std::size_t next = 0;
        platform.OnModal = [&](tk::TForm& shown) {
            tk::TForm* form = &shown;
            if (next >= steps.size()) return;
            auto* step = &steps[next++];
            QTimer::singleShot(0, [&settle, step, form] {
                settle();
                (*step)(*form);
            });
        };
        const auto openImport = [&] {
            settle();
            tk::Focus(delivery);
            settle();
            press(Qt::Key_Tab);  // leaving the header with no number opens the import
        };
        // Ctrl+Tab from the AF list: the focus on "Confirmar", shown.
        const auto toConfirm = [&](tk::TForm& dialog) {
            auto& list = tk::Require<data::TDBGrid>(dialog, "dbgAutoForne");
            auto& confirm = tk::Require<tk::TSpeedButton>(dialog, "sbtConfirma");
            tk::Focus(list);
            settle();
            auto* button = qobject_cast<QToolButton*>(view.WidgetOf(confirm));
            EXPECT_NE(button, nullptr);
            if (!button) return;
            const QImage before = button->grab().toImage();
            press(Qt::Key_Tab, Qt::ControlModifier);
            settle();
            EXPECT_TRUE(confirm.Focused());
            if (QApplication::focusWidget()) {
                EXPECT_EQ(QApplication::focusWidget(), button);
            }
            EXPECT_NE(button->grab().toImage(), before) << "the focus is not drawn";
        };

        // Escape cancels.
        std::string opened;
        steps.push_back([&](tk::TForm& dialog) {
            opened = dialog.ClassName();
            press(Qt::Key_Escape);
        });
        openImport();
        EXPECT_EQ(opened, "TfrmImporta");
        EXPECT_EQ(tk::Screen().ActiveModal(), nullptr);

        // Space on the focused "Cancelar".
        steps.push_back([&](tk::TForm& dialog) {
            toConfirm(dialog);
            press(Qt::Key_Tab);
            settle();
            EXPECT_TRUE(tk::Require<tk::TSpeedButton>(dialog, "sbtCancel").Focused());
            EXPECT_FALSE(tk::Require<tk::TSpeedButton>(dialog, "sbtConfirma").Focused());
            press(Qt::Key_Space);
        });
        openImport();
        EXPECT_EQ(next, 2u);
        EXPECT_EQ(tk::Screen().ActiveModal(), nullptr);

        // Enter on the focused "Confirmar" imports the AF ticked with Space: the
        // new delivery's first item opens with its bar code entry (only after an
        // import), left with Escape.
        steps.push_back([&](tk::TForm& dialog) {
            tk::Focus(tk::Require<tk::TWinControl>(dialog, "medNumeroAF"));
            tk::TypeText("101");
            toConfirm(dialog);
            press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);  // back to the list
            const data::TDataSet* list = tk::Require<data::TDBGrid>(dialog, "dbgAutoForne").DataSet();
            ASSERT_TRUE(list && list->Active() && list->RecordCount() == 1);
            press(Qt::Key_Space);
            EXPECT_EQ(list->FieldByName("IDCHECK").AsString(), "C");
            press(Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_TRUE(tk::Require<tk::TSpeedButton>(dialog, "sbtConfirma").Focused());
            press(Qt::Key_Return);
        });
        steps.push_back([&](tk::TForm& entry) {
            EXPECT_EQ(entry.Name(), "frmCodigoBarra");
            press(Qt::Key_Escape);
        });
        openImport();
        EXPECT_EQ(next, 4u);
        EXPECT_EQ(tk::Screen().ActiveModal(), nullptr);
        // The ticked AF was imported: the confirm's own move of the focus to
        // the list did not reload it without its ticks.
        const data::TDataSet* imported = tk::Require<data::TDBGrid>(*screen, "dbgEntregaAF").DataSet();
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(imported->RecordCount(), 1);
        platform.OnModal = nullptr;
        session.Shutdown();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tk::UseHeadless();
}

TEST_F(ReceiptTest, ScreenshotRendersTheReceiptScreen) {
    test_support::TempDir dir("gr-receipt-shot");
    const auto file = dir / "receipt.png";
    // The variables are named without a value, which makes RunShell remove them from the child's
    // environment. The shell has to find a way to draw with no display and no platform chosen for
    // it.
    const auto run = shell_test::RunShell({"--open", "GER11400", "--package", GR_RECEIPT_PACKAGE, "--screenshot",
                                           file.string(), "--server", Address(), "--db", server->db()},
                                          {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(run.code, 0) << run.err;
    QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull()) << run.err;
    // These are lower limits, so a larger window passes as well.
    EXPECT_GE(image.width(), 705);
    EXPECT_GE(image.height(), 439);
    std::set<QRgb> colours;
    // Every third pixel in both directions is enough to tell a drawn screen from a blank one: at
    // 705 x 439 that makes 235 x 147 = 34545 samples.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the screenshot looks blank";
}

}  // namespace
