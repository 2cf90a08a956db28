// What a keyboard-trained clerk expects of the desktop: dialogs centred over
// their owner and never minimised, a wait form and busy cursor that give way
// to a message, readable disabled text, the focus always visible where Enter
// acts, one menu bar, Escape and Ctrl+Tab. Each at both usual screen sizes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "desktop/tests/Fixture.h"

namespace {

// Runs a live QtPlatform and checks that the toolkit's model and the Qt widgets agree on what a
// user sees and on where the keys go. Tests build forms through the model, let Settle pass changes
// both ways, then send Qt key events or read widget geometry, pixels and window flags. Modal
// dialogs block their caller, so their checks run from a zero timer, queued beforehand or by the
// OnModal hook, that fires inside the dialog's own loop. The colour helpers turn pixels into a
// contrast ratio for the disabled text test.
double Luminance(QColor c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1, and green counts far more than
    // blue.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The result runs
// from 1 for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05); the added 0.05 also
// keeps black from dividing by zero.
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The two screens of the test platform (desktop/tests/Screens.h).
QList<QRect> Screens() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    return areas;
}

// Adds the two steps these tests share: a shown main form at a known place on a given screen, and
// a check that runs while a modal form is open.
class ClerkDesktopTest : public DesktopTest {
protected:
    // The main form with a child screen, its window placed at `screen`'s size.
    tk::TForm* MainAt(const QRect& screen) {
        tk::TForm* main = NewForm("frmPrincipal", 800, 560);
        tk::Application().SetMainForm(main);
        ShowNow(*main);
        // The window exists only once the form is shown. On a free area of 1024 by 768 it becomes
        // 964 by 708 at offset 37,23, so its middle lies about 7 pixels off the screen's. A dialog
        // centred on the screen would therefore miss the 2 pixel tolerance used below.
        QWidget* window = platform->View().WindowOf(*main);
        // Wherever the window manager put it: off centre on its screen.
        window->setGeometry(QRect(screen.topLeft() + QPoint(37, 23), screen.size() - QSize(60, 60)));
        Settle();
        return main;
    }
    // Runs `check` once the modal form opened by `open` waits, then closes it.
    void WhileModal(const std::function<void()>& open, const std::function<void(tk::TForm&)>& check) {
        bool ran = false;
        // The hook may be called again for a modal form opened later; only the first one is
        // checked and closed.
        bool armed = true;
        platform->OnModal = [&](tk::TForm& shown) {
            if (!armed) return;
            armed = false;
            tk::TForm& modal = shown;
            // The hook returns before the check starts: the timer fires from the modal loop, when
            // the form is already waiting for input.
            QTimer::singleShot(0, [&] {
                Settle();
                // A failed ASSERT inside the check leaves only the check, so the form is still
                // closed below and the test does not hang.
                check(modal);
                ran = true;
                modal.SetModalResult(tk::mrCancel);
                platform->View().Route([] {});  // the loop checks its form after an input
            });
        };
        // Returns only when the modal form has closed, which keeps the locals captured by
        // reference alive while the hook and the timer use them.
        tk::Application().Dispatch(open);
        // The hook refers to locals of this call, so it must be gone before they are.
        platform->OnModal = nullptr;
        // Without this, an action that opened no modal form would skip its check unnoticed.
        EXPECT_TRUE(ran);
    }
};

TEST_F(ClerkDesktopTest, DialogsOpenCentredOverTheirOwnerWithoutMinimiseOrMaximise) {
    ASSERT_EQ(Screens().size(), 2);
    for (const QRect& screen : Screens()) {
        SCOPED_TRACE(screen.width());
        tk::TForm* main = MainAt(screen);
        QWidget* mainWindow = platform->View().WindowOf(*main);
        WhileModal([] { tk::MessageDlg("Confirma exclusão?", tk::mtConfirmation, tk::mbYesNo, 0); },
                   [&](tk::TForm& dialog) {
                       QWidget* window = platform->View().WindowOf(dialog);
                       ASSERT_NE(window, nullptr);
                       // Both centres are in screen coordinates. The 2 pixels allow for halves
                       // lost when odd and even sizes are centred on each other.
                       const QPoint offset = window->geometry().center() - mainWindow->frameGeometry().center();
                       EXPECT_LE(std::abs(offset.x()), 2);
                       EXPECT_LE(std::abs(offset.y()), 2);
                       EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
                       EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
                       EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
                       EXPECT_TRUE(screen.contains(window->geometry()));
                   });
        // The next turn creates a form of the same name on the other screen, so this one and its
        // window have to go first. No widget pointer is kept across turns.
        tk::Application().DestroyComponents();
        Settle();
    }
}

TEST_F(ClerkDesktopTest, WaitFormAndBusyCursorGiveWayToAMessageAndComeBackAfterIt) {
    tk::TForm* main = MainAt(Screens().last());
    tk::TForm* wait = NewForm("frmAguarde", 260, 60);
    wait->SetBorderStyle(tk::bsNone);
    wait->SetPosition(tk::poMainFormCenter);
    bool waitHidden = false, defaultCursor = false, waitCentred = false;
    // The whole scene is one action: the wait form and the cursor belong to a running handler, and
    // the message opens from inside it.
    tk::Application().Dispatch([&] {
        tk::Screen().SetCursor(tk::crHourGlass);
        // The qualified call goes straight to TControl's version, past any override in the form,
        // so the flag and the platform's ShowForm are two separate steps here; hiding below
        // mirrors them.
        wait->tk::TControl::SetVisible(true);
        tk::GetPlatform().ShowForm(*wait);
        QWidget* window = platform->View().WindowOf(*wait);
        const QPoint offset = window->geometry().center() - platform->View().WindowOf(*main)->frameGeometry().center();
        waitCentred = std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2;
        // This dispatch is nested in the outer one. The findings go into flags because the wait
        // form and cursor change again before the assertions after the action are reached.
        WhileModal([] { tk::MessageDlg("Servidor indisponível.", tk::mtError, {tk::mbOK}, 0); },
                   [&](tk::TForm&) {
                       waitHidden = !platform->View().WindowOf(*wait)->isVisible();
                       defaultCursor = QApplication::overrideCursor() == nullptr;
                   });
        // The action goes on waiting: both are back until it ends.
        Settle();
        EXPECT_TRUE(platform->View().WindowOf(*wait)->isVisible());
        // Must hold before the shape is read on the next line, since Qt returns null when no
        // override cursor is set.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        wait->tk::TControl::SetVisible(false);
        tk::GetPlatform().HideForm(*wait);
        tk::Screen().SetCursor(tk::crDefault);
    });
    EXPECT_TRUE(waitCentred);
    EXPECT_TRUE(waitHidden);
    EXPECT_TRUE(defaultCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ClerkDesktopTest, DisabledTextKeepsAContrastOfAtLeastFourAndAHalf) {
    tk::TForm* form = NewForm("frmNomes", 400, 100);
    auto* name = Add<tk::TEdit>(form, "edtNmFilial", 10, 10, 260, 21);
    name->SetText("Matriz São Paulo");
    name->SetEnabled(false);
    name->SetColor(tk::clBtnFace);
    auto* label = Add<tk::TLabel>(form, "lblFornecedor", 10, 40, 200, 16);
    label->SetCaption("Fornecedor inativo");
    label->SetEnabled(false);
    ShowNow(*form);
    for (const tk::TControl* control : {static_cast<tk::TControl*>(name), static_cast<tk::TControl*>(label)}) {
        SCOPED_TRACE(control->Name());
        const QImage image = WidgetOf(*control)->grab().toImage();
        // The background is sampled near the right edge at mid height, which both texts are too
        // short to reach.
        const QColor back = image.pixelColor(image.width() - 4, image.height() / 2);
        QColor darkest = back;
        // The frame is skipped and only the left half, where the text starts, is searched.
        // Smoothed glyph edges are lighter than the stroke itself, so the darkest pixel stands for
        // the text colour.
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() / 2; ++x)
                if (Luminance(image.pixelColor(x, y)) < Luminance(darkest)) darkest = image.pixelColor(x, y);
        // Grey 118,118,118 on white just passes: its luminance is about 0.181, and 1.05 / 0.231
        // gives 4.54. Text that was not drawn at all fails too, as the darkest pixel is then the
        // background and the ratio is 1.
        EXPECT_GE(Contrast(darkest, back), 4.5) << darkest.name().toStdString() << " on " << back.name().toStdString();
    }
}

TEST_F(ClerkDesktopTest, TheButtonDrawnAsDefaultIsTheOneEnterPresses) {
    tk::TModalResult answer = tk::mrNone;
    bool checked = false;
    // Queued before the message opens because MessageDlg does not return until it is answered; the
    // timer runs inside its loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<tk::TMessageForm*>(tk::Screen().ActiveModal());
        ASSERT_NE(dialog, nullptr);
        Settle();
        auto* yes = WidgetOf<QPushButton>(*dialog->FindButton("Sim"));
        auto* no = WidgetOf<QPushButton>(*dialog->FindButton("Não"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Settle();
        // Which button has the focus first is not assumed. After Tab the model names the focused
        // one, and the other must have lost the default look.
        const tk::TWinControl* focused = dialog->ActiveControl();
        QPushButton* focusedWidget = focused == dialog->FindButton("Sim") ? yes : no;
        QPushButton* other = focusedWidget == yes ? no : yes;
        EXPECT_EQ(QApplication::focusWidget(), focusedWidget);
        EXPECT_TRUE(focusedWidget->isDefault());
        EXPECT_FALSE(other->isDefault());
        checked = true;
        // Return goes to the focused button and closes the dialog, which lets MessageDlg return
        // its answer.
        QTest::keyClick(focusedWidget, Qt::Key_Return);
    });
    tk::Application().Dispatch(
        [&] { answer = tk::MessageDlg("Confirma exclusão?", tk::mtConfirmation, tk::mbYesNo, 0); });
    EXPECT_TRUE(checked);
    EXPECT_TRUE(answer == tk::mrYes || answer == tk::mrNo);
}

TEST_F(ClerkDesktopTest, TheFocusedComboAndButtonShowTheFocus) {
    tk::TForm* form = NewForm("frmImporta", 400, 120);
    auto* edit = Add<tk::TEdit>(form, "medFornecedor", 10, 10, 100, 21);
    auto* combo = Add<tk::TComboBox>(form, "cbbSituacao", 10, 40, 120, 21);
    combo->SetStyle(tk::csDropDownList);
    combo->SetItems({"Em Aberto", "Baixa Parcial"});
    combo->SetItemIndex(0);
    auto* button = Add<tk::TButton>(form, "btnConfirma", 10, 70, 90, 25);
    button->SetCaption("Confirmar");
    for (tk::TWinControl* c : {static_cast<tk::TWinControl*>(edit), static_cast<tk::TWinControl*>(combo),
                               static_cast<tk::TWinControl*>(button)})
        c->SetTabStop(true);
    ShowNow(*form);
    for (tk::TWinControl* control : {static_cast<tk::TWinControl*>(combo), static_cast<tk::TWinControl*>(button)}) {
        SCOPED_TRACE(control->Name());
        // The edit takes the focus first in each turn, so the picture taken next shows the control
        // without it and any difference afterwards comes from the focus.
        tk::Focus(*edit);
        Settle();
        const QImage before = WidgetOf(*control)->grab().toImage();
        tk::Focus(*control);
        Settle();
        EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*control));
        EXPECT_NE(WidgetOf(*control)->grab().toImage(), before) << "the focus is not drawn";
    }
}

