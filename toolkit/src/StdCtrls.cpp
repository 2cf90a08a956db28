/*
 * Implements the standard controls: labels, edits, combo boxes, buttons, panels and group boxes.
 * Edits keep their text as UTF-8 but count and cut in code points, and user changes pass through
 * ApplyUserText and SetTextWithCaret, while TextChanged keeps the selection within the text. Key
 * handlers call the base class first and stop when it has set the key to zero. In the combo box,
 * assigning an index or text stays quiet, whereas SelectByUser fires the selection events.
 */
#include "tk/StdCtrls.h"

#include <algorithm>
#include <cctype>

#include "tk/Forms.h"
#include "tk/Utf8.h"

namespace tk {

// A single ampersand marks the hotkey and is dropped, while a doubled one yields a literal
// ampersand: "Save && E&xit" becomes "Save & Exit".
std::string StripHotkey(const std::string& caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out.push_back('&');
                ++i;
            }
            continue;
        }
        out.push_back(caption[i]);
    }
    return out;
}

char HotkeyOf(const std::string& caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        // A doubled ampersand is skipped as a pair, so its second half is not taken for a marker.
        // "Save && E&xit" gives X.
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
    }
    return 0;
}

// ---- TLabel ----------------------------------------------------------------------------

TLabel::TLabel() { SetBounds(0, 0, 65, 13); }

void TLabel::SetAutoSize(bool on) {
    autoSize_ = on;
    if (on) AdjustSize();
}

void TLabel::SetFocusControl(TWinControl* control) {
    // The old registration is dropped and the new one made, so Notification can clear the pointer
    // when the target is destroyed.
    if (focusControl_) RemoveFreeNotification(focusControl_);
    focusControl_ = control;
    if (focusControl_) FreeNotification(focusControl_);
}

void TLabel::Notification(TComponent* component, TOperation operation) {
    TGraphicControl::Notification(component, operation);
    if (operation == opRemove && component == focusControl_) focusControl_ = nullptr;
}

std::string TLabel::DisplayText() const { return showAccelChar_ ? StripHotkey(Caption()) : Caption(); }

void TLabel::AdjustSize() {
    // A wrapping label keeps its given size, since the single-line width computed below would not
    // suit it.
    if (!autoSize_ || wordWrap_) return;
    const std::string text = DisplayText();
    // Width counts code points, not bytes: "ação" takes 6 bytes but is measured as 4 characters.
    SetBounds(Left(), Top(), static_cast<int>(utf8::Length(text)) * HeadlessCharWidth(Font()),
              HeadlessLineHeight(Font()));
}

void TLabel::TextChanged() { AdjustSize(); }

void TLabel::Paint(TCanvas& canvas) {
    canvas.Font = Font();
    canvas.Brush.Color = Color();
    canvas.Brush.Style = transparent_ ? bsClear : bsSolid;
    const std::string text = DisplayText();
    const int width = canvas.TextWidth(text);
    int x = 0;
    // In a label 100 wide with text 40 wide, right alignment starts at 60 and centring at 30.
    if (alignment_ == taRightJustify) x = Width() - width;
    else if (alignment_ == taCenter) x = (Width() - width) / 2;
    canvas.TextRect(ClientRect(), x, 0, text);
}

// ---- TCustomEdit -------------------------------------------------------------------------

TCustomEdit::TCustomEdit() {
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    SetColor(clWindow);
}

std::u32string TCustomEdit::Cased(std::u32string text) const {
    for (char32_t& c : text) {
        if (charCase_ == ecUpperCase) c = utf8::ToUpper(c);
        else if (charCase_ == ecLowerCase) c = utf8::ToLower(c);
    }
    return text;
}

void TCustomEdit::SetCharCase(TEditCharCase c) {
    charCase_ = c;
    // Existing text is converted at once. Returning to normal case leaves it alone, because the
    // earlier casing is no longer known.
    if (c != ecNormal) SetText(Text());
}

void TCustomEdit::SetText(const std::string& text) { SetTextWithCaret(utf8::Encode(Cased(utf8::Decode(text))), 0); }

