// The edit-mask engine over arbitrary masks, values and editing, both as
// pure functions and through a masked edit on a headless form driven by the
// user-input entry points.
//
// The input is three parts, split at the first two line breaks:
//     99.999.999/9999-99;0;_     <- the mask
//     12345678000190             <- a value the program sets
//     12\b\x7f\x01..             <- what the user does, one code point a step
// Steps: U+0008 Backspace, U+007F Delete, U+0001 Home, U+0002 Left,
// U+0003 Right, U+0004 End, U+0005 Shift+Right (select), U+0006 select all,
// U+0016 paste the text up to the next U+0016 (or the end), U+001B Escape;
// any other code point is typed.
//
// Properties: nothing throws or crashes; the edit text always has one
// character per mask position, keeps its literals, and the caret and
// selection stay inside it; a refused step leaves the state as it was; an
// edit text reads back as itself; texts stay valid UTF-8; leaving the field is
// refused exactly when a required position is empty in a value that is not
// blank, and Escape then lets the user go; for masks that read only one way,
// the text a program reads survives being set again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "tk/Headless.h"
#include "tk/Input.h"
#include "tk/Mask.h"
#include "tk/MaskEdit.h"
#include "tk/StdCtrls.h"
#include "tk/Toolkit.h"
#include "tk/Utf8.h"

namespace {

constexpr char32_t kBackspace = 0x08, kDelete = 0x7F, kHome = 0x01, kLeft = 0x02, kRight = 0x03, kEnd = 0x04,
                   kSelectRight = 0x05, kSelectAll = 0x06, kPaste = 0x16, kEscape = 0x1B;

struct Parts {
    std::string_view mask, value, script;
};

Parts Split(std::string_view input) {
    Parts p;
    const std::size_t a = input.find('\n');
    p.mask = input.substr(0, a);
    if (a == std::string_view::npos) return p;
    const std::size_t b = input.find('\n', a + 1);
    p.value = input.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
    if (b != std::string_view::npos) p.script = input.substr(b + 1);
    return p;
}

std::string Show(const std::u32string& s) { return tk::utf8::Encode(s); }

void CheckState(const tk::EditMask& mask, const tk::MaskEditState& s, std::string_view after) {
    const std::string what(after);
    fuzz::Check(s.text.size() == mask.Length(), "edit text length differs from the mask after " + what, Show(s.text));
    fuzz::Check(s.selStart <= mask.Length() && s.selLength <= mask.Length() - s.selStart,
                "caret or selection outside the text after " + what);
    for (std::size_t p = 0; p < mask.Length(); ++p) {
        if (!mask.Editable(p))
            fuzz::Check(s.text[p] == mask.Slots()[p].ch, "a literal overwritten after " + what, Show(s.text));
    }
    fuzz::Check(mask.FromEditText(s.text) == s.text, "an edit text does not read back as itself after " + what,
                Show(s.text));
    fuzz::Check(fuzz::ValidUtf8(tk::utf8::Encode(mask.ToText(s.text))), "text is not UTF-8 after " + what);
}

// One step on the pure engine; a refused step must leave the state alone.
template <class Op>
void Step(const tk::EditMask& mask, tk::MaskEditState& s, std::string_view what, Op op) {
    const tk::MaskEditState before = s;
    if (!op(s)) {
        fuzz::Check(s.text == before.text && s.selStart == before.selStart && s.selLength == before.selLength,
                    std::string("a refused ") + std::string(what) + " changed the state");
        return;
    }
    CheckState(mask, s, what);
}

void RunEngine(const Parts& in) {
    const tk::EditMask mask(in.mask);
    const std::string formatted = tk::FormatMaskText(in.mask, in.value);
    // Without a mask the value passes as it is; through a mask it becomes UTF-8.
    if (mask.Empty()) return;
    fuzz::Check(fuzz::ValidUtf8(formatted), "FormatMaskText gives invalid UTF-8", formatted);
    fuzz::Check(tk::utf8::Length(formatted) == mask.Length(), "FormatMaskText length differs from the mask", formatted);

    tk::MaskEditState s{mask.FromText(tk::utf8::Decode(in.value)), 0, 0};
    CheckState(mask, s, "FromText");
    const std::u32string script = tk::utf8::Decode(in.script);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char32_t c = script[i];
        switch (c) {
            case kBackspace: Step(mask, s, "backspace", [&](auto& st) { return MaskBackspace(mask, st); }); break;
            case kDelete: Step(mask, s, "delete", [&](auto& st) { return MaskDelete(mask, st); }); break;
            case kHome:
                s.selStart = mask.NextEditable(0);
                s.selLength = 0;
                break;
            case kEnd:
                s.selStart = mask.Length();
                s.selLength = 0;
                break;
            case kLeft: {
                const std::size_t p = mask.PrevEditable(s.selStart);
                if (p != std::u32string::npos) s.selStart = p;
                s.selLength = 0;
                break;
            }
            case kRight:
                s.selStart = mask.NextEditable(std::min(mask.Length(), s.selStart + 1));
                s.selLength = 0;
                break;
            case kSelectRight:
                if (s.selStart + s.selLength < mask.Length()) ++s.selLength;
                break;
            case kSelectAll:
                s.selStart = 0;
                s.selLength = mask.Length();
                break;
            case kEscape: break;
            case kPaste: {
                std::size_t end = script.find(kPaste, i + 1);
                if (end == std::u32string::npos) end = script.size();
                const std::u32string text = script.substr(i + 1, end - i - 1);
                Step(mask, s, "paste", [&](auto& st) { return MaskPaste(mask, st, text); });
                i = end;
                break;
            }
            default: Step(mask, s, "typing", [&](auto& st) { return MaskTypeChar(mask, st, c); }); break;
        }
    }
}

