// Containers and graphic controls: scroll box, page control and tab sheets,
// splitter, shape, bevel, image and speed button.
#pragma once

#include <string>
#include <vector>

#include "tk/Controls.h"
#include "tk/StdCtrls.h"

namespace tk {

class TScrollBox : public TWinControl {
public:
    TScrollBox();
    std::string_view ClassName() const override { return "TScrollBox"; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style) {
        borderStyle_ = style;
        Changed(TChange::Appearance);
    }
    int HorzPosition() const { return horzPosition_; }
    void SetHorzPosition(int p) {
        horzPosition_ = p < 0 ? 0 : p;
        Changed(TChange::State);
    }
    int VertPosition() const { return vertPosition_; }
    void SetVertPosition(int p) {
        vertPosition_ = p < 0 ? 0 : p;
        Changed(TChange::State);
    }

private:
    TBorderStyle borderStyle_ = bsSingle;
    int horzPosition_ = 0;
    int vertPosition_ = 0;
};

class TPageControl;

// A page of a page control; give it its page control with SetPageControl.
class TTabSheet : public TWinControl {
public:
    TTabSheet();
    ~TTabSheet() override;
    std::string_view ClassName() const override { return "TTabSheet"; }
    TPageControl* PageControl() const { return pageControl_; }
    void SetPageControl(TPageControl* control);
    int PageIndex() const;
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool on);
    void SetParent(TWinControl* parent) override;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
};

// Shows one of its pages at a time; only the active page is visible.
class TPageControl : public TWinControl {
public:
    TPageControl();
    ~TPageControl() override;
    std::string_view ClassName() const override { return "TPageControl"; }
    std::size_t PageCount() const { return pages_.size(); }
    TTabSheet* Pages(std::size_t index) const { return pages_.at(index); }
    TTabSheet* ActivePage() const { return activePage_; }
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);

    TNotifyEvent OnChange;
    std::function<void(TObject* Sender, bool& AllowChange)> OnChanging;
    // A tab chosen by the user: OnChanging may refuse, then OnChange fires.
    bool SelectByUser(TTabSheet* page);
    // One visible tab leaves nothing to choose: Tab goes on into the page.
    bool PassesFocusOn() const override;

protected:
    void AdjustClientRect(TRect& rect) const override;

private:
    friend class TTabSheet;
    void AddPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    std::vector<TTabSheet*> pages_;
    TTabSheet* activePage_ = nullptr;
};

// Moves the border between the control aligned before it and the rest.
class TSplitter : public TGraphicControl {
public:
    TSplitter();
    std::string_view ClassName() const override { return "TSplitter"; }
    int MinSize() const { return minSize_; }
    void SetMinSize(int size) { minSize_ = size < 1 ? 1 : size; }
    // The control the splitter resizes (adjacent, same alignment side).
    TControl* ResizedControl() const;
    // A drag by delta pixels (down / right positive); the resized control
    // keeps at least MinSize. Fires OnMoved.
    void MoveBy(int delta);
    TNotifyEvent OnMoved;

protected:
    void Paint(TCanvas& canvas) override;

private:
    int minSize_ = 30;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
public:
    TShape();
    std::string_view ClassName() const override { return "TShape"; }
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType shape) {
        shape_ = shape;
        Changed(TChange::Appearance);
    }
    TBrush& Brush() { return brush_; }
    const TBrush& Brush() const { return brush_; }
    TPen& Pen() { return pen_; }
    const TPen& Pen() const { return pen_; }

protected:
    void Paint(TCanvas& canvas) override;

private:
    TShapeType shape_ = stRectangle;
    TBrush brush_;
    TPen pen_;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
    TBevel();
    std::string_view ClassName() const override { return "TBevel"; }
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape shape) {
        shape_ = shape;
        Changed(TChange::Appearance);
    }
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle style) {
        style_ = style;
        Changed(TChange::Appearance);
    }

protected:
    void Paint(TCanvas& canvas) override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// Holds and shows a bitmap.
class TImage : public TGraphicControl {
public:
    TImage();
    std::string_view ClassName() const override { return "TImage"; }
    TBitmap& Picture() { return picture_; }
    const TBitmap& Picture() const { return picture_; }
    void SetPicture(const TBitmap& bitmap);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on) {
        stretch_ = on;
        Changed(TChange::Appearance);
    }
    bool Center() const { return center_; }
    void SetCenter(bool on) {
        center_ = on;
        Changed(TChange::Appearance);
    }
    bool Transparent() const { return picture_.Transparent(); }
    void SetTransparent(bool on) {
        picture_.SetTransparent(on);
        Changed(TChange::Appearance);
    }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);

protected:
    void Paint(TCanvas& canvas) override;

private:
    TBitmap picture_;
    bool stretch_ = false;
    bool center_ = false;
    bool autoSize_ = false;
};

// A tool button that never takes the focus. Its glyph may hold several looks
// side by side (NumGlyphs): up, disabled, down, stay-down.
class TSpeedButton;

// The place in the tab order of a speed button that takes the focus (see
// TSpeedButton::SetTabStop): a window control without a look of its own,
// beside the button in its parent, shown and enabled as the button is.
// Space and Enter click the button while it has the focus.
class TFocusStop : public TWinControl {
public:
    explicit TFocusStop(TSpeedButton& button) : button_(button) { SetTabStop(true); }
    std::string_view ClassName() const override { return "TFocusStop"; }
    TSpeedButton& Button() const { return button_; }
    bool WantsKey(int key, TShiftState shift) const override;
    void KeyDown(int& Key, TShiftState Shift) override;

private:
    TSpeedButton& button_;
};

class TSpeedButton : public TGraphicControl {
public:
    TSpeedButton();
    std::string_view ClassName() const override { return "TSpeedButton"; }
    bool Flat() const { return flat_; }
    void SetFlat(bool on) {
        flat_ = on;
        Changed(TChange::Appearance);
    }
    TBitmap& Glyph() { return glyph_; }
    const TBitmap& Glyph() const { return glyph_; }
    void SetGlyph(const TBitmap& glyph);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);
    // Buttons of one non-zero group act as radio buttons (Down).
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index) { groupIndex_ = index; }
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool on) { allowAllUp_ = on; }
    bool Down() const { return down_; }
    void SetDown(bool down);

    // The look for the current state: the disabled look is the second glyph,
    // or a greyed copy of the first when the glyph holds only one.
    TBitmap CurrentGlyph() const;
    void Click() override;

    // A speed button takes no focus unless asked: with TabStop on it joins
    // its parent's tab order (through a TFocusStop) at TabOrder.
    bool TabStop() const { return stop_ != nullptr; }
    void SetTabStop(bool on);
    int TabOrder() const;
    void SetTabOrder(int order);
    // Holds the focus of its form (through its stop) and the form is active.
    bool Focused() const { return stop_ && stop_->Focused(); }
    TFocusStop* FocusStop() const { return stop_; }

    void SetParent(TWinControl* parent) override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    void SetBounds(int left, int top, int width, int height) override;

protected:
    void Paint(TCanvas& canvas) override;

private:
    TFocusStop* stop_ = nullptr;
    bool flat_ = false;
    TBitmap glyph_;
    int numGlyphs_ = 1;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
};

}  // namespace tk
