// User input on the widgets reaches the model through its input entry
// points, and the widgets follow what the model made of it.
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "desktop/tests/Fixture.h"

namespace {

// Builds small forms, sends key, mouse, close and signal input to the Qt widgets behind them, and
// compares the state of the model with that of the widgets. A test sets up the controls and
// handlers, calls ShowNow so that the widgets exist, finds them through WidgetOf or WindowOf, and
// only then sends input. Settle comes between a change and a check where the widgets have to catch
// up with the model. Handlers report through local counters, strings and logs captured by
// reference, which show both that a handler ran and that a refused one did not.
class InputTest : public DesktopTest {
protected:
    // Key presses carrying any character, as a keyboard layout sends them.
    static void Type(QWidget* widget, const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(widget, c.toLatin1());
                continue;
            }
            // A line edit inserts the text of the event, not its key code, so Key_unknown is
            // enough here. For example "ç" (U+00E7) fails the 0x80 test and arrives as one press
            // with that text, without a release.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
        }
    }
    // A mouse drag with the left button held, as the window system sends it.
    static void Drag(QWidget* widget, QPoint from, QPoint to) {
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        // A move is caused by no button, hence NoButton, while the held button goes in the next
        // argument. Without LeftButton there, a widget that looks at buttons() would take this for
        // a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
    }
};

TEST_F(InputTest, TypingGoesThroughTheModelsEditing) {
    tk::TForm* form = NewForm("frmDigita");
    auto* masked = Add<tk::TMaskEdit>(form, "medCodigo", 10, 10, 60, 21);
    masked->SetEditMask("9999;0;_");
    masked->SetTabStop(true);
    auto* edit = Add<tk::TEdit>(form, "edtNome", 10, 40, 150, 21);
    edit->SetMaxLength(6);
    edit->SetTabStop(true);
    form->SetActiveControl(masked);
    ShowNow(*form);

    auto* maskedWidget = WidgetOf<QLineEdit>(*masked);
    // The mask has four digit places, so "a" is refused and "1" and "2" take the first two. The
    // model's text leaves out the blanks the widget shows as "_".
    QTest::keyClicks(maskedWidget, "1a2");
    EXPECT_EQ(masked->Text(), "12");
    EXPECT_EQ(maskedWidget->text(), "12__");
    EXPECT_EQ(maskedWidget->cursorPosition(), masked->SelStart());
    QTest::keyClick(maskedWidget, Qt::Key_Backspace);
    EXPECT_EQ(masked->Text(), "1");
    EXPECT_EQ(maskedWidget->text(), "1___");

    QTest::keyClick(maskedWidget, Qt::Key_Tab);
    // The Tab goes to the widget, but the model must have moved its own focus as well. The steps
    // below type into this edit, so the test stops here if it did not.
    ASSERT_TRUE(edit->Focused());
    auto* editWidget = WidgetOf<QLineEdit>(*edit);
    EXPECT_EQ(QApplication::focusWidget(), editWidget);
    // The limit of 6 counts characters, not bytes: "A", "ç", "ã", "o", the space and "d" fit, and
    // "e X" is dropped. Counted in UTF-8 bytes, "Ação" alone would already use up the 6.
    Type(editWidget, QString::fromUtf8("Ação de X"));
    EXPECT_EQ(edit->Text(), "Ação d");
    EXPECT_EQ(editWidget->text(), QString::fromUtf8("Ação d"));
}

TEST_F(InputTest, FocusMovesRunTheModelsExitAndEnterHandlers) {
    tk::TForm* form = NewForm("frmFoco");
    std::vector<std::string> log;
    std::vector<tk::TEdit*> edits;
    for (const char* name : {"edtA", "edtB", "edtC"}) {
        // The size is read before the push, so the edits stand at 10, 40 and 70.
        auto* e = Add<tk::TEdit>(form, name, 10, 10 + 30 * static_cast<int>(edits.size()), 100, 21);
        e->SetTabStop(true);
        e->OnEnter = [&log, name](tk::TObject*) { log.push_back(std::string("enter ") + name); };
        e->OnExit = [&log, name](tk::TObject*) { log.push_back(std::string("exit ") + name); };
        edits.push_back(e);
    }
    // B may not be left empty: the check keeps the focus there.
    edits[1]->OnExit = [&log, b = edits[1]](tk::TObject*) {
        // Logged before the check, so that a refused exit still leaves its entry.
        log.push_back("exit edtB");
        if (b->Text().empty()) tk::Abort();
    };
    form->SetActiveControl(edits[0]);
    ShowNow(*form);
    // Drops whatever showing the form logged, so that the next list holds only what Tab caused.
    log.clear();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(log, (std::vector<std::string>{"exit edtA", "enter edtB"}));
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*edits[1]));

    log.clear();
    // B is still empty, so its exit handler aborts: C's enter handler does not run, and the Qt
    // focus must be on B even though the click landed on C.
    QTest::mouseClick(WidgetOf(*edits[2]), Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"exit edtB"}));
    EXPECT_TRUE(edits[1]->Focused());
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*edits[1]));

    // With text in B the exit check passes, and the focus can leave it in the next step.
    QTest::keyClicks(WidgetOf(*edits[1]), "x");
    log.clear();
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift held.
    QTest::keyClick(WidgetOf(*edits[1]), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"exit edtB", "enter edtA"}));
    QTest::mouseClick(WidgetOf(*edits[2]), Qt::LeftButton);
    EXPECT_TRUE(edits[2]->Focused());
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*edits[2]));
}