// A masked edit and a neighbour to take the focus, made once. Between inputs
// the focus rests on the neighbour.
struct Screen {
    tk::TForm* form = nullptr;
    tk::TMaskEdit* edit = nullptr;
    tk::TEdit* other = nullptr;
    bool leaving = false;  // the edit's exit check may refuse now
    bool refused = false;  // ... and it did

    Screen() {
        tk::UseHeadless();
        // Editing must never fail: any error reaching the dispatch point is a
        // finding, but for the check of an incomplete value on leaving.
        tk::Application().OnException = [this](const std::exception& e) {
            if (leaving && dynamic_cast<const tk::EMaskError*>(&e)) {
                refused = true;
                return;
            }
            fuzz::Fail("an edit step threw", e.what());
        };
        form = tk::Application().CreateForm<tk::TForm>("frmFuzz");
        form->SetBounds(0, 0, 400, 300);
        edit = form->Create<tk::TMaskEdit>("medCampo");
        edit->SetParent(form);
        other = form->Create<tk::TEdit>("edtOutro");
        other->SetParent(form);
        form->SetActiveControl(other);
        form->Show();
    }

    // Leaves the edit for its neighbour, as Tab or a click would.
    bool Leave() {
        leaving = true;
        refused = false;
        tk::Focus(*other);
        leaving = false;
        return !refused;
    }
};

// A mask whose text reads back only one way: no literal is a blank or the
// blank character, and no position takes a literal as entered text (so a
// text without its literals cannot be misread). The masks of real fields,
// "99.999.999/9999-99;0; " among them, are all of this kind.
bool Unambiguous(const tk::EditMask& mask) {
    if (mask.Empty()) return true;
    if (mask.Length() > 64) return false;
    for (const tk::MaskSlot& literal : mask.Slots()) {
        if (!literal.literal) continue;
        if (literal.ch == U' ' || literal.ch == mask.Blank()) return false;
        for (std::size_t p = 0; p < mask.Length(); ++p)
            if (mask.Accept(p, literal.ch)) return false;
    }
    return true;
}

