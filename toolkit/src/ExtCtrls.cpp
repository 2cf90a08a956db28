/*
 * Implements page controls, a splitter, simple drawing controls and a speed button on top of the
 * base control classes. A TTabSheet is tied to its TPageControl twice, as a visual child and as an
 * entry in pages_, and the two classes update both links together while switching pages by
 * visibility. TSplitter finds the neighbour docked on its side and changes that control's size.
 * TSpeedButton is a graphic control, so to be a tab stop it creates a TFocusStop, which takes the
 * focus, mirrors the button's place and state, and turns keys into clicks.
 */
#include "tk/ExtCtrls.h"

#include <algorithm>

#include "tk/Forms.h"

namespace tk {

// ---- TScrollBox -----------------------------------------------------------------------

TScrollBox::TScrollBox() { SetBounds(0, 0, 185, 41); }

// ---- TTabSheet / TPageControl ---------------------------------------------------------------

TTabSheet::TTabSheet() { SetAlign(alClient); }

// Leaves the page list while the sheet is still whole; the base destructors then detach it from
// its parent. If the page control died first, it has already cleared pageControl_.
TTabSheet::~TTabSheet() {
    BeginDestroy();
    if (pageControl_) pageControl_->RemovePage(this);
    pageControl_ = nullptr;
}

void TTabSheet::SetPageControl(TPageControl* control) { SetParent(control); }

// Leaves the old page list, changes parent, and only then joins the new list, so AddPage works on
// a sheet that is already a child. Under a parent that is not a TPageControl, or under null, the
// sheet belongs to no page list.
void TTabSheet::SetParent(TWinControl* parent) {
    auto* pc = dynamic_cast<TPageControl*>(parent);
    if (pc != pageControl_) {
        if (pageControl_) pageControl_->RemovePage(this);
        pageControl_ = nullptr;
    }
    TWinControl::SetParent(parent);
    if (pc && pageControl_ != pc) {
        pageControl_ = pc;
        pc->AddPage(this);
    }
}

// Gives -1 for a sheet without a page control.
int TTabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    const auto& pages = pageControl_->pages_;
    const auto it = std::find(pages.begin(), pages.end(), this);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

// Changes only the tab; the active page stays active even if its tab is hidden.
void TTabSheet::SetTabVisible(bool on) {
    tabVisible_ = on;
    Changed(TChange::State);
}

TPageControl::TPageControl() {
    SetBounds(0, 0, 289, 193);
    SetTabStop(true);
}

// Clears the back pointers, so sheets destroyed later do not call RemovePage on a page control
// that is gone.
TPageControl::~TPageControl() {
    BeginDestroy();
    for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
    pages_.clear();
    activePage_ = nullptr;
}

// The first page becomes active and later ones come in hidden, so adding a page never switches
// away from the current one. The qualified SetVisible calls bypass virtual dispatch.
void TPageControl::AddPage(TTabSheet* page) {
    pages_.push_back(page);
    if (!activePage_) {
        activePage_ = page;
        page->TControl::SetVisible(true);
    } else {
        page->TControl::SetVisible(false);
    }
    Changed(TChange::Children);
}

// The page is erased first, so front() is one that stays: with A, B, C and B active, removing B
// activates A. activePage_ is cleared before SetActivePage, which therefore does not touch the
// leaving page.
void TPageControl::RemovePage(TTabSheet* page) {
    pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
    if (activePage_ == page) {
        activePage_ = nullptr;
        if (!pages_.empty() && !Destroying()) SetActivePage(pages_.front());
    }
    if (!Destroying()) Changed(TChange::Children);
}

// Ignores a page that belongs to another page control; null is allowed and leaves no page shown.
// Raises no OnChanging or OnChange.
void TPageControl::SetActivePage(TTabSheet* page) {
    if (page == activePage_) return;
    if (page && page->pageControl_ != this) return;
    TTabSheet* old = activePage_;
    activePage_ = page;
    if (old) old->TControl::SetVisible(false);
    if (page) page->TControl::SetVisible(true);
    Changed(TChange::State);
}

int TPageControl::ActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }

// An index out of range, such as -1, deselects the current page.
void TPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) SetActivePage(nullptr);
    else SetActivePage(pages_[index]);
}

// The route for a user's choice: OnChanging can refuse it by clearing allow, and then the old page
// stays and the result is false. Picking the page that is already active returns true without
// events.
bool TPageControl::SelectByUser(TTabSheet* page) {
    if (page == activePage_) return true;
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    if (!allow) return false;
    const auto alive = Alive();
    SetActivePage(page);
    if (OnChange && !alive.expired()) OnChange(this);
    return true;
}

// Realign docks the sheets into this rectangle. A client area of 289 by 193 first loses 24 at the
// top and then 4 on each side, which leaves 281 by 161 at (4, 28).
void TPageControl::AdjustClientRect(TRect& rect) const {
    rect.Top += 24;
    rect = rect.Inflated(-4, -4);
}

// ---- TSplitter ----------------------------------------------------------------------------------

TSplitter::TSplitter() {
    SetBounds(0, 0, 3, 100);
    SetAlign(alLeft);
    SetCursor(crHSplit);
}

// Looks for the nearest visible sibling with the same alignment lying wholly between the splitter
// and the docked edge. For alLeft with panels at 0 to 100 and 100 to 150 and the splitter at 150,
// the second wins because its Left is greater. Null if there is none.
TControl* TSplitter::ResizedControl() const {
    if (!Parent()) return nullptr;
    TControl* best = nullptr;
    for (TControl* c : Parent()->ControlList()) {
        if (c == this || !c->Visible() || c->Align() != Align()) continue;
        switch (Align()) {
            case alTop:
                if (c->Top() + c->Height() <= Top() && (!best || c->Top() > best->Top())) best = c;
                break;
            case alBottom:
                if (c->Top() >= Top() + Height() && (!best || c->Top() < best->Top())) best = c;
                break;
            case alLeft:
                if (c->Left() + c->Width() <= Left() && (!best || c->Left() > best->Left())) best = c;
                break;
            case alRight:
                if (c->Left() >= Left() + Width() && (!best || c->Left() < best->Left())) best = c;
                break;
            default: break;
        }
    }
    return best;
}

// A positive delta means right or down, so it grows top and left neighbours but shrinks bottom and
// right ones: an alRight neighbour of width 120 moved by 30 becomes 90. Sizes stop at minSize_,
// and OnMoved fires even when that limit leaves the size unchanged.
void TSplitter::MoveBy(int delta) {
    TControl* c = ResizedControl();
    if (!c || delta == 0) return;
    switch (Align()) {
        case alTop: c->SetHeight(std::max(minSize_, c->Height() + delta)); break;
        case alBottom: c->SetHeight(std::max(minSize_, c->Height() - delta)); break;
        case alLeft: c->SetWidth(std::max(minSize_, c->Width() + delta)); break;
        case alRight: c->SetWidth(std::max(minSize_, c->Width() - delta)); break;
        default: return;
    }
    if (OnMoved) OnMoved(this);
}

void TSplitter::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
}

// ---- TShape / TBevel -----------------------------------------------------------------------------

TShape::TShape() { SetBounds(0, 0, 65, 65); }

void TShape::Paint(TCanvas& canvas) {
    canvas.Brush = brush_;
    canvas.Pen = pen_;
    TRect r = ClientRect();
    if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
        // Square kinds use the shorter side and are centred: in 65 by 41 the side is 41 and the
        // left offset 12.
        const int side = std::min(r.Width(), r.Height());
        r = Bounds((r.Width() - side) / 2, (r.Height() - side) / 2, side, side);
    }
    if (shape_ == stEllipse || shape_ == stCircle) canvas.Ellipse(r);
    else canvas.Rectangle(r);
}

TBevel::TBevel() { SetBounds(0, 0, 50, 50); }