TEST_F(ClerkDesktopTest, MessageDialogsSizeToTheirTextAndCutNothingOff) {
    const std::string path = "/home/clerk/.local/share/goods-receipt/very/long/folder/names/goods-receipt-database.db";
    // A long path with few places to break, a short sentence, and a word of 300 letters that no
    // line can hold.
    const std::string texts[] = {
        "Banco de dados '" + path +
            "' não encontrado. Verifique a configuração db em ~/.config/goods-receipt/host.conf.",
        "Produto não cadastrado.",
        std::string(300, 'x') + " fim",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 30));
        WhileModal(
            [&] {
                tk::MessageDlg(text, tk::mtError, {tk::mbOK, tk::mbCancel}, 0);
            },
            [&](tk::TForm& dialog) {
                auto* label = WidgetOf<QLabel>(*dialog.Find<tk::TLabel>("Message"));
                ASSERT_NE(label, nullptr);
                // The height the wrapped text needs at the label's present width must not exceed
                // the height it was given.
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
                const QRect inside = label->parentWidget()->rect();
                EXPECT_TRUE(inside.contains(label->geometry()));
                for (tk::TButton* button : static_cast<tk::TMessageForm&>(dialog).Buttons()) {
                    auto* widget = WidgetOf<QPushButton>(*button);
                    // The ampersand marks the shortcut letter and is not drawn, so it is not
                    // measured. The 8 pixels leave 4 on each side: a button 75 wide may hold 67 of
                    // text.
                    EXPECT_LE(widget->fontMetrics().horizontalAdvance(widget->text().remove('&')), widget->width() - 8);
                    EXPECT_TRUE(inside.contains(widget->geometry()));
                }
            });
    }
}

