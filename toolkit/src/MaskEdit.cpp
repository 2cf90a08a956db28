/*
 * Edits text through an input mask, falling back to the plain edit behaviour whenever no mask is
 * set. The stored value is the formatted edit text; Text converts it through the mask on the way
 * out and SetText formats on the way in. User input follows one path: State takes a snapshot, a
 * Mask function changes that copy, and Apply stores it only if the function succeeded. DoEnter
 * must run before editing, since Escape restores the text it saves and DoExit validates only what
 * changed after it.
 */
#include "tk/MaskEdit.h"

#include "tk/Exceptions.h"
#include "tk/Utf8.h"

namespace tk {

void TMaskEdit::SetEditMask(const std::string& mask) {
    if (mask == mask_.Source()) return;
    // Read under the old mask, before it is replaced, so the value can be laid out again by the
    // new one.
    const std::string current = Text();
    mask_ = EditMask(mask);
    SetText(current);
}

std::string TMaskEdit::Text() const {
    if (!IsMasked()) return TextValue();
    return utf8::Encode(mask_.ToText(EditChars()));
}

void TMaskEdit::SetText(const std::string& text) {
    if (!IsMasked()) return TCustomEdit::SetText(text);
    SetTextWithCaret(utf8::Encode(mask_.FromText(utf8::Decode(text))), 0);
}

std::string TMaskEdit::EditText() const {
    // An empty stored value is shown as the mask's blank form, which also gives the Mask functions
    // a full template to edit.
    if (IsMasked() && TextValue().empty()) return utf8::Encode(mask_.BlankText());
    return TextValue();
}

void TMaskEdit::SetEditText(const std::string& text) {
    if (!IsMasked()) return TCustomEdit::SetText(text);
    SetTextWithCaret(utf8::Encode(mask_.FromEditText(utf8::Decode(text))), 0);
}

MaskEditState TMaskEdit::State() const {
    MaskEditState s;
    s.text = utf8::Decode(EditText());
    s.selStart = static_cast<std::size_t>(SelStart());
    s.selLength = static_cast<std::size_t>(SelLength());
    return s;
}

void TMaskEdit::Apply(const MaskEditState& state) {
    // Only user edits set this flag; text assigned by the program does not trigger validation on
    // exit.
    editedSinceEntry_ = true;
    ApplyUserText(state.text, state.selStart);
}

void TMaskEdit::UserInsert(const std::u32string& text) {
    if (!IsMasked()) return TCustomEdit::UserInsert(text);
    if (ReadOnly()) return;
    MaskEditState s = State();
    bool ok = true;
    // Inserting nothing means deleting, which is how the base class clears a selection.
    if (text.empty()) ok = MaskDelete(mask_, s);
    else if (text.size() == 1) ok = MaskTypeChar(mask_, s, text[0]);
    else ok = MaskPaste(mask_, s, text);
    if (ok) Apply(s);
}

void TMaskEdit::UserBackspace() {
    if (!IsMasked()) return TCustomEdit::UserBackspace();
    if (ReadOnly()) return;
    MaskEditState s = State();
    if (MaskBackspace(mask_, s)) Apply(s);
}

void TMaskEdit::UserDelete() {
    if (!IsMasked()) return TCustomEdit::UserDelete();
    if (ReadOnly()) return;
    MaskEditState s = State();
    if (MaskDelete(mask_, s)) Apply(s);
}

void TMaskEdit::MoveCaret(int key, bool extend) {
    if (!IsMasked() || extend) return TCustomEdit::MoveCaret(key, extend);
    const std::size_t n = mask_.Length();
    const std::size_t at = static_cast<std::size_t>(SelStart());
    std::size_t to = at;
    switch (key) {
        case VK_LEFT: {
            const std::size_t p = mask_.PrevEditable(at);
            // With no editable position to the left, the caret stays where it is.
            to = p == std::u32string::npos ? at : p;
            break;
        }
        case VK_RIGHT: to = mask_.NextEditable(std::min(n, at + 1)); break;
        case VK_HOME: to = mask_.NextEditable(0); break;
        case VK_END: to = n; break;
        default: return;
    }
    SetSelection(to, to);
}

void TMaskEdit::KeyPress(char& Key) {
    if (Key == 27 && IsMasked() && editedSinceEntry_) {
        // Escape abandons the changes made since the field was entered.
        TWinControl::KeyPress(Key);
        // A zero key means the base handler consumed Escape, so the edits are kept.
        if (Key == 0) return;
        SetTextWithCaret(textAtEntry_, 0);
        editedSinceEntry_ = false;
        Key = 0;
        return;
    }
    TCustomEdit::KeyPress(Key);
}

void TMaskEdit::InsertText(const std::string& text) {
    if (!IsMasked()) return TCustomEdit::InsertText(text);
    std::u32string t = utf8::Decode(text);
    std::erase_if(t, [](char32_t c) { return c == U'\r' || c == U'\n'; });
    // Empty text stops here because passing it to UserInsert's path would mean a deletion.
    if (ReadOnly() || t.empty()) return;
    MaskEditState s = State();
    if (MaskPaste(mask_, s, t)) Apply(s);
}

void TMaskEdit::DoEnter() {
    // Saved in stored form, so Escape can put it back without formatting it again.
    textAtEntry_ = TextValue();
    editedSinceEntry_ = false;
    if (IsMasked() && !AutoSelect()) {
        const std::size_t first = mask_.NextEditable(0);
        SetSelection(first, first);
    }
    TCustomEdit::DoEnter();
}

void TMaskEdit::ValidateEdit() {
    if (!IsMasked()) return;
    const std::u32string edit = EditChars().empty() ? mask_.BlankText() : EditChars();
    // A wholly blank field is accepted; only a partly filled one is rejected.
    if (mask_.IsBlank(edit)) return;
    const std::size_t missing = mask_.FirstMissing(edit);
    if (missing == std::u32string::npos) return;
    // The caret moves to the first gap before the throw, so the user lands where input is needed.
    SetSelection(missing, missing);
    throw EMaskError("Valor incompleto. Preencha todas as posições do campo ou pressione Esc para desfazer.");
}

void TMaskEdit::DoExit() {
    // If validation throws, the base exit handling does not run.
    if (editedSinceEntry_) ValidateEdit();
    TCustomEdit::DoExit();
}

}  // namespace tk
