// The edit-mask engine: pure functions over masks of the form
// "mask;save-literals;blank-character".
//
// Mask characters: 0 digit (required), 9 digit, # digit or sign, L letter
// (required), l letter, A letter or digit (required), a letter or digit,
// C any character (required), c any character, > upper case until < or <>,
// < lower case until > or <>, ! fill from the right / trim leading blanks,
// \ next character is a literal, _ a literal blank; anything else is a
// literal. The second field "0" keeps literals out of the text; the third
// field is the blank character shown in empty positions (default '_').
//
// The edit text has one character per mask position: literals in place and
// the blank character where nothing is entered. The text is what a program
// reads: only the entered characters (and the literals when saved), blanks
// as spaces, trailing blanks trimmed (leading ones with '!').
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

enum class MaskCase { None, Upper, Lower };

struct MaskSlot {
    bool literal = false;
    char32_t ch = 0;  // the literal, or the mask character ('0', '9', '#', 'L', ...)
    bool required = false;
    MaskCase casing = MaskCase::None;
};

class EditMask {
public:
    EditMask() = default;
    // Never throws: any text is a mask (unknown characters are literals).
    explicit EditMask(std::string_view mask);

    const std::string& Source() const { return source_; }
    bool Empty() const { return slots_.empty(); }
    std::size_t Length() const { return slots_.size(); }
    const std::vector<MaskSlot>& Slots() const { return slots_; }
    bool SaveLiterals() const { return saveLiterals_; }
    char32_t Blank() const { return blank_; }
    bool Reverse() const { return reverse_; }

    bool Editable(std::size_t pos) const { return pos < slots_.size() && !slots_[pos].literal; }
    // c converted to the position's case when it fits there.
    std::optional<char32_t> Accept(std::size_t pos, char32_t c) const;
    // First editable position at or after `from` (Length() when none).
    std::size_t NextEditable(std::size_t from) const;
    // Last editable position before `before` (npos when none).
    std::size_t PrevEditable(std::size_t before) const;

    std::u32string BlankText() const;
    // Edit text for a value: literals in the value are matched where they fall,
    // characters that do not fit are dropped, blanks stay empty positions.
    std::u32string FromText(std::u32string_view value) const;
    // Edit text set character by character (what does not fit becomes blank).
    std::u32string FromEditText(std::u32string_view edit) const;
    std::u32string ToText(std::u32string_view edit) const;
    bool IsBlank(std::u32string_view edit) const;
    // First required position left empty (npos when none).
    std::size_t FirstMissing(std::u32string_view edit) const;

private:
    std::string source_;
    std::vector<MaskSlot> slots_;
    bool saveLiterals_ = true;
    char32_t blank_ = U'_';
    bool reverse_ = false;
};

// The caret and selection of a masked edit, in code points. text always has
// mask.Length() characters.
struct MaskEditState {
    std::u32string text;
    std::size_t selStart = 0;
    std::size_t selLength = 0;
};

// Editing as a user does it. Each returns false, leaving the state as it was,
// when the input is refused (a letter in a digit position, nothing to delete).
// Typing overwrites the next editable position and skips literals; a typed
// literal jumps over its position. Backspace empties the previous position;
// Delete removes the character under the caret and pulls the rest of its
// group left. A selection is emptied first. Paste places the characters that
// fit, matches or drops separators (blanks and punctuation), refuses text
// with any other character that does not fit, and cuts what overflows.
bool MaskTypeChar(const EditMask& mask, MaskEditState& state, char32_t c);
bool MaskBackspace(const EditMask& mask, MaskEditState& state);
bool MaskDelete(const EditMask& mask, MaskEditState& state);
bool MaskPaste(const EditMask& mask, MaskEditState& state, std::u32string_view text);

// The value formatted by the mask, empty positions as blanks:
// FormatMaskText("99.999.999/9999-99;0;_", "12345678000190") == "12.345.678/0001-90".
std::string FormatMaskText(std::string_view mask, std::string_view value);

}  // namespace tk