TEST_F(ClerkDesktopTest, EscapeCancelsAModalFormWithoutACancelButton) {
    tk::TForm* dialog = NewForm("frmImporta", 300, 200);
    auto* edit = Add<tk::TEdit>(dialog, "edtFiltro", 10, 10, 100, 21);
    edit->SetTabStop(true);
    // Starts as mrNone, so mrCancel at the end can only come from ShowModal. The form has no
    // button that could supply it.
    tk::TModalResult result = tk::mrNone;
    QTimer::singleShot(0, [&] {
        Settle();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    tk::Application().Dispatch([&] { result = dialog->ShowModal(); });
    EXPECT_EQ(result, tk::mrCancel);
}

TEST_F(ClerkDesktopTest, TabPassesThroughAPageControlWithOnePage) {
    tk::TForm* form = NewForm("frmTela", 400, 300);
    auto* first = Add<tk::TEdit>(form, "medEntrega", 10, 10, 80, 21);
    first->SetTabStop(true);
    auto* pages = Add<tk::TPageControl>(form, "pgcPadrao", 0, 40, 400, 260);
    pages->SetTabStop(true);
    auto* sheet = Add<tk::TTabSheet>(pages, "tshDados", 0, 0, 10, 10);
    sheet->SetPageControl(pages);
    auto* inside = Add<tk::TEdit>(sheet, "edtDentro", 10, 10, 80, 21);
    inside->SetTabStop(true);
    ShowNow(*form);
    tk::Focus(*first);
    Settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Settle();
    // The single tab is no stop of its own: Tab goes from the first edit straight to the one on
    // the sheet, in the model and in Qt alike.
    EXPECT_EQ(tk::Screen().ActiveControl(), inside);
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*inside));
    // With two pages the tabs themselves take the focus.
    auto* second = Add<tk::TTabSheet>(pages, "tshOutra", 0, 0, 10, 10);
    second->SetPageControl(pages);
    tk::Focus(*first);
    // Sent to the model directly, not through a Qt widget, so only the model's active control is
    // compared.
    tk::PressKey(tk::VK_TAB);
    EXPECT_EQ(tk::Screen().ActiveControl(), pages);
}

