/*
 * Implements the visual tree, which is separate from ownership: a parent keeps plain pointers to
 * its children, and each child points back. Setters store the new value, let the parent realign
 * where docking is affected, and report to the platform through Changed. Before a control is
 * detached, hidden or disabled, its form is told through ControlLeaving. The focus and tab order
 * functions walk the same tree, upwards to find the form and downwards to list the candidates.
 */
#include "tk/Controls.h"

#include "base/ScopeExit.h"

#include <algorithm>

#include "tk/Exceptions.h"
#include "tk/Forms.h"

namespace tk {

// ---- TControl -------------------------------------------------------------------

TControl::TControl() = default;

// The form is told first because ParentForm climbs through parent_, which is cleared just after.
// The old parent realigns only once the control is out of its list, so the siblings can take over
// the space.
TControl::~TControl() {
    BeginDestroy();
    if (parent_) {
        if (TForm* form = ParentForm()) form->ControlLeaving(this);
        TWinControl* old = parent_;
        old->RemoveControl(this);
        parent_ = nullptr;
        old->Realign();
    }
    if (Platform* p = tk::CurrentPlatform()) p->ControlDestroyed(*this);
}

// The search starts at the control itself, so a form returns itself. That is why callers also test
// form != this.
TForm* TControl::ParentForm() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (auto* form = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(form);
    return nullptr;
}

// Leaves the old parent completely before joining the new one; null only detaches. The cycle test
// runs before anything changes, and since ContainsControl counts the control itself, it also
// refuses making a control its own parent.
void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent) {
        if (auto* self = dynamic_cast<TWinControl*>(this); self && self->ContainsControl(parent))
            throw EInvalidOperation("Um controle não pode conter a si mesmo.");
    }
    if (parent_) {
        if (TForm* form = ParentForm()) form->ControlLeaving(this);
        TWinControl* old = parent_;
        old->RemoveControl(this);
        parent_ = nullptr;
        old->Realign();
        old->Changed(TChange::Children);
    }
    if (parent) {
        parent_ = parent;
        parent->InsertControl(this);
        parent->Realign();
        parent->Changed(TChange::Children);
    }
}

// Each link up to and including the form must be visible. A chain that ends without a form counts
// as not showing.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_) {
        if (!c->visible_) return false;
        if (dynamic_cast<const TForm*>(c)) return true;
    }
    return false;
}

bool TControl::EnabledInChain() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible) {
        if (TForm* form = ParentForm(); form && form != this) form->ControlLeaving(this);
    }
    // Realign skips invisible children, so hiding a docked control gives its strip back to the
    // others and showing it claims the strip again.
    if (parent_ && align_ != alNone) parent_->Realign();
    Changed(TChange::Visible);
}

void TControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        if (TForm* form = ParentForm(); form && form != this) form->ControlLeaving(this);
    }
    Changed(TChange::Enabled);
}

void TControl::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Changed(TChange::Text);
    TextChanged();
}

// Negative sizes become 0 before the comparison, so asking for -5 on a control of width 0 changes
// nothing.
void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // Moving a docked control from outside makes the parent lay out again, which may put it
    // straight back. Bounds set by the parent's own Realign skip this.
    if (parent_ && align_ != alNone && !parent_->aligning_) parent_->Realign();
    Changed(TChange::Bounds);
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    align_ = align;
    if (parent_) parent_->Realign();
}

