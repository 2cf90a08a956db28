// TControl, TWinControl and the two bases for concrete controls.
//
// Properties are getter / setter member functions (Visible(), SetVisible());
// events are public std::function members (OnClick, OnEnter, OnExit ...).
#pragma once

#include <string>
#include <vector>

#include "tk/Component.h"
#include "tk/Graphics.h"
#include "tk/Platform.h"
#include "tk/Types.h"

namespace tk {

class TForm;
class TWinControl;

class TControl : public TComponent {
public:
    TControl();
    ~TControl() override;
    std::string_view ClassName() const override { return "TControl"; }

    // Visual containment; separate from the owner.
    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);
    // The nearest form up the parent chain (the form itself for a form).
    TForm* ParentForm() const;

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible up the parent chain, up to a visible form.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);
    // Enabled up the parent chain.
    bool EnabledInChain() const;

    // Caption and Text are one value.
    virtual std::string Text() const { return text_; }
    virtual void SetText(const std::string& text);
    std::string Caption() const { return Text(); }
    void SetCaption(const std::string& caption) { SetText(caption); }

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint) { hint_ = hint; }
    // The hint as shown (a control may add the key that works it).
    virtual std::string DisplayHint() const { return hint_; }
    // A key that clicks this control while `focused` has the focus (a search
    // button answers F2 in its field); checked before the field sees the key.
    virtual bool AnswersKey(const class TWinControl& /*focused*/, int /*key*/, TShiftState /*shift*/) const {
        return false;
    }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool on) { showHint_ = on; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    // Area for children, in the control's own coordinates.
    virtual TRect ClientRect() const { return {0, 0, width_, height_}; }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // The font; after changing fields of Font(), call Changed(TChange::Appearance)
    // or use SetFont.
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor) { cursor_ = cursor; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // Fires OnClick (override for the control's own click behaviour).
    virtual void Click();
    virtual void DblClick();

    // Asks the platform to repaint the control (no-op while repainting is
    // suspended with BeginUpdate).
    void Repaint();
    void Invalidate() { Repaint(); }
    void Refresh() { Repaint(); }
    void BeginUpdate() { ++updateLock_; }
    void EndUpdate();
    bool Updating() const { return updateLock_ > 0; }
    // Tells the platform that a property changed.
    void Changed(TChange what);

    // The canvas: the painting one during PaintTo, else the platform's.
    TCanvas& Canvas();
    // Paints the control (not its children) on canvas.
    void PaintTo(TCanvas& canvas);

protected:
    virtual void Paint(TCanvas&) {}
    // Called after the text changed through SetText.
    virtual void TextChanged() {}
    void SetTextValue(const std::string& text) { text_ = text; }
    const std::string& TextValue() const { return text_; }

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    bool visible_ = true;
    bool enabled_ = true;
    std::string text_;
    std::string hint_;
    bool showHint_ = false;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    TColor color_ = clBtnFace;
    TFont font_;
    TCursor cursor_ = crDefault;
    int updateLock_ = 0;
    TCanvas* paintCanvas_ = nullptr;
};

// A control that can hold the focus and contain other controls.
class TWinControl : public TControl {
public:
    TWinControl();
    ~TWinControl() override;
    std::string_view ClassName() const override { return "TWinControl"; }

    // Children in z-order (creation order unless moved).
    std::size_t ControlCount() const { return controls_.size(); }
    TControl* Controls(std::size_t index) const { return controls_.at(index); }
    const std::vector<TControl*>& ControlList() const { return controls_; }
    // True for this control and any control inside it.
    bool ContainsControl(const TControl* control) const;

    // Stored value; siblings are visited by ascending TabOrder, ties in
    // insertion order. A control joining a parent gets the next number.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool on) { tabStop_ = on; }

    // Visible and enabled up to the form (the form's own visibility does not
    // count, so a form can be given its focus before it is shown).
    virtual bool CanFocus() const;
    // Holds the focus of its form and the form is the active one.
    bool Focused() const;
    // Moves the focus of the form here (see TForm::FocusControl). Throws
    // EInvalidOperation when the control cannot take the focus.
    virtual void SetFocus();

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // Descendants, depth first, each container's children by tab order.
    std::vector<TWinControl*> TabOrderList() const;
    // Next (or previous) descendant that can take the focus after `current`,
    // wrapping around; nullptr when there is none.
    TWinControl* FindNextControl(const TWinControl* current, bool forward, bool checkTabStop) const;

    // Lays out the aligned children (alTop, alBottom, alLeft, alRight, alClient).
    void Realign();

    // ---- hooks called by the input routing (tk/Input.h) ----
    // Fires OnKeyDown; overrides call it first and act when Key is still set.
    virtual void KeyDown(int& Key, TShiftState Shift);
    virtual void KeyUp(int& Key, TShiftState Shift);
    // Fires OnKeyPress; overrides call it first and act when Key is still set.
    virtual void KeyPress(char& Key);
    // Text arriving as a whole: pasted text, or a typed non-ASCII character.
    virtual void InsertText(const std::string&) {}
    // A control that handles Tab, Enter, Escape or the arrows itself claims
    // them here; otherwise the form uses them for navigation and buttons.
    virtual bool WantsKey(int /*key*/, TShiftState) const { return false; }
    // Tab skips a control that only holds others (a page control with one
    // page): the focus goes on to its first control.
    virtual bool PassesFocusOn() const { return false; }
    // Whether a mouse click moves the focus here (default: TabStop).
    virtual bool FocusOnClick() const { return TabStop(); }
    // Focus arrival and departure: fire OnEnter / OnExit. A throw from DoExit
    // stops the focus move.
    virtual void DoEnter();
    virtual void DoExit();

    void SetBounds(int left, int top, int width, int height) override;

protected:
    // Shrinks the client rect for borders, bevels or a caption.
    virtual void AdjustClientRect(TRect&) const {}

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void AddTabOrder(std::vector<TWinControl*>& list) const;
    std::vector<TControl*> controls_;
    int tabOrder_ = 0;
    bool tabStop_ = false;
    bool aligning_ = false;
};

// A control without a window: never takes the focus (labels, shapes, speed buttons).
class TGraphicControl : public TControl {
public:
    std::string_view ClassName() const override { return "TGraphicControl"; }
};

// A window control that paints itself (panels, owner-drawn grids).
class TCustomControl : public TWinControl {
public:
    std::string_view ClassName() const override { return "TCustomControl"; }

protected:
    // Default look: the background in Color.
    void Paint(TCanvas& canvas) override;
};

}  // namespace tk