TEST_F(ClerkDesktopTest, TheChildScreensMenuJoinsTheMainMenuBarAndItsKeysStayThere) {
    ASSERT_EQ(Screens().size(), 2);
    for (const QRect& screen : Screens()) {
        SCOPED_TRACE(screen.width());
        tk::TForm* main = MainAt(screen);
        auto* mainMenu = main->Create<tk::TMainMenu>("mnuPrincipal");
        auto* estoque = main->Create<tk::TMenuItem>("mnuEstoque");
        estoque->SetCaption("&Estoque");
        mainMenu->Items().Add(estoque);
        main->SetMenu(mainMenu);
        tk::TForm* child = NewForm("frmRecebimento", 705, 439);
        child->SetFormStyle(tk::fsMDIChild);
        auto* menu = child->Create<tk::TMainMenu>("mnuTela");
        auto* operacao = child->Create<tk::TMenuItem>("mnuOperacao");
        operacao->SetCaption("&Operação");
        menu->Items().Add(operacao);
        auto* check = child->Create<tk::TMenuItem>("mnuConsiste");
        check->SetCaption("Con&sistir Entrega");
        // The menu item's handler refers to this counter; the forms are destroyed at the end of
        // the turn, before it goes out of scope.
        int clicks = 0;
        check->OnClick = [&](tk::TObject*) { ++clicks; };
        operacao->Add(check);
        child->SetMenu(menu);
        auto* edit = Add<tk::TEdit>(child, "edtCodigo", 10, 10, 80, 21);
        edit->SetTabStop(true);
        ShowNow(*child);
        child->SetWindowState(tk::wsMaximized);
        // Settle ends with a sync, and whatever that posts waits for the next round of events.
        // Maximising therefore gets two rounds before sizes are compared.
        Settle();
        Settle();

        auto* window = qobject_cast<QMainWindow*>(platform->View().WindowOf(*main));
        QStringList titles;
        // Entries without text are passed over; the named ones must be the main form's menu first,
        // then the child's.
        for (QAction* action : window->menuBar()->actions())
            if (!action->text().isEmpty()) titles << action->text();
        EXPECT_EQ(titles, (QStringList{"&Estoque", "&Operação"}));
        auto* sub = qobject_cast<QMdiSubWindow*>(platform->View().WindowOf(*child));
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->findChild<QMenuBar*>(), nullptr);
        // Maximised, the screen fills the work area and the model knows its size.
        EXPECT_EQ(child->Width(), sub->mdiArea()->viewport()->width());
        EXPECT_EQ(child->Height(), sub->mdiArea()->viewport()->height());
        // Letters typed while the menu bar has the keyboard stay in the menu bar.
        window->menuBar()->setFocus();
        QTest::keyClick(window->menuBar(), Qt::Key_X);
        EXPECT_EQ(edit->Text(), "");
        // The last menu is the child's and its first entry is the check item. Triggering the Qt
        // action must reach the model's OnClick exactly once.
        window->menuBar()->actions().last()->menu()->actions().first()->trigger();
        EXPECT_EQ(clicks, 1);
        tk::Application().DestroyComponents();
        Settle();
    }
}

}  // namespace