void TControl::SetColor(TColor color) {
    if (color == color_) return;
    color_ = color;
    Changed(TChange::Appearance);
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    Changed(TChange::Appearance);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::Repaint() {
    if (Destroying() || updateLock_ > 0) return;
    if (Platform* p = tk::CurrentPlatform()) p->Repaint(*this);
}

// Updates nest: just the call that brings the counter back to 0 repaints, and a surplus call is
// ignored.
void TControl::EndUpdate() {
    if (updateLock_ == 0) return;
    if (--updateLock_ == 0) Repaint();
}

void TControl::Changed(TChange what) {
    if (Destroying()) return;
    if (Platform* p = tk::CurrentPlatform()) p->Changed(*this, what);
}

TCanvas& TControl::Canvas() {
    if (paintCanvas_) return *paintCanvas_;
    return GetPlatform().CanvasFor(*this);
}

// For the duration of Paint, Canvas() returns the canvas given here instead of the platform's. The
// previous one is put back afterwards, so nested calls work.
void TControl::PaintTo(TCanvas& canvas) {
    TCanvas* previous = paintCanvas_;
    paintCanvas_ = &canvas;
    const base::ScopeExit restore([this, previous] { paintCanvas_ = previous; });
    Paint(canvas);
}

// ---- TWinControl ---------------------------------------------------------------------

TWinControl::TWinControl() = default;

// Clears the children's parent_ directly rather than through SetParent, which would realign and
// edit controls_ during the loop. Leaving this control's own parent is left to ~TControl.
TWinControl::~TWinControl() {
    BeginDestroy();
    if (TForm* form = ParentForm(); form && form != this) form->ControlLeaving(this);
    // Children outlive their container only as orphans.
    for (TControl* child : controls_) child->parent_ = nullptr;
    controls_.clear();
}

bool TWinControl::ContainsControl(const TControl* control) const {
    for (const TControl* c = control; c; c = c->Parent())
        if (c == this) return true;
    return false;
}

void TWinControl::InsertControl(TControl* control) {
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        // Counted before the insertion, so the newcomer goes last: beside two windowed controls
        // and one that is not, it gets 2.
        win->tabOrder_ = static_cast<int>(std::count_if(
            controls_.begin(), controls_.end(), [](TControl* c) { return dynamic_cast<TWinControl*>(c) != nullptr; }));
    }
    controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

// For the form only Enabled is tested, not Visible, so a control can qualify before its form is
// shown.
bool TWinControl::CanFocus() const {
    for (const TControl* c = this; c; c = c->Parent()) {
        if (auto* form = dynamic_cast<const TForm*>(c)) return form->Enabled();
        if (!c->Visible() || !c->Enabled()) return false;
    }
    return false;
}

// A form keeps its active control while another form is in front, so the active form has to match
// too.
bool TWinControl::Focused() const {
    TForm* form = ParentForm();
    return form && form->ActiveControl() == this && Screen().ActiveForm() == form;
}

void TWinControl::SetFocus() {
    TForm* form = ParentForm();
    if (!form) throw EInvalidOperation("O controle '" + Name() + "' não está em um formulário.");
    if (!CanFocus())
        throw EInvalidOperation("Não é possível focar o controle '" + Name() +
                                "': ele está desabilitado ou invisível.");
    form->FocusControl(this);
}

// Lists depth first: a container comes right before its own children. Panels A (0) and B (1), with
// an edit in A, give A, edit, B. Equal tab orders keep their insertion order.
void TWinControl::AddTabOrder(std::vector<TWinControl*>& list) const {
    std::vector<TWinControl*> children;
    for (TControl* c : controls_)
        if (auto* win = dynamic_cast<TWinControl*>(c)) children.push_back(win);
    std::stable_sort(children.begin(), children.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (TWinControl* child : children) {
        list.push_back(child);
        child->AddTabOrder(list);
    }
}

std::vector<TWinControl*> TWinControl::TabOrderList() const {
    std::vector<TWinControl*> list;
    AddTabOrder(list);
    return list;
}

TWinControl* TWinControl::FindNextControl(const TWinControl* current, bool forward, bool checkTabStop) const {
    const std::vector<TWinControl*> list = TabOrderList();
    const int n = static_cast<int>(list.size());
    if (n == 0) return nullptr;
    const auto it = std::find(list.begin(), list.end(), current);
    // An unknown current starts just outside the list, so the first step lands on index 0 going
    // forward or on n - 1 going back.
    int index = it == list.end() ? (forward ? -1 : n) : static_cast<int>(it - list.begin());
    for (int step = 0; step < n; ++step) {
        index = forward ? (index + 1) % n : (index - 1 + n) % n;
        TWinControl* c = list[index];
        // The n steps wrap around and can come back to the start; skipping it gives null when no
        // other control qualifies.
        if (c == current) continue;
        if (c->CanFocus() && (!checkTabStop || (c->TabStop() && !c->PassesFocusOn()))) return c;
    }
    return nullptr;
}

// Docks the visible children in the order top, bottom, left, right, client, each taking a strip
// off r. In a plain 200 by 100 area, a top control of height 20 gets the full width, a left one of
// width 50 gets 50 by 80 below it, and the client control gets 150 by 80 at (50, 20). The
// aligning_ flag stops the children's SetBounds from starting another pass.
void TWinControl::Realign() {
    if (aligning_ || Destroying()) return;
    aligning_ = true;
    const base::ScopeExit done([this] { aligning_ = false; });

    TRect r = ClientRect();
    AdjustClientRect(r);
    auto take = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->Visible() && c->Align() == align) list.push_back(c);
        // Sorting by current position keeps the order seen on screen. Bottom and right compare the
        // far edges, because those strips fill from the outside in.
        std::stable_sort(list.begin(), list.end(), [align](const TControl* a, const TControl* b) {
            switch (align) {
                case alTop: return a->Top() < b->Top();
                case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft: return a->Left() < b->Left();
                case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
                default: return false;
            }
        });
        return list;
    };
    for (TControl* c : take(alTop)) {
        c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
        // The height is read back after SetBounds, in case an override settled on a different one.
        r.Top += c->Height();
    }
    for (TControl* c : take(alBottom)) {
        c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
        r.Bottom -= c->Height();
    }
    for (TControl* c : take(alLeft)) {
        c->SetBounds(r.Left, r.Top, c->Width(), std::max(0, r.Height()));
        r.Left += c->Width();
    }
    for (TControl* c : take(alRight)) {
        c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), std::max(0, r.Height()));
        r.Right -= c->Width();
    }
    for (TControl* c : take(alClient)) c->SetBounds(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    const int oldW = Width(), oldH = Height();
    TControl::SetBounds(left, top, width, height);
    // A plain move leaves the client area the same size, so the children need no new layout.
    if (Width() != oldW || Height() != oldH) Realign();
}

// Key is passed by reference so that a handler can set it to 0; overrides such as
// TFocusStop::KeyDown test it after this call.
void TWinControl::KeyDown(int& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(int& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

// ---- TCustomControl ------------------------------------------------------------------

void TCustomControl::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
}

}  // namespace tk