void TCustomEdit::SetTextWithCaret(const std::string& text, std::size_t caret) {
    // The caret is set before the text, so that TextChanged clamps the new position and OnChange
    // handlers see it.
    anchor_ = caret_ = caret;
    // Equal text only moves the caret and fires no OnChange.
    if (text == TextValue()) {
        SetSelection(caret, caret);
        return;
    }
    TControl::SetText(text);
}

void TCustomEdit::TextChanged() {
    const std::size_t n = EditChars().size();
    anchor_ = std::min(anchor_, n);
    caret_ = std::min(caret_, n);
    Change();
}

void TCustomEdit::Change() {
    // Handlers must not run once destruction has begun.
    if (OnChange && !Destroying()) OnChange(this);
}

std::u32string TCustomEdit::EditChars() const { return utf8::Decode(TextValue()); }

// The anchor is the fixed end of the selection and the caret the moving one. Either may be the
// larger, and both are clamped to the text length.
void TCustomEdit::SetSelection(std::size_t anchor, std::size_t caret) {
    const std::size_t n = EditChars().size();
    anchor_ = std::min(anchor, n);
    caret_ = std::min(caret, n);
}

// With anchor 5 and caret 2, the selection starts at 2 and has length 3.
int TCustomEdit::SelStart() const { return static_cast<int>(std::min(anchor_, caret_)); }
int TCustomEdit::SelLength() const { return static_cast<int>(anchor_ > caret_ ? anchor_ - caret_ : caret_ - anchor_); }

void TCustomEdit::SetSelStart(int start) {
    const std::size_t s = start < 0 ? 0 : static_cast<std::size_t>(start);
    SetSelection(s, s);
}

void TCustomEdit::SetSelLength(int length) {
    const std::size_t s = static_cast<std::size_t>(SelStart());
    // A negative length counts as zero, and SetSelection trims one that runs past the end.
    SetSelection(s, s + (length < 0 ? 0 : static_cast<std::size_t>(length)));
}

std::string TCustomEdit::SelText() const {
    return utf8::Encode(
        EditChars().substr(static_cast<std::size_t>(SelStart()), static_cast<std::size_t>(SelLength())));
}

void TCustomEdit::SelectAll() { SetSelection(0, EditChars().size()); }
void TCustomEdit::ClearSelection() {
    // Inserting nothing over a selection deletes it.
    if (SelLength() > 0 && !readOnly_) UserInsert({});
}

void TCustomEdit::CopyToClipboard() {
    if (SelLength() > 0) Clipboard().SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
    // Checked before copying, so cutting from a read-only field leaves the clipboard untouched.
    if (SelLength() == 0 || readOnly_) return;
    CopyToClipboard();
    ClearSelection();
}

void TCustomEdit::PasteFromClipboard() { InsertText(Clipboard().AsText()); }

void TCustomEdit::ApplyUserText(const std::u32string& text, std::size_t caret) {
    // Marks a user edit; SetText bypasses this method and leaves the flag as it was.
    modified_ = true;
    SetTextWithCaret(utf8::Encode(text), caret);
}

void TCustomEdit::UserInsert(const std::u32string& input) {
    if (readOnly_) return;
    std::u32string ins = Cased(input);
    std::u32string t = EditChars();
    const std::size_t start = static_cast<std::size_t>(SelStart());
    const std::size_t length = static_cast<std::size_t>(SelLength());
    // Selected characters are about to be replaced, so they do not use up the limit. With 8
    // characters, 3 selected and a limit of 10, 5 are kept and 5 more fit; a longer paste is cut.
    // A limit of zero or less means unlimited.
    if (maxLength_ > 0) {
        const std::size_t kept = t.size() - length;
        const std::size_t limit = static_cast<std::size_t>(maxLength_);
        // Text set by the program may already exceed the limit; the test avoids an unsigned
        // subtraction that would wrap around.
        const std::size_t room = kept >= limit ? 0 : limit - kept;
        if (ins.size() > room) ins.resize(room);
        // With no room and nothing to replace, the edit is dropped without marking the field
        // modified.
        if (ins.empty() && length == 0) return;
    }
    t.replace(start, length, ins);
    ApplyUserText(t, start + ins.size());
}