TEST_F(InputTest, ButtonsMenusAndShortcutsRunTheirHandlers) {
    tk::TForm* form = NewForm("frmBotoes");
    int clicks = 0, disabledClicks = 0, menuClicks = 0;
    auto* button = Add<tk::TButton>(form, "btnOk", 10, 10, 75, 25);
    button->OnClick = [&](tk::TObject*) { ++clicks; };
    auto* off = Add<tk::TButton>(form, "btnOff", 100, 10, 75, 25);
    off->SetEnabled(false);
    off->OnClick = [&](tk::TObject*) { ++disabledClicks; };
    auto* menu = form->Create<tk::TMainMenu>("mnuMenu");
    auto* top = form->Create<tk::TMenuItem>("mnuOperacao");
    top->SetCaption("&Operação");
    menu->Items().Add(top);
    auto* item = form->Create<tk::TMenuItem>("mnuConsiste");
    item->SetCaption("Con&sistir");
    item->SetShortCut(tk::ShortCut('N', {tk::ssCtrl}));
    item->OnClick = [&](tk::TObject*) { ++menuClicks; };
    top->Add(item);
    form->SetMenu(menu);
    ShowNow(*form);

    QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
    QTest::mouseClick(WidgetOf(*off), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(disabledClicks, 0);

    // The key goes to the window and not to a menu, so the handler can only be reached through the
    // shortcut.
    QTest::keyClick(platform->View().WindowOf(*form), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(menuClicks, 1);
    auto* bar = platform->View().WindowOf(*form)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // Triggering the action is the second way to the same OnClick, so the count goes from 1 to 2.
    bar->actions().at(0)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(menuClicks, 2);
    item->SetEnabled(false);
    // The disabled state has to reach the window before the key is sent again; the count then
    // stays at 2.
    Settle();
    QTest::keyClick(platform->View().WindowOf(*form), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(menuClicks, 2);
}

TEST_F(InputTest, AComboChoiceReachesTheModel) {
    tk::TForm* form = NewForm("frmCombo");
    auto* combo = Add<tk::TComboBox>(form, "cbbSituacao", 10, 10, 120, 21);
    combo->SetStyle(tk::csDropDownList);
    combo->SetItems({"Baixa Parcial", "Em Aberto"});
    combo->SetTabStop(true);
    std::string chosen;
    combo->OnChange = [&](tk::TObject*) { chosen = combo->Text(); };
    ShowNow(*form);

    auto* widget = WidgetOf<QComboBox>(*combo);
    // Qt emits activated for a choice by the user, not for setCurrentIndex. Emitting it by hand
    // leaves the widget's own index alone, so the last check shows that the index was set in
    // answer to the signal.
    emit widget->activated(1);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(chosen, "Em Aberto");
    EXPECT_TRUE(combo->Focused());
    EXPECT_EQ(widget->currentIndex(), 1);
}

TEST_F(InputTest, ModalDialogsRunOnANestedEventLoop) {
    tk::TForm* form = NewForm("frmPergunta");
    auto* button = Add<tk::TButton>(form, "btnPergunta", 10, 10, 75, 25);
    tk::TModalResult answer = tk::mrNone;
    button->OnClick = [&](tk::TObject*) { answer = tk::MessageDlg("Confirma?", tk::mtConfirmation, tk::mbYesNo, 0); };
    ShowNow(*form);

    int depth = 0;
    bool modalWindow = false;
    // Queued before the click below, because that click does not return until the dialog is
    // answered. The timer then fires inside the dialog's nested event loop, where the depth is 1.
    QTimer::singleShot(0, [&] {
        depth = platform->ModalDepth();
        auto* dialog = dynamic_cast<tk::TMessageForm*>(tk::Screen().ActiveModal());
        ASSERT_NE(dialog, nullptr);
        QWidget* window = platform->View().WindowOf(*dialog);
        modalWindow = window && window->isVisible() && window->windowModality() == Qt::ApplicationModal;
        // The screen under the dialog takes no input.
        QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
        // Answering ends the nested loop, so MessageDlg returns mrNo and the outer click can
        // finish.
        QTest::mouseClick(WidgetOf(*dialog->FindButton("Não")), Qt::LeftButton);
    });
    QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
    EXPECT_EQ(depth, 1);
    EXPECT_TRUE(modalWindow);
    EXPECT_EQ(answer, tk::mrNo);
    EXPECT_EQ(platform->ModalDepth(), 0);
    EXPECT_EQ(tk::Screen().ActiveForm(), form);
}

TEST_F(InputTest, AButtonMayDestroyItsOwnForm) {
    ShowNow(*NewForm("frmPrincipal"));
    tk::TForm* form = NewForm("frmFecha");
    // With caFree, Close frees the form while the click handler of its own button is still
    // running.
    form->OnClose = [](tk::TObject*, tk::TCloseAction& action) { action = tk::caFree; };
    auto* button = Add<tk::TSpeedButton>(form, "sbtFechar", 10, 10, 25, 25);
    button->OnClick = [form](tk::TObject*) { form->Close(); };
    // Taken beforehand, since the form pointer must not be used once the form is gone. The
    // QPointer below does the same for the window, as it turns null when the widget is destroyed.
    const auto alive = form->Alive();
    ShowNow(*form);
    const QPointer<QWidget> window = platform->View().WindowOf(*form);

    QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
    // Widgets handed to deleteLater go only when this event is delivered, so it is sent here
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(window.isNull());
}

TEST_F(InputTest, ClosingAWindowAsksTheModel) {
    // Not the main form: closing that one would end the application.
    ShowNow(*NewForm("frmPrincipal"));
    tk::TForm* form = NewForm("frmFecha");
    bool allow = false;
    int closes = 0;
    form->OnCloseQuery = [&](tk::TObject*, bool& canClose) { canClose = allow; };
    form->OnClose = [&](tk::TObject*, tk::TCloseAction&) { ++closes; };
    ShowNow(*form);
    QWidget* window = platform->View().WindowOf(*form);

    // The query handler reads allow at the time of the call, so this close is refused and the next
    // one goes through. The count of 1 covers both attempts: a refused close must not run OnClose.
    window->close();
    Settle();
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(window->isHidden());
    allow = true;
    window->close();
    Settle();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(window->isHidden());
}

TEST_F(InputTest, TabsAndSplitterAreMovedThroughTheModel) {
    tk::TForm* form = NewForm("frmPaginas", 400, 300);
    auto* top = Add<tk::TPanel>(form, "panCima", 0, 0, 400, 100);
    top->SetAlign(tk::alTop);
    auto* splitter = Add<tk::TSplitter>(form, "splDivisao", 0, 100, 400, 3);
    splitter->SetAlign(tk::alTop);
    // The three aligned controls fill the form's height: 100 + 3 + 197 = 300.
    auto* pages = Add<tk::TPageControl>(form, "pgcPaginas", 0, 103, 400, 197);
    pages->SetAlign(tk::alClient);
    for (const char* name : {"tshUm", "tshDois"}) {
        auto* sheet = Add<tk::TTabSheet>(pages, name, 0, 0, 10, 10);
        sheet->SetPageControl(pages);
        sheet->SetCaption(name);
    }
    bool allow = false;
    pages->OnChanging = [&](tk::TObject*, bool& allowChange) { allowChange = allow; };
    ShowNow(*form);

    auto* tabs = WidgetOf(*pages)->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    // The tab bar has already switched to 1 when OnChanging refuses, so it must be put back to 0
    // to agree with the model.
    tabs->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(tabs->currentIndex(), 0);
    allow = true;
    tabs->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    EXPECT_TRUE(WidgetOf(*pages->Pages(0))->isHidden());
    EXPECT_FALSE(WidgetOf(*pages->Pages(1))->isHidden());

    // The press at y 1 lies within the splitter's height of 3. Moving from 1 to 21 is 20 pixels
    // down, which takes the top panel from 100 to 120.
    Drag(WidgetOf(*splitter), QPoint(10, 1), QPoint(10, 21));
    Settle();
    EXPECT_EQ(top->Height(), 120);
    EXPECT_EQ(WidgetOf(*top)->height(), 120);
    // The pages below must move along with the splitter, so their widget is compared with the
    // model's new position.
    EXPECT_EQ(WidgetOf(*pages)->geometry().top(), pages->Top());
}

}  // namespace