void TBevel::Paint(TCanvas& canvas) {
    // The two names fit the lowered style; for a raised bevel the colours swap, which reverses the
    // apparent light.
    const TColor dark = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor light = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    const int w = Width(), h = Height();
    auto line = [&](TColor color, int x0, int y0, int x1, int y1) {
        canvas.Pen.Color = color;
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
    };
    switch (shape_) {
        case bsBox:
        case bsFrame:
            line(dark, 0, 0, w, 0);
            line(dark, 0, 0, 0, h);
            line(light, 0, h - 1, w, h - 1);
            line(light, w - 1, 0, w - 1, h);
            break;
        case bsTopLine:
            line(dark, 0, 0, w, 0);
            line(light, 0, 1, w, 1);
            break;
        case bsBottomLine:
            // Two adjacent rows make the groove, here the last two: 48 and 49 for a height of 50.
            line(dark, 0, h - 2, w, h - 2);
            line(light, 0, h - 1, w, h - 1);
            break;
        case bsLeftLine:
            line(dark, 0, 0, 0, h);
            line(light, 1, 0, 1, h);
            break;
        case bsRightLine:
            line(dark, w - 2, 0, w - 2, h);
            line(light, w - 1, 0, w - 1, h);
            break;
        case bsSpacer: break;
    }
}

// ---- TImage ---------------------------------------------------------------------------------------

TImage::TImage() { SetBounds(0, 0, 105, 105); }

void TImage::SetPicture(const TBitmap& bitmap) {
    picture_ = bitmap;
    // An empty bitmap keeps the current size, so clearing the picture does not collapse the
    // control.
    if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
    Changed(TChange::Appearance);
}