void TCustomEdit::UserBackspace() {
    if (readOnly_) return;
    // With a selection, both delete keys remove just the selected text.
    if (SelLength() > 0) return UserInsert({});
    if (caret_ == 0) return;
    std::u32string t = EditChars();
    t.erase(caret_ - 1, 1);
    ApplyUserText(t, caret_ - 1);
}

void TCustomEdit::UserDelete() {
    if (readOnly_) return;
    if (SelLength() > 0) return UserInsert({});
    std::u32string t = EditChars();
    if (caret_ >= t.size()) return;
    t.erase(caret_, 1);
    ApplyUserText(t, caret_);
}

void TCustomEdit::MoveCaret(int key, bool extend) {
    const std::size_t n = EditChars().size();
    std::size_t to = caret_;
    switch (key) {
        case VK_LEFT:
            // Without extending, Left collapses a selection to its start instead of moving one
            // step further; Right collapses it to its end.
            to = !extend && SelLength() > 0 ? static_cast<std::size_t>(SelStart()) : (caret_ > 0 ? caret_ - 1 : 0);
            break;
        case VK_RIGHT:
            to = !extend && SelLength() > 0 ? static_cast<std::size_t>(SelStart() + SelLength())
                                            : std::min(n, caret_ + 1);
            break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n; break;
        default: return;
    }
    // Extending keeps the anchor in place, so the selection can grow, shrink or flip around it.
    SetSelection(extend ? anchor_ : to, to);
}

void TCustomEdit::KeyDown(int& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if (Key == 0) return;
    const bool ctrl = Shift.Contains(ssCtrl);
    const bool shift = Shift.Contains(ssShift);
    switch (Key) {
        case VK_DELETE:
            if (shift) CutToClipboard();
            else UserDelete();
            // Zeroing the key tells the caller that it has been handled.
            Key = 0;
            return;
        case VK_INSERT:
            if (ctrl) CopyToClipboard();
            else if (shift) PasteFromClipboard();
            return;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
        case VK_END: MoveCaret(Key, shift); return;
        default: break;
    }
    // Ctrl with Alt is left out because Windows reports AltGr that way, and it is used to type
    // characters.
    if (ctrl && !Shift.Contains(ssAlt)) {
        if (Key == 'C') CopyToClipboard();
        else if (Key == 'X') CutToClipboard();
        else if (Key == 'V') PasteFromClipboard();
        else if (Key == 'A') SelectAll();
    }
}

void TCustomEdit::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    if (Key == 0) return;
    if (Key == '\b') {
        UserBackspace();
        return;
    }
    // Only printable ASCII is taken. Control codes are ignored, and a lone byte of 128 or more is
    // not a complete UTF-8 character.
    if (static_cast<unsigned char>(Key) >= 32 && static_cast<unsigned char>(Key) < 128)
        UserInsert(std::u32string(1, static_cast<char32_t>(Key)));
}

void TCustomEdit::InsertText(const std::string& text) {
    std::u32string t = utf8::Decode(text);
    // The edit has a single line, so line breaks are removed and pasted lines are joined.
    std::erase_if(t, [](char32_t c) { return c == U'\r' || c == U'\n'; });
    UserInsert(t);
}

void TCustomEdit::DoEnter() {
    // Selecting first lets the base entry handling see the final selection.
    if (autoSelect_) SelectAll();
    TWinControl::DoEnter();
}

void TCustomEdit::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.Font = Font();
    canvas.TextRect(ClientRect(), 2, 2, utf8::Encode(EditChars()));
}

// ---- TComboBox -----------------------------------------------------------------------------

TComboBox::TComboBox() {
    SetBounds(0, 0, 145, 21);
    SetTabStop(true);
    SetColor(clWindow);
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    // In list style the text may only be that of the chosen item, so free text left from another
    // style is replaced.
    if (style_ == csDropDownList) SetTextValue(itemIndex_ >= 0 ? items_[itemIndex_] : "");
    Changed(TChange::State);
}

void TComboBox::SetItems(const std::vector<std::string>& items) {
    items_ = items;
    // The choice is kept by position, not by text, and is dropped only when that position no
    // longer exists.
    if (itemIndex_ >= static_cast<int>(items_.size())) itemIndex_ = -1;
    if (style_ == csDropDownList) SetTextValue(itemIndex_ >= 0 ? items_[itemIndex_] : "");
    Changed(TChange::Items);
}