void CheckEdit(const tk::TMaskEdit& edit, std::string_view after) {
    const std::string what(after);
    fuzz::Check(fuzz::ValidUtf8(edit.Text()), "Text is not UTF-8 after " + what, edit.Text());
    fuzz::Check(fuzz::ValidUtf8(edit.EditText()), "EditText is not UTF-8 after " + what, edit.EditText());
    if (!edit.IsMasked()) return;
    const std::size_t n = edit.Mask().Length();
    fuzz::Check(tk::utf8::Length(edit.EditText()) == n, "EditText length differs from the mask after " + what,
                edit.EditText());
    fuzz::Check(edit.SelStart() >= 0 && static_cast<std::size_t>(edit.SelStart() + edit.SelLength()) <= n,
                "caret or selection outside the text after " + what);
}

void RunControl(const Parts& in) {
    static Screen screen;
    tk::TMaskEdit& edit = *screen.edit;
    fuzz::Check(screen.form->ActiveControl() == screen.other, "the focus did not come back to the neighbour");
    edit.SetEditMask("");
    edit.SetText("");
    edit.SetEditMask(std::string(in.mask));
    edit.SetText(std::string(in.value));
    CheckEdit(edit, "SetText");
    tk::Focus(edit);
    const std::string atEntry = edit.EditText();
    const std::u32string script = tk::utf8::Decode(in.script);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char32_t c = script[i];
        switch (c) {
            case kBackspace: tk::PressKey(tk::VK_BACK); break;
            case kDelete: tk::PressKey(tk::VK_DELETE); break;
            case kHome: tk::PressKey(tk::VK_HOME); break;
            case kEnd: tk::PressKey(tk::VK_END); break;
            case kLeft: tk::PressKey(tk::VK_LEFT); break;
            case kRight: tk::PressKey(tk::VK_RIGHT); break;
            case kSelectRight: tk::PressKey(tk::VK_RIGHT, {tk::ssShift}); break;
            case kSelectAll: tk::PressKey('A', {tk::ssCtrl}); break;
            case kEscape: tk::PressKey(tk::VK_ESCAPE); break;
            case kPaste: {
                std::size_t end = script.find(kPaste, i + 1);
                if (end == std::u32string::npos) end = script.size();
                tk::Paste(tk::utf8::Encode(script.substr(i + 1, end - i - 1)));
                i = end;
                break;
            }
            default:
                // Other control characters are not keys a user types into a field.
                if (c >= 0x20) tk::TypeText(tk::utf8::Encode(c));
                break;
        }
        CheckEdit(edit, "a step");
    }

    // Leaving is refused exactly when a required position is empty in a value
    // that is not blank; the focus then stays, and Escape lets the user go.
    const std::u32string shown = tk::utf8::Decode(edit.EditText());
    const bool incomplete =
        edit.IsMasked() && !edit.Mask().IsBlank(shown) && edit.Mask().FirstMissing(shown) != std::u32string::npos;
    if (screen.Leave()) {
        fuzz::Check(!incomplete || edit.EditText() == atEntry, "an incomplete edit was let go", edit.EditText());
    } else {
        fuzz::Check(incomplete, "a complete or blank value was refused on leaving", edit.EditText());
        fuzz::Check(screen.form->ActiveControl() == &edit, "a refused exit moved the focus");
        tk::PressKey(tk::VK_ESCAPE);
        fuzz::Check(screen.Leave(), "Escape did not let the user leave");
    }
    // The program reads the value back and sets it again: it must not change,
    // for masks whose text can be read only one way.
    const std::string text = edit.Text();
    edit.SetText(text);
    if (Unambiguous(edit.Mask()))
        fuzz::Check(edit.Text() == text, "Text does not survive being set again", text + " -> " + edit.Text());

    CheckEdit(edit, "leaving");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Parts in = Split(std::string_view(reinterpret_cast<const char*>(bytes), size));
    RunEngine(in);
    RunControl(in);
    return 0;
}