// Switching it off keeps whatever size the control has at that moment.
void TImage::SetAutoSize(bool on) {
    autoSize_ = on;
    if (on && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

void TImage::Paint(TCanvas& canvas) {
    if (picture_.Empty()) return;
    if (stretch_) {
        canvas.StretchDraw(ClientRect(), picture_);
        return;
    }
    int x = 0, y = 0;
    if (center_) {
        // A picture larger than the control gets a negative offset and is cut equally on both
        // sides: 140 in a width of 100 starts at -20. Stretching takes priority over centring.
        x = (Width() - picture_.Width()) / 2;
        y = (Height() - picture_.Height()) / 2;
    }
    canvas.Draw(x, y, picture_);
}

// ---- TSpeedButton -----------------------------------------------------------------------------------

bool TFocusStop::WantsKey(int key, TShiftState shift) const {
    // Enter presses this button, not the form's default one.
    return key == VK_RETURN && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
}

// The base runs first, so a handler that clears Key prevents the click. Key is cleared before
// Click, so the press already counts as handled while the click handlers run.
void TFocusStop::KeyDown(int& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if ((Key == VK_SPACE || Key == VK_RETURN) && !Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt)) {
        Key = 0;
        button_.Click();
    }
}

TSpeedButton::TSpeedButton() { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetTabStop(bool on) {
    if (on == TabStop()) return;
    if (!on) {
        TFocusStop* stop = stop_;
        // Cleared before Free, so nothing that runs during the removal can reach the dying helper
        // through the button.
        stop_ = nullptr;
        stop->Free();
        return;
    }
    // Owned by the button under its own name: the focus reads as the button's.
    stop_ = Create<TFocusStop>(Name(), *this);
    // The helper takes over bounds, visibility and enabled state before it gets a parent, so it
    // enters the parent's list already in place. Later changes reach it through the button's own
    // setters.
    stop_->SetBounds(Left(), Top(), Width(), Height());
    stop_->SetVisible(Visible());
    stop_->SetEnabled(Enabled());
    stop_->SetParent(Parent());
}

// The order lives in the helper; without one the answer is -1 and SetTabOrder has no effect.
int TSpeedButton::TabOrder() const { return stop_ ? stop_->TabOrder() : -1; }

void TSpeedButton::SetTabOrder(int order) {
    if (stop_) stop_->SetTabOrder(order);
}

void TSpeedButton::SetParent(TWinControl* parent) {
    TGraphicControl::SetParent(parent);
    if (stop_) stop_->SetParent(parent);
}

void TSpeedButton::SetVisible(bool visible) {
    TGraphicControl::SetVisible(visible);
    if (stop_) stop_->SetVisible(visible);
}

void TSpeedButton::SetEnabled(bool enabled) {
    TGraphicControl::SetEnabled(enabled);
    if (stop_) stop_->SetEnabled(enabled);
}

void TSpeedButton::SetBounds(int left, int top, int width, int height) {
    TGraphicControl::SetBounds(left, top, width, height);
    if (stop_) stop_->SetBounds(left, top, width, height);
}

void TSpeedButton::SetGlyph(const TBitmap& glyph) {
    glyph_ = glyph;
    Changed(TChange::Appearance);
}

void TSpeedButton::SetNumGlyphs(int n) {
    // Keeping the count at 1 or more also protects the division in CurrentGlyph.
    numGlyphs_ = std::clamp(n, 1, 4);
    Changed(TChange::Appearance);
}

// A button in group 0 cannot stay down. Pressing one releases the others of its group under the
// same parent; their down_ is written directly, which avoids another round of group handling.
void TSpeedButton::SetDown(bool down) {
    if (groupIndex_ == 0) down = false;
    if (down == down_) return;
    down_ = down;
    if (down && Parent()) {
        for (TControl* c : Parent()->ControlList()) {
            auto* other = dynamic_cast<TSpeedButton*>(c);
            if (other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
                other->down_ = false;
                other->Changed(TChange::State);
            }
        }
    }
    Changed(TChange::State);
}

// The glyph is a strip of equal images side by side: 0 normal, 1 disabled, 3 down. A strip of 64
// by 16 with four images gives w = 16, so the down image starts at x = 48. A disabled parent also
// selects the disabled look.
TBitmap TSpeedButton::CurrentGlyph() const {
    if (glyph_.Empty()) return {};
    const int w = glyph_.Width() / numGlyphs_;
    auto look = [&](int index) { return glyph_.Section(Bounds(index * w, 0, w, glyph_.Height())); };
    if (!EnabledInChain()) {
        if (numGlyphs_ >= 2) return look(1);
        // Without a disabled image, every pixel that is not the transparent colour turns
        // clBtnShadow, giving a flat silhouette of the normal one.
        TBitmap grey = look(0);
        const TColor key = glyph_.TransparentColor();
        for (int y = 0; y < grey.Height(); ++y)
            for (int x = 0; x < grey.Width(); ++x)
                if (grey.Pixel(x, y) != key) grey.SetPixel(x, y, clBtnShadow);
        return grey;
    }
    if (down_ && numGlyphs_ >= 4) return look(3);
    return look(0);
}

void TSpeedButton::Click() {
    // A button that is down comes up only if allowAllUp_ is set; otherwise it stays down. The
    // state changes before the click event, so handlers see the new one.
    if (groupIndex_ != 0) SetDown(down_ && allowAllUp_ ? false : true);
    TGraphicControl::Click();
}

void TSpeedButton::Paint(TCanvas& canvas) {
    if (!flat_) {
        canvas.Brush.Color = Color();
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(ClientRect());
    }
    TBitmap look = CurrentGlyph();
    if (!look.Empty()) {
        // Lets the background filled above show through around the glyph. The caption is drawn
        // only when there is no glyph.
        look.SetTransparent(true);
        canvas.Draw((Width() - look.Width()) / 2, (Height() - look.Height()) / 2, look);
    } else if (!Caption().empty()) {
        canvas.Font = Font();
        canvas.Brush.Style = bsClear;
        const std::string text = StripHotkey(Caption());
        canvas.TextRect(ClientRect(), (Width() - canvas.TextWidth(text)) / 2, (Height() - canvas.TextHeight(text)) / 2,
                        text);
    }
}

// With at most one visible tab there is nothing to switch between, so FindNextControl skips the
// page control when it checks tab stops.
bool TPageControl::PassesFocusOn() const {
    return std::count_if(pages_.begin(), pages_.end(), [](const TTabSheet* p) { return p->TabVisible(); }) <= 1;
}

}  // namespace tk
