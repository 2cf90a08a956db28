// The widgets show the model: one Qt widget per control kind, placed by the
// model's bounds, with its texts, fonts, colours and state, and the model's
// changes shown at once.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <set>

#include "desktop/Convert.h"
#include "desktop/tests/Fixture.h"

namespace {

// Builds control trees in the model, shows them, and reads the result back from the Qt side:
// class, geometry, text, palette, menus, cursor and painted pixels. Expected values come partly
// from the model itself, so that layout done by alignment is covered, and partly from literals.
// Changes made after ShowNow are followed by Settle before the widgets are read. The exception is
// the test of a form shown during an action, which checks inside the action because the window
// must be there before it ends.
class RendererTest : public DesktopTest {};

TEST_F(RendererTest, EveryControlKindHasItsWidgetPlacedByTheModel) {
    tk::TForm* form = NewForm("frmKinds", 500, 400);
    auto* panel = Add<tk::TPanel>(form, "panTopo", 0, 0, 500, 61);
    panel->SetAlign(tk::alTop);
    auto* label = Add<tk::TLabel>(panel, "lblFilial", 8, 8, 30, 13);
    label->SetCaption("&Filial");
    label->Font().SetBold(true);
    auto* masked = Add<tk::TMaskEdit>(panel, "medCodigo", 60, 6, 50, 21);
    masked->SetEditMask("9999;0;_");
    masked->SetText("12");
    masked->SetColor(tk::clInfoBk);
    auto* edit = Add<tk::TEdit>(panel, "edtNome", 120, 6, 150, 21);
    edit->SetText("Matriz");
    // Only this control is disabled itself; the loop below compares enabled states along the whole
    // chain of parents.
    edit->SetEnabled(false);
    auto* combo = Add<tk::TComboBox>(panel, "cbbSituacao", 280, 6, 110, 21);
    combo->SetStyle(tk::csDropDownList);
    combo->SetItems({"Baixa Parcial", "Em Aberto"});
    combo->SetItemIndex(1);
    auto* button = Add<tk::TButton>(panel, "btnOk", 400, 6, 75, 25);
    button->SetCaption("&OK");
    auto* group = Add<tk::TGroupBox>(form, "grbDados", 0, 61, 500, 200);
    group->SetCaption(" Autorizações de Fornecimento");
    auto* speed = Add<tk::TSpeedButton>(group, "sbtConsiste", 8, 20, 25, 25);
    speed->SetHint("Consistir Entrega");
    auto* pages = Add<tk::TPageControl>(form, "pgcPaginas", 0, 261, 500, 139);
    auto* sheet = Add<tk::TTabSheet>(pages, "tshUm", 0, 0, 10, 10);
    sheet->SetPageControl(pages);
    sheet->SetCaption("Um");
    auto* hidden = Add<tk::TLabel>(group, "lblOculto", 8, 60, 40, 13);
    hidden->SetVisible(false);
    ShowNow(*form);

    // An empty text stands for a row whose text is not read from the widget, such as the panel or
    // the speed button.
    struct Row {
        tk::TControl* control;
        const char* widgetClass;
        QString text;
    };
    // The label expects "Filial" although its caption is "&Filial", while the push button keeps
    // the mark in "&OK", because QPushButton handles it itself.
    const Row rows[] = {
        {panel, "QFrame", ""},
        {label, "QLabel", "Filial"},
        {masked, "QLineEdit", "12__"},
        {edit, "QLineEdit", "Matriz"},
        {combo, "QComboBox", "Em Aberto"},
        {button, "QPushButton", "&OK"},
        {group, "QGroupBox", " Autorizações de Fornecimento"},
        {speed, "QToolButton", ""},
        {pages, "QWidget", ""},
        {hidden, "QLabel", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control->Name());
        QWidget* w = WidgetOf(*row.control);
        ASSERT_NE(w, nullptr);
        // inherits also accepts subclasses, so a widget may be a specialised one. The real class
        // name is printed on failure.
        EXPECT_TRUE(w->inherits(row.widgetClass)) << w->metaObject()->className();
        // Read from the model after the form is shown, so aligned controls are compared with their
        // final bounds and not with the numbers given to Add.
        const QRect model(row.control->Left(), row.control->Top(), row.control->Width(), row.control->Height());
        // The captioned label is left out of the exact bounds check; the hidden label stays in.
        if (row.control != label) {
            EXPECT_EQ(w->geometry(), model);
        }
        // isHidden is the widget's own flag, whatever its parents do, so it matches the control's
        // own Visible. In Qt isEnabled also depends on the parents, hence EnabledInChain on the
        // next line.
        EXPECT_EQ(w->isHidden(), !row.control->Visible());
        EXPECT_EQ(w->isEnabled(), row.control->EnabledInChain());
        // Starts as the expected text, so kinds that match no cast below pass this comparison.
        // Only labels, line edits, combos, push buttons and group boxes put their real text here.
        QString shown = row.text;
        if (auto* l = qobject_cast<QLabel*>(w); l && row.control != hidden) shown = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) shown = c->currentText();
        if (auto* b = qobject_cast<QPushButton*>(w)) shown = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
        EXPECT_EQ(shown, row.text);
    }
    EXPECT_TRUE(WidgetOf(*label)->font().bold());
    // Base is the palette role a line edit uses for the background of its entry area.
    EXPECT_EQ(WidgetOf(*masked)->palette().color(QPalette::Base), desktop::ToQColor(tk::clInfoBk));
    EXPECT_EQ(WidgetOf(*speed)->toolTip(), "Consistir Entrega");
    // Children sit inside their container's widget.
    EXPECT_EQ(WidgetOf(*masked)->parentWidget(), WidgetOf(*panel));
    EXPECT_EQ(WidgetOf(*sheet)->parentWidget(), WidgetOf(*pages));
    EXPECT_EQ(WidgetOf(*pages)->findChild<QTabBar*>()->tabText(0), "Um");
}