void TComboBox::AddItem(const std::string& item) {
    items_.push_back(item);
    Changed(TChange::Items);
}

void TComboBox::ClearItems() {
    items_.clear();
    itemIndex_ = -1;
    SetTextValue("");
    Changed(TChange::Items);
}

void TComboBox::SetItemIndex(int index) {
    // An index out of range clears the choice instead of failing.
    if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
    itemIndex_ = index;
    SetTextValue(index >= 0 ? items_[index] : "");
    Changed(TChange::Text);
}

std::string TComboBox::Text() const { return TextValue(); }

void TComboBox::SetText(const std::string& text) {
    // An editable combo accepts free text. The index follows an exact, case-sensitive match and is
    // -1 when there is none.
    if (style_ != csDropDownList) {
        auto it = std::find(items_.begin(), items_.end(), text);
        itemIndex_ = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
        if (text != TextValue()) {
            SetTextValue(text);
            Changed(TChange::Text);
        }
        return;
    }
    // List style ignores case, takes the first match and clears the choice when nothing matches.
    const std::string wanted = utf8::ToLower(text);
    int found = -1;
    for (std::size_t i = 0; i < items_.size() && found < 0; ++i)
        if (utf8::ToLower(items_[i]) == wanted) found = static_cast<int>(i);
    SetItemIndex(found);
}

void TComboBox::SetDroppedDown(bool on) {
    if (on == droppedDown_) return;
    // Stored before the handlers run, so a handler asking for the same state returns at once.
    droppedDown_ = on;
    Changed(TChange::State);
    if (on && OnDropDown) OnDropDown(this);
    if (!on && OnCloseUp) OnCloseUp(this);
}

void TComboBox::SelectByUser(int index) {
    // Unlike SetItemIndex, an index out of range is ignored here and the choice stands.
    if (index < -1 || index >= static_cast<int>(items_.size())) return;
    if (index == itemIndex_) return;
    // A handler may destroy this combo box. The token is tested after each event so that no member
    // is touched afterwards.
    const auto alive = Alive();
    SetItemIndex(index);
    if (OnChange) OnChange(this);
    if (alive.expired()) return;
    if (OnSelect) OnSelect(this);
    if (alive.expired()) return;
    Click();
}

void TComboBox::KeyDown(int& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if (Key == 0 || items_.empty()) return;
    const int last = static_cast<int>(items_.size()) - 1;
    switch (Key) {
        // With nothing chosen, the index is -1 and both Up and Down select item 0. At either end
        // the clamped index equals the current one, so no event fires.
        case VK_UP: SelectByUser(std::max(0, itemIndex_ - 1)); break;
        case VK_DOWN: SelectByUser(std::min(last, itemIndex_ + 1)); break;
        case VK_HOME: SelectByUser(0); break;
        case VK_END: SelectByUser(last); break;
        default: break;
    }
}

void TComboBox::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    if (Key == 0) return;
    const auto ch = static_cast<unsigned char>(Key);
    if (style_ != csDropDownList) {
        std::u32string t = utf8::Decode(TextValue());
        if (Key == '\b') {
            // Typing and backspace act at the end of the text, one code point at a time.
            if (!t.empty()) t.pop_back();
        } else if (ch >= 32 && ch < 128) {
            t.push_back(ch);
        } else {
            return;
        }
        SetText(utf8::Encode(t));
        if (OnChange) OnChange(this);
        return;
    }
    if (ch < 32 || ch >= 128 || items_.empty()) return;
    // Incremental choice: the next item starting with the typed letter.
    const int n = static_cast<int>(items_.size());
    const char wanted = static_cast<char>(std::tolower(ch));
    // The search starts after the current item and wraps around, so repeating a letter cycles
    // through its matches. The last step returns to the current item, where SelectByUser does
    // nothing.
    for (int step = 1; step <= n; ++step) {
        // Adding n keeps the dividend from going negative. With 4 items, an index of -1 and step 1
        // give 0, and index 3 also wraps to 0.
        const int i = (itemIndex_ + step + n) % n;
        if (!items_[i].empty() && std::tolower(static_cast<unsigned char>(items_[i][0])) == wanted) {
            SelectByUser(i);
            return;
        }
    }
}

