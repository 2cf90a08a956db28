// Standard controls: label, edit, combo box, button, panel, group box.
#pragma once

#include <string>
#include <vector>

#include "tk/Controls.h"

namespace tk {

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TGraphicControl {
public:
    TLabel();
    std::string_view ClassName() const override { return "TLabel"; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a) {
        alignment_ = a;
        Changed(TChange::Appearance);
    }
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout l) {
        layout_ = l;
        Changed(TChange::Appearance);
    }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on) {
        transparent_ = on;
        Changed(TChange::Appearance);
    }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on) {
        wordWrap_ = on;
        Changed(TChange::Appearance);
    }
    // '&' marks an accelerator unless switched off.
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool on) { showAccelChar_ = on; }
    // The control the accelerator focuses.
    TWinControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TWinControl* control);
    // The caption as shown: accelerator marks removed.
    std::string DisplayText() const;
    // Sizes the label to its text (headless text metrics).
    void AdjustSize();

protected:
    void Paint(TCanvas& canvas) override;
    void TextChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool autoSize_ = true;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool transparent_ = false;
    bool wordWrap_ = false;
    bool showAccelChar_ = true;
    TWinControl* focusControl_ = nullptr;
};

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// A one-line text box. Caret and selection count code points.
class TCustomEdit : public TWinControl {
public:
    TCustomEdit();
    std::string_view ClassName() const override { return "TCustomEdit"; }

    void SetText(const std::string& text) override;
    // Typing limit in characters (0: none); programs may set longer texts.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length) { maxLength_ = length < 0 ? 0 : length; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) {
        readOnly_ = on;
        Changed(TChange::State);
    }
    // Select the whole text when the focus arrives.
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool on) { autoSelect_ = on; }
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase c);
    // Set by user edits; programs reset it.
    bool Modified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }

    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);
    std::string SelText() const;
    void SelectAll();
    void ClearSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void Clear() { SetText(""); }

    TNotifyEvent OnChange;

    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void InsertText(const std::string& text) override;
    void DoEnter() override;
    bool FocusOnClick() const override { return true; }

protected:
    // Fires OnChange.
    virtual void Change();
    void TextChanged() override;
    // The text the caret counts in (the edit text of a masked edit).
    std::u32string EditChars() const;
    // Replaces the text as a user edit and puts the caret at `caret`.
    void ApplyUserText(const std::u32string& text, std::size_t caret);
    void SetTextWithCaret(const std::string& text, std::size_t caret);
    void SetSelection(std::size_t anchor, std::size_t caret);
    std::size_t CaretPos() const { return caret_; }

    // Editing primitives a masked edit replaces.
    virtual void UserInsert(const std::u32string& text);
    virtual void UserBackspace();
    virtual void UserDelete();
    virtual void MoveCaret(int key, bool extend);
    void Paint(TCanvas& canvas) override;
    std::u32string Cased(std::u32string text) const;

private:
    int maxLength_ = 0;
    bool readOnly_ = false;
    bool autoSelect_ = true;
    bool modified_ = false;
    TEditCharCase charCase_ = ecNormal;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
};

class TEdit : public TCustomEdit {
public:
    std::string_view ClassName() const override { return "TEdit"; }
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TComboBox : public TWinControl {
public:
    TComboBox();
    std::string_view ClassName() const override { return "TComboBox"; }

    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(const std::vector<std::string>& items);
    void AddItem(const std::string& item);
    void ClearItems();
    // -1: no item. Setting it from code fires no event.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    // The chosen item's text (drop-down list); the typed text otherwise.
    std::string Text() const override;
    // Drop-down list: chooses the item with that text (case-insensitive) or none.
    void SetText(const std::string& text) override;
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int n) { dropDownCount_ = n; }
    bool DroppedDown() const { return droppedDown_; }
    void SetDroppedDown(bool on);

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

    // A choice made by the user: sets the item and fires OnChange, OnSelect, OnClick.
    void SelectByUser(int index);

    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void InsertText(const std::string& text) override;
    bool FocusOnClick() const override { return true; }

protected:
    void Paint(TCanvas& canvas) override;

private:
    TComboBoxStyle style_ = csDropDown;
    std::vector<std::string> items_;
    int itemIndex_ = -1;
    int dropDownCount_ = 8;
    bool droppedDown_ = false;
};

class TButton : public TWinControl {
public:
    TButton();
    std::string_view ClassName() const override { return "TButton"; }
    // Clicking sets the form's ModalResult to this value first (when not mrNone).
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult r) { modalResult_ = r; }
    // Enter clicks the default button; Escape the cancel button.
    bool Default() const { return default_; }
    void SetDefault(bool on) {
        default_ = on;
        Changed(TChange::Appearance);
    }
    bool Cancel() const { return cancel_; }
    void SetCancel(bool on) { cancel_ = on; }

    void Click() override;
    void KeyPress(char& Key) override;
    bool FocusOnClick() const override { return true; }

protected:
    void Paint(TCanvas& canvas) override;

private:
    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TCustomControl {
public:
    TPanel();
    std::string_view ClassName() const override { return "TPanel"; }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut cut);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int width);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style) {
        borderStyle_ = style;
        Realign();
    }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a) {
        alignment_ = a;
        Changed(TChange::Appearance);
    }

protected:
    void AdjustClientRect(TRect& rect) const override;
    void Paint(TCanvas& canvas) override;

private:
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TBorderStyle borderStyle_ = bsNone;
    TAlignment alignment_ = taCenter;
};

class TGroupBox : public TCustomControl {
public:
    TGroupBox();
    std::string_view ClassName() const override { return "TGroupBox"; }

protected:
    void AdjustClientRect(TRect& rect) const override;
    void Paint(TCanvas& canvas) override;
};

// Removes '&' accelerator marks ("&&" stands for '&').
std::string StripHotkey(const std::string& caption);
// The accelerator character in upper case, or 0.
char HotkeyOf(const std::string& caption);

}  // namespace tk