TEST_F(RendererTest, ModelChangesShowAtOnce) {
    tk::TForm* form = NewForm("frmMuda");
    auto* label = Add<tk::TLabel>(form, "lblAviso", 10, 10, 100, 13);
    auto* edit = Add<tk::TEdit>(form, "edtValor", 10, 40, 100, 21);
    auto* panel = Add<tk::TPanel>(form, "panBaixo", 0, 200, 400, 100);
    panel->SetAlign(tk::alBottom);
    ShowNow(*form);

    label->SetCaption("Aguarde");
    edit->SetText("42");
    edit->SetEnabled(false);
    // The panel is aligned to the bottom, so its lower edge stays at 200 + 100 = 300 and the new
    // height of 50 moves its top to 250.
    panel->SetHeight(50);
    form->SetCaption("Novo título");
    Settle();
    EXPECT_EQ(WidgetOf<QLabel>(*label)->text(), "Aguarde");
    EXPECT_EQ(WidgetOf<QLineEdit>(*edit)->text(), "42");
    EXPECT_FALSE(WidgetOf(*edit)->isEnabled());
    EXPECT_EQ(WidgetOf(*panel)->geometry(), QRect(0, 250, 400, 50));
    EXPECT_EQ(platform->View().WindowOf(*form)->windowTitle(), "Novo título");

    // Taken before Free, since the control can no longer be used to look up its widget afterwards.
    // The pointer turns null when the widget is really destroyed.
    const QPointer<QWidget> gone = WidgetOf(*edit);
    edit->Free();
    Settle();
    // Delivers pending deleteLater requests, which may otherwise wait for a later return to the
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    form->Hide();
    Settle();
    // Hiding keeps the window: it can still be looked up and is merely hidden.
    EXPECT_TRUE(platform->View().WindowOf(*form)->isHidden());
}

TEST_F(RendererTest, ChildFormsLiveInTheMainWindowAndCarryTheirMenus) {
    tk::TForm* main = NewForm("frmPrincipal", 900, 600);
    auto* mainMenu = main->Create<tk::TMainMenu>("mnuPrincipal");
    auto* file = main->Create<tk::TMenuItem>("mnuArquivo");
    file->SetCaption("&Arquivo");
    mainMenu->Items().Add(file);
    main->SetMenu(mainMenu);
    ShowNow(*main);
    tk::TForm* child = NewForm("frmFilha", 705, 439);
    child->SetFormStyle(tk::fsMDIChild);
    auto* menu = child->Create<tk::TMainMenu>("mnuFilha");
    auto* top = child->Create<tk::TMenuItem>("mnuManutencao");
    top->SetCaption("&Manutenção");
    menu->Items().Add(top);
    auto* check = child->Create<tk::TMenuItem>("mnuConsiste");
    check->SetCaption("Con&sistir Entrega");
    check->SetShortCut(tk::ShortCut('N', {tk::ssCtrl}));
    check->SetEnabled(false);
    top->Add(check);
    child->SetMenu(menu);
    ShowNow(*child);

    auto* window = qobject_cast<QMainWindow*>(platform->View().WindowOf(*main));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->menuBar()->actions().at(0)->text(), "&Arquivo");
    auto* sub = qobject_cast<QMdiSubWindow*>(platform->View().WindowOf(*child));
    ASSERT_NE(sub, nullptr);
    // The child must sit in the main window's own area and not be a window of its own.
    EXPECT_EQ(sub->mdiArea(), window->findChild<QMdiArea*>());
    // The active child's menu is shown in the main window's menu bar.
    QMenuBar* bar = window->menuBar();
    // One entry comes from the main form and one from the child, in that order. The test stops
    // here on any other count, because index 1 is used next.
    ASSERT_EQ(bar->actions().size(), 2);
    QAction* entry = bar->actions().at(1)->menu()->actions().at(0);
    // Qt menus show the part after the tab as the shortcut column.
    EXPECT_EQ(entry->text(), "Con&sistir Entrega\tCtrl+N");
    EXPECT_FALSE(entry->isEnabled());
    // The test keeps the same action across the change, so enabling the item must update that
    // action in place and not rebuild the menu.
    check->SetEnabled(true);
    Settle();
    EXPECT_TRUE(entry->isEnabled());
}