void TComboBox::InsertText(const std::string& text) {
    if (style_ == csDropDownList) {
        // Here the text picks an item by name and is not appended.
        SetText(text);
        return;
    }
    SetText(TextValue() + text);
    if (OnChange) OnChange(this);
}

void TComboBox::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.Font = Font();
    canvas.TextRect(ClientRect(), 2, 2, Text());
}

// ---- TButton ---------------------------------------------------------------------------------

TButton::TButton() {
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
}

void TButton::Click() {
    if (modalResult_ != mrNone)
        if (TForm* form = ParentForm()) form->SetModalResult(modalResult_);
    TWinControl::Click();
}

void TButton::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    if (Key == ' ') {
        // The key is consumed before the click, so nothing is written to it after the click's
        // effects.
        Key = 0;
        Click();
    }
}

void TButton::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.Font = Font();
    // Must follow the font assignment, which would overwrite the colour.
    canvas.Font.Color = Enabled() ? Font().Color : clGrayText;
    const std::string text = StripHotkey(Caption());
    canvas.TextRect(ClientRect(), (Width() - canvas.TextWidth(text)) / 2, (Height() - canvas.TextHeight(text)) / 2,
                    text);
}

// ---- TPanel / TGroupBox -------------------------------------------------------------------------

TPanel::TPanel() { SetBounds(0, 0, 185, 41); }

void TPanel::SetBevelOuter(TBevelCut cut) {
    bevelOuter_ = cut;
    // Bevels and border shrink the area left for child controls, so these setters lay the children
    // out again.
    Realign();
    Changed(TChange::Appearance);
}
void TPanel::SetBevelInner(TBevelCut cut) {
    bevelInner_ = cut;
    Realign();
    Changed(TChange::Appearance);
}
void TPanel::SetBevelWidth(int width) {
    // A bevel is at least 1 wide; it is turned off through its cut, not its width.
    bevelWidth_ = std::max(1, width);
    Realign();
    Changed(TChange::Appearance);
}
void TPanel::SetBorderWidth(int width) {
    borderWidth_ = std::max(0, width);
    Realign();
    Changed(TChange::Appearance);
}

void TPanel::AdjustClientRect(TRect& rect) const {
    // A border of 3, two bevels of width 2 and a single border line give 3 + 2 + 2 + 1 = 8 on each
    // side, leaving 169 of a width of 185.
    int inset = borderWidth_;
    if (bevelOuter_ != bvNone) inset += bevelWidth_;
    if (bevelInner_ != bvNone) inset += bevelWidth_;
    if (borderStyle_ == bsSingle) inset += 1;
    rect = rect.Inflated(-inset, -inset);
}

void TPanel::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
    if (bevelOuter_ != bvNone) {
        canvas.Brush.Color = bevelOuter_ == bvLowered ? clBtnShadow : clBtnHighlight;
        canvas.FrameRect(ClientRect());
    }
    const std::string text = StripHotkey(Caption());
    if (!text.empty()) {
        canvas.Font = Font();
        // A clear brush lets the panel's fill show behind the caption.
        canvas.Brush.Style = bsClear;
        int x = (Width() - canvas.TextWidth(text)) / 2;
        if (alignment_ == taLeftJustify) x = 2;
        else if (alignment_ == taRightJustify) x = Width() - canvas.TextWidth(text) - 2;
        canvas.TextRect(ClientRect(), x, (Height() - canvas.TextHeight(text)) / 2, text);
    }
}

TGroupBox::TGroupBox() { SetBounds(0, 0, 185, 105); }

void TGroupBox::AdjustClientRect(TRect& rect) const {
    // Reserves the caption line at the top before the margin of 2 on each side. With a line height
    // of 13, children start at 15.
    rect.Top += HeadlessLineHeight(Font());
    rect = rect.Inflated(-2, -2);
}

void TGroupBox::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
    canvas.Font = Font();
    canvas.TextRect(ClientRect(), 8, 0, StripHotkey(Caption()));
}

}  // namespace tk
