// Layout, combo box, page control, splitter, speed button and repainting.
#include "Fixture.h"

namespace {

// Gives each test a form with a client area of 705 by 439, the numbers from which the expected
// rectangles below are worked out.
class ControlsTest : public ToolkitTest {
protected:
    void SetUp() override {
        // Must come first: it installs the platform and sets the pointer the tests use, before any
        // form is created.
        ToolkitTest::SetUp();
        form = NewForm("frmControls");
        form->SetClientWidth(705);
        form->SetClientHeight(439);
    }
    tk::TForm* form = nullptr;
};

TEST_F(ControlsTest, AlignedChildrenShareTheClientArea) {
    // The receipt screen's frame: tool bar, header, page, navigator at the bottom.
    auto* menu = Add<tk::TPanel>(form, "panMenu");
    menu->SetHeight(30);
    menu->SetAlign(tk::alTop);
    auto* header = Add<tk::TPanel>(form, "panEntrega");
    header->SetHeight(61);
    // Puts the header below panMenu before it is aligned, so it is stacked second among the
    // top-aligned controls.
    header->SetTop(100);
    header->SetAlign(tk::alTop);
    auto* nav = Add<tk::TPanel>(form, "panNavigator");
    nav->SetHeight(25);
    nav->SetAlign(tk::alBottom);
    auto* side = Add<tk::TPanel>(form, "panSide");
    side->SetWidth(50);
    side->SetAlign(tk::alRight);
    auto* page = Add<tk::TPageControl>(form, "pgcPadrao");
    page->SetAlign(tk::alClient);

    // Top and bottom controls take the full width first: 30 + 61 = 91 from above, and 439 - 25 =
    // 414 from below. The side panel gets the height between, 414 - 91 = 323, at 705 - 50 = 655.
    // The client-aligned page takes what remains, 655 by 323.
    EXPECT_EQ(menu->BoundsRect(), tk::Bounds(0, 0, 705, 30));
    EXPECT_EQ(header->BoundsRect(), tk::Bounds(0, 30, 705, 61));
    EXPECT_EQ(nav->BoundsRect(), tk::Bounds(0, 414, 705, 25));
    EXPECT_EQ(side->BoundsRect(), tk::Bounds(655, 91, 50, 323));
    EXPECT_EQ(page->BoundsRect(), tk::Bounds(0, 91, 655, 323));

    // Hiding an aligned control gives its space to the others; resizing the form re-lays out.
    header->SetVisible(false);
    // Without the header the page starts at 30 and is 414 - 30 = 384 high.
    EXPECT_EQ(page->BoundsRect(), tk::Bounds(0, 30, 655, 384));
    form->SetClientHeight(500);
    // The navigator follows the new bottom edge: 500 - 25 = 475.
    EXPECT_EQ(nav->Top(), 475);
}

TEST_F(ControlsTest, PanelBevelsAndGroupBoxCaptionShrinkTheClientArea) {
    auto* panel = Add<tk::TPanel>(form, "panDescricao");
    panel->SetBounds(0, 0, 200, 25);
    panel->SetBevelOuter(tk::bvLowered);
    panel->SetBorderWidth(2);
    auto* inner = Add<tk::TPanel>(panel, "panInner");
    inner->SetAlign(tk::alClient);
    // One pixel of bevel plus two of border is 3 on each side, so 200 by 25 leaves 3..197 and
    // 3..22. TRect takes right and bottom edges here, whereas Bounds takes a width and a height.
    EXPECT_EQ(inner->BoundsRect(), tk::TRect({3, 3, 197, 22}));

    auto* box = Add<tk::TGroupBox>(form, "grbDadosProd");
    box->SetBounds(0, 0, 200, 100);
    auto* grid = Add<tk::TPanel>(box, "dbgEntregaAF");
    grid->SetAlign(tk::alClient);
    // The caption takes its room at the top only; the left side loses just the 2 pixels of the
    // frame.
    EXPECT_GT(grid->Top(), 10);
    EXPECT_EQ(grid->Left(), 2);
}

TEST_F(ControlsTest, SplitterResizesTheControlBeforeIt) {
    auto* grid = Add<tk::TPanel>(form, "dbgPadrao");
    grid->SetHeight(150);
    grid->SetAlign(tk::alTop);
    auto* split = Add<tk::TSplitter>(form, "splDivisao");
    split->SetAlign(tk::alTop);
    split->SetHeight(3);
    // Places the splitter below the grid, so that the grid is the control before it and the one it
    // resizes.
    split->SetTop(200);
    auto* box = Add<tk::TGroupBox>(form, "grbDadosProd");
    box->SetAlign(tk::alClient);
    int moved = 0;
    split->OnMoved = [&](tk::TObject*) { ++moved; };
    form->Show();
    EXPECT_EQ(split->Top(), 150);
    EXPECT_EQ(box->Top(), 153);
    // The grid grows from 150 to 190, and the box starts below the 3-pixel splitter at 193.
    tk::DragSplitter(*split, 40);
    EXPECT_EQ(grid->Height(), 190);
    EXPECT_EQ(box->Top(), 193);
    // 190 - 500 would be negative, so the height stops at MinSize. The shortened drag still fires
    // OnMoved, which makes two.
    tk::DragSplitter(*split, -500);
    EXPECT_EQ(grid->Height(), split->MinSize());
    EXPECT_EQ(moved, 2);
}

TEST_F(ControlsTest, DropDownListComboChoosesItems) {
    auto* combo = Add<tk::TComboBox>(form, "cbbSituacao");
    combo->SetStyle(tk::csDropDownList);
    combo->SetItems({"Baixa Parcial", "Em Aberto"});
    int changes = 0;
    combo->OnChange = [&](tk::TObject*) { ++changes; };
    // Filling the list chooses nothing: -1 stands for no choice and goes with an empty text.
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
    form->Show();
    // Chosen as a user would, so OnChange fires, unlike the SetItemIndex call below.
    tk::SelectComboItem(*combo, 1);
    EXPECT_EQ(combo->Text(), "Em Aberto");
    EXPECT_EQ(changes, 1);
    // Setting from code fires nothing.
    combo->SetItemIndex(0);
    EXPECT_EQ(combo->Text(), "Baixa Parcial");
    EXPECT_EQ(changes, 1);
    // Typing a letter chooses the next item starting with it; the arrows move.
    tk::TypeText("e");
    EXPECT_EQ(combo->ItemIndex(), 1);
    tk::PressKey(tk::VK_UP);
    EXPECT_EQ(combo->ItemIndex(), 0);
    // In this style the text can only be one of the items. A match ignores case and selects the
    // item; text that matches none clears the choice.
    combo->SetText("em aberto");
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->SetText("nenhum");
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
    // A screen handler that clears the choice on Backspace.
    combo->OnKeyDown = [combo](tk::TObject*, int& key, tk::TShiftState) {
        // Bound to the control itself, so the key has to reach the focused combo for the choice to
        // be cleared.
        if (key == tk::VK_BACK || key == tk::VK_DELETE) combo->SetItemIndex(-1);
    };
    combo->SetItemIndex(1);
    tk::PressKey(tk::VK_BACK);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
}

TEST_F(ControlsTest, PageControlShowsOnlyTheActivePage) {
    auto* pages = Add<tk::TPageControl>(form, "pgcPadrao");
    auto* first = form->Create<tk::TTabSheet>("tshPadrao");
    first->SetPageControl(pages);
    auto* second = form->Create<tk::TTabSheet>("tshOutra");
    second->SetPageControl(pages);
    auto* onFirst = Add<tk::TEdit>(first, "edtFirst");
    auto* onSecond = Add<tk::TEdit>(second, "edtSecond");
    form->SetActiveControl(onFirst);
    form->Show();
    EXPECT_EQ(pages->PageCount(), 2u);
    EXPECT_EQ(pages->ActivePage(), first);
    // A control on a page that is not showing cannot take the focus, and so Tab must not land on
    // it either.
    EXPECT_FALSE(onSecond->CanFocus());
    tk::PressKey(tk::VK_TAB);
    EXPECT_NE(form->ActiveControl(), onSecond);

    bool allow = false;
    // Reads allow by reference at each attempt, so the test turns the veto on and off through that
    // variable.
    pages->OnChanging = [&](tk::TObject*, bool& ok) { ok = allow; };
    // True although the change is vetoed: the result does not tell whether the page changed, which
    // is why ActivePage is checked next.
    EXPECT_TRUE(tk::SelectPage(*pages, *second));
    EXPECT_EQ(pages->ActivePage(), first);
    allow = true;
    tk::SelectPage(*pages, *second);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    EXPECT_TRUE(onSecond->CanFocus());
    EXPECT_FALSE(onFirst->CanFocus());
    // Destroying the active page makes a remaining one active, so the control is not left pointing
    // at a dead page.
    second->Free();
    EXPECT_EQ(pages->ActivePage(), first);
}

TEST_F(ControlsTest, SpeedButtonShowsItsEnabledAndDisabledLooks) {
    // One bitmap with the two looks side by side, as the consistency button has.
    const tk::TBitmap glyph =
        tk::TBitmap::FromPattern({"oBBoggo", "oBBoggo"}, "oBg", {tk::clOlive, tk::clBlue, tk::clGray});
    auto* button = Add<tk::TSpeedButton>(form, "sbtConsisteEntr");
    button->SetFlat(true);
    button->SetHint("Consistir Entrega");
    button->SetGlyph(tk::TBitmap::FromPattern({"BBgg", "BBgg"}, "Bg", {tk::clBlue, tk::clGray}));
    // The 4-pixel bitmap is now split into two looks of 2 pixels each, the enabled one on the left
    // and the disabled one on the right.
    button->SetNumGlyphs(2);
    EXPECT_EQ(button->CurrentGlyph().Pixel(0, 0), tk::clBlue);
    button->SetEnabled(false);
    EXPECT_EQ(button->CurrentGlyph().Pixel(0, 0), tk::clGray);
    EXPECT_EQ(button->CurrentGlyph().Width(), 2);

    // With one look only, the disabled look is a greyed copy keeping transparency.
    button->SetGlyph(glyph.Section(tk::Bounds(0, 0, 4, 2)));
    // The button is still disabled from above, so with a single look CurrentGlyph has to build the
    // grey version.
    button->SetNumGlyphs(1);
    const tk::TBitmap grey = button->CurrentGlyph();
    EXPECT_EQ(grey.Pixel(1, 0), tk::ColorToRGB(tk::clBtnShadow));
    // The bottom-left pixel gives the bitmap its transparent colour, here olive. It must stay
    // unchanged in the grey copy, or the background would be painted as part of the picture.
    EXPECT_EQ(grey.Pixel(0, 1), tk::clOlive);

    int clicks = 0;
    button->OnClick = [&](tk::TObject*) { ++clicks; };
    form->Show();
    // Click reports that a disabled button did not take it, and OnClick does not run; the final
    // count of 1 covers both attempts.
    EXPECT_FALSE(tk::Click(*button));
    button->SetEnabled(true);
    EXPECT_TRUE(tk::Click(*button));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, SpeedButtonClickLeavesTheFocusAlone) {
    auto* edit = Add<tk::TEdit>(form, "edtQuant");
    auto* button = Add<tk::TSpeedButton>(form, "sbtConfirmar");
    int exits = 0;
    edit->OnExit = [&](tk::TObject*) { ++exits; };
    form->SetActiveControl(edit);
    form->Show();
    tk::Click(*button);
    // Code behind such a button therefore runs before the edit's exit check has seen the typed
    // value.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(form->ActiveControl(), edit);
}

TEST_F(ControlsTest, RepaintGoesThroughThePlatformUnlessSuspended) {
    auto* panel = Add<tk::TPanel>(form, "panel");
    panel->Repaint();
    panel->BeginUpdate();
    panel->Repaint();
    panel->Repaint();
    panel->EndUpdate();
    // The first Repaint counts at once. The two between BeginUpdate and EndUpdate are held back
    // and become a single one when the update ends.
    EXPECT_EQ(platform->RepaintCount(*panel), 2);
}

TEST_F(ControlsTest, LabelSizesToItsCaption) {
    auto* label = Add<tk::TLabel>(form, "lblFilial");
    label->Font().SetBold(true);
    label->SetCaption("&Filial");
    EXPECT_EQ(label->DisplayText(), "Filial");
    // The ampersand marks the hotkey and is not shown, so six characters are measured, in the
    // label's own bold font.
    EXPECT_EQ(label->Width(), 6 * tk::HeadlessCharWidth(label->Font()));
    EXPECT_EQ(tk::HotkeyOf(label->Caption()), 'F');
}

}  // namespace