TEST_F(RendererTest, AFormShownDuringAnActionAppearsBeforeItEndsWithTheHourglass) {
    tk::TForm* form = NewForm("frmTela");
    ShowNow(*form);
    tk::TForm* wait = NewForm("frmAguarde", 260, 60);
    wait->SetBorderStyle(tk::bsNone);
    bool shownInTime = false;
    QCursor* cursor = nullptr;
    // Everything up to the end of this lambda runs as one action, with no Settle in between, so
    // the checks inside see only what was done at once.
    tk::Application().Dispatch([&] {
        tk::Screen().SetCursor(tk::crHourGlass);
        // The qualified name calls TControl's version even if the form's class overrides it.
        // Showing the window is then left to the ShowForm call below.
        wait->tk::TControl::SetVisible(true);
        tk::GetPlatform().ShowForm(*wait);
        QWidget* window = platform->View().WindowOf(*wait);
        shownInTime = window && window->isVisible();
        // Qt returns null when no override cursor is set. The shape is checked here, inside the
        // action, because the pointer need not stay valid once the cursor is restored.
        cursor = QApplication::overrideCursor();
        EXPECT_TRUE(cursor && cursor->shape() == Qt::WaitCursor);
        tk::Screen().SetCursor(tk::crDefault);
    });
    EXPECT_TRUE(shownInTime);
    // Null means that no override is left over, so setting the default cursor has undone the
    // hourglass completely.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RendererTest, PaintedControlsAndGlyphsShowWhatTheModelDraws) {
    tk::TForm* form = NewForm("frmDesenho", 200, 100);
    auto* shape = Add<tk::TShape>(form, "Shape1", 10, 10, 40, 40);
    // Brush and pen share one colour, so neither fill nor outline can put another colour into the
    // shape.
    shape->Brush().Color = tk::clRed;
    shape->Pen().Color = tk::clRed;
    auto* speed = Add<tk::TSpeedButton>(form, "sbtGlifo", 100, 10, 30, 30);
    // Two looks side by side, green enabled and blue disabled, on a white
    // (transparent) background.
    speed->SetGlyph(tk::TBitmap::FromPattern({"GGBB", "GGBB", "WWWW"}, "GBW", {tk::clLime, tk::clBlue, tk::clWhite}));
    // The bitmap is 4 wide and 3 high, so two glyphs are 2 by 3 each: the left one green, the
    // right one blue, both with a white bottom row.
    speed->SetNumGlyphs(2);
    speed->SetEnabled(false);
    ShowNow(*form);

    const QImage shot = platform->View().Grab(*form);
    // The middle of the shape, which runs from 10 to 50 both ways.
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(Qt::red));
    auto* button = WidgetOf<QToolButton>(*speed);
    // Asked for at the glyph's own size, so that no scaling blurs the pixels. Pixel (0, 0) must
    // come from the blue half, and (0, 2) from the white row, which has to be fully transparent.
    const QImage glyph = button->icon().pixmap(QSize(2, 3), QIcon::Disabled).toImage();
    EXPECT_EQ(glyph.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(glyph.pixelColor(0, 2).alpha(), 0);

    // The screen is never blank: background, shape and button differ.
    std::set<QRgb> colours;
    // Collects the distinct colours of the whole picture; a blank one would give just 1.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GE(colours.size(), 2u);
}

}  // namespace
