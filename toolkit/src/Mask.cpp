/*
 * Parses an edit mask into one slot per displayed character and uses the slots to convert between
 * stored values and on-screen text. Text is handled as code points, so index p in the edit text
 * belongs to slot p. FromText builds the displayed text from a value and ToText turns it back,
 * with or without the literals. The typing, deleting and pasting functions work on a copy of the
 * edit state and store it only on success, so a refused edit changes neither text nor caret.
 */
#include "tk/Mask.h"

#include <algorithm>

#include "tk/Utf8.h"

namespace tk {

namespace {

// Counts a space and ASCII punctuation as separators; MaskPaste skips these when a slot refuses
// them.
bool IsSeparator(char32_t c) { return c == U' ' || (c < 0x80 && c > 0x20 && !utf8::IsDigit(c) && !utf8::IsLetter(c)); }

char32_t Cased(MaskCase casing, char32_t c) {
    switch (casing) {
        case MaskCase::Upper: return utf8::ToUpper(c);
        case MaskCase::Lower: return utf8::ToLower(c);
        case MaskCase::None: break;
    }
    return c;
}

// Unescaped ';' positions in the mask text.
std::vector<std::size_t> FieldBreaks(const std::u32string& s) {
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Skips the escaped character too, so an escaped ';' is no break.
        if (s[i] == U'\\') {
            ++i;
            continue;
        }
        if (s[i] == U';') breaks.push_back(i);
    }
    return breaks;
}

}  // namespace

// Splits the mask into body, save flag and blank character, then turns the body into slots.
// "00/00;1;_" has breaks at 5 and 7, giving body "00/00", save flag "1" and blank '_'.
EditMask::EditMask(std::string_view mask) : source_(mask) {
    const std::u32string all = utf8::Decode(mask);
    const std::vector<std::size_t> breaks = FieldBreaks(all);
    std::u32string body = all;
    if (breaks.size() >= 2) {
        // Only the last two breaks divide the fields; earlier semicolons stay in the body as
        // literals.
        const std::size_t saveAt = breaks[breaks.size() - 2];
        const std::size_t blankAt = breaks.back();
        body = all.substr(0, saveAt);
        const std::u32string save = all.substr(saveAt + 1, blankAt - saveAt - 1);
        // Only a field starting with '0' drops the literals from saved text; an empty field keeps
        // them.
        saveLiterals_ = save.empty() || save[0] != U'0';
        if (blankAt + 1 < all.size()) blank_ = all[blankAt + 1];
    } else if (breaks.size() == 1) {
        body = all.substr(0, breaks[0]);
        const std::u32string save = all.substr(breaks[0] + 1);
        saveLiterals_ = save.empty() || save[0] != U'0';
    }

    MaskCase casing = MaskCase::None;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char32_t c = body[i];
        MaskSlot slot;
        slot.casing = casing;
        // The case marks and '!' use continue to skip the push_back below, since they take up no
        // position. A case mark affects the slots after it until the next mark.
        switch (c) {
            case U'\\':
                slot.literal = true;
                // Takes the next character as a literal whatever it means elsewhere; a backslash
                // at the very end stands for itself.
                slot.ch = i + 1 < body.size() ? body[++i] : U'\\';
                break;
            case U'>':
                // The pair in either order switches case conversion off, so its second mark must
                // be consumed here or it would start a new conversion.
                if (i + 1 < body.size() && body[i + 1] == U'<') {
                    casing = MaskCase::None;
                    ++i;
                } else {
                    casing = MaskCase::Upper;
                }
                continue;
            case U'<':
                if (i + 1 < body.size() && body[i + 1] == U'>') {
                    casing = MaskCase::None;
                    ++i;
                } else {
                    casing = MaskCase::Lower;
                }
                continue;
            case U'!': reverse_ = true; continue;
            case U'0':
            case U'L':
            case U'A':
            case U'C':
                slot.ch = c;
                // Marks the slots that FirstMissing reports when left blank; the kinds in the next
                // group may stay empty.
                slot.required = true;
                break;
            case U'9':
            case U'#':
            case U'l':
            case U'a':
            case U'c': slot.ch = c; break;
            case U'_':
                slot.literal = true;
                // An underscore in the body shows as a fixed space, whatever the blank character
                // is.
                slot.ch = U' ';
                break;
            default:
                slot.literal = true;
                slot.ch = c;
                break;
        }
        slots_.push_back(slot);
    }
}

// Returns the character to store, already in the slot's case, or nothing if the position is a
// literal or the character does not fit. The blank character is refused even in a slot open to
// anything, as it would read back as empty.
std::optional<char32_t> EditMask::Accept(std::size_t pos, char32_t c) const {
    // A space is never entered: it is how an empty position reads.
    if (!Editable(pos) || c == blank_ || c <= 0x20) return std::nullopt;
    const MaskSlot& slot = slots_[pos];
    bool fits = false;
    switch (slot.ch) {
        case U'0':
        case U'9': fits = utf8::IsDigit(c); break;
        case U'#': fits = utf8::IsDigit(c) || c == U'+' || c == U'-'; break;
        case U'L':
        case U'l': fits = utf8::IsLetter(c); break;
        case U'A':
        case U'a': fits = utf8::IsLetter(c) || utf8::IsDigit(c); break;
        case U'C':
        case U'c': fits = true; break;
        default: break;
    }
    if (!fits) return std::nullopt;
    return Cased(slot.casing, c);
}

// Returns the slot count when nothing editable follows, which callers use as the caret position at
// the end.
std::size_t EditMask::NextEditable(std::size_t from) const {
    for (std::size_t p = from; p < slots_.size(); ++p)
        if (!slots_[p].literal) return p;
    return slots_.size();
}

// Looks strictly before the given position and returns npos when nothing is there. In "00/00", a
// start of 3 steps over the '/' and gives 1.
std::size_t EditMask::PrevEditable(std::size_t before) const {
    for (std::size_t p = std::min(before, slots_.size()); p > 0; --p)
        if (!slots_[p - 1].literal) return p - 1;
    return std::u32string::npos;
}

std::u32string EditMask::BlankText() const {
    std::u32string t;
    t.reserve(slots_.size());
    for (const MaskSlot& s : slots_) t.push_back(s.literal ? s.ch : blank_);
    return t;
}

// Lays a stored value into the slots. Literals in the value are optional: for "00/00" both "1234"
// and "12/34" give "12/34", because a literal slot is passed whether or not the value holds it.
std::u32string EditMask::FromText(std::u32string_view value) const {
    if (Empty()) return std::u32string(value);
    std::u32string t = BlankText();
    const std::size_t n = slots_.size();
    if (reverse_) {
        // Right-aligned: walk both from their ends.
        std::size_t q = n, i = value.size();
        // With '!' a short value ends up at the right: "5" in "!990" with blank '_' gives "__5".
        while (i > 0 && q > 0) {
            const char32_t c = value[i - 1];
            const MaskSlot& slot = slots_[q - 1];
            if (slot.literal) {
                if (c == slot.ch) --i;
                --q;
                continue;
            }
            if (c == U' ' || c == blank_) {
                --i;
                --q;
                continue;
            }
            if (auto a = Accept(q - 1, c)) {
                t[q - 1] = *a;
                --q;
            }
            --i;
        }
        return t;
    }
    std::size_t q = 0, i = 0;
    while (i < value.size() && q < n) {
        const char32_t c = value[i];
        const MaskSlot& slot = slots_[q];
        if (slot.literal) {
            if (c == slot.ch) ++i;
            ++q;
            continue;
        }
        // A space or blank in the value uses up a slot and leaves it empty, so gaps keep their
        // place.
        if (c == U' ' || c == blank_) {
            ++i;
            ++q;
            continue;
        }
        // A character that does not fit is dropped and the slot waits for the next one.
        if (auto a = Accept(q, c)) {
            t[q] = *a;
            ++q;
        }
        ++i;
    }
    return t;
}

// Works position by position, unlike FromText. A character that does not fit leaves its own slot
// blank without moving the others, and literals are restored from the mask.
std::u32string EditMask::FromEditText(std::u32string_view edit) const {
    if (Empty()) return std::u32string(edit);
    std::u32string t = BlankText();
    for (std::size_t p = 0; p < slots_.size() && p < edit.size(); ++p)
        if (auto a = Accept(p, edit[p])) t[p] = *a;
    return t;
}

// Ignores literals and treats positions beyond the end of the text as blank.
bool EditMask::IsBlank(std::u32string_view edit) const {
    for (std::size_t p = 0; p < slots_.size() && p < edit.size(); ++p)
        if (!slots_[p].literal && edit[p] != blank_) return false;
    return true;
}

std::u32string EditMask::ToText(std::u32string_view edit) const {
    if (Empty()) return std::u32string(edit);
    // Nothing entered saves as an empty string, even when literals are kept.
    if (IsBlank(edit)) return {};
    std::u32string r;
    // Keeps the full layout, so "12/__" becomes "12/" plus two spaces.
    if (saveLiterals_) {
        for (std::size_t p = 0; p < slots_.size() && p < edit.size(); ++p)
            r.push_back(!slots_[p].literal && edit[p] == blank_ ? U' ' : edit[p]);
        return r;
    }
    for (std::size_t p = 0; p < slots_.size() && p < edit.size(); ++p)
        if (!slots_[p].literal) r.push_back(edit[p]);
    // Blanks are trimmed on the side where the value is open: the left with '!', otherwise the
    // right. Inner ones become spaces, so "1_/3_" in "00/00" saves as "1 3".
    if (reverse_) {
        const std::size_t first = r.find_first_not_of(blank_);
        r.erase(0, first == std::u32string::npos ? r.size() : first);
    } else {
        const std::size_t last = r.find_last_not_of(blank_);
        r.erase(last == std::u32string::npos ? 0 : last + 1);
    }
    std::replace(r.begin(), r.end(), blank_, U' ');
    return r;
}

std::size_t EditMask::FirstMissing(std::u32string_view edit) const {
    // Text shorter than the mask counts as missing in the positions it lacks.
    for (std::size_t p = 0; p < slots_.size(); ++p)
        if (slots_[p].required && !slots_[p].literal && (p >= edit.size() || edit[p] == blank_)) return p;
    return std::u32string::npos;
}

// ---- editing -------------------------------------------------------------------------

namespace {

// Empties the selected slots without shortening the text, so literals and later characters keep
// their positions. The caret stays at the selection start.
void BlankRange(const EditMask& mask, MaskEditState& s) {
    const std::size_t end = std::min(s.selStart + s.selLength, mask.Length());
    for (std::size_t p = s.selStart; p < end; ++p)
        if (mask.Editable(p)) s.text[p] = mask.Blank();
    s.selLength = 0;
}

// Must run before any indexing: it brings the text to the mask's length and pulls caret and
// selection inside it.
void Normalise(const EditMask& mask, MaskEditState& s) {
    if (s.text.size() != mask.Length()) s.text = mask.FromEditText(s.text);
    s.selStart = std::min(s.selStart, mask.Length());
    s.selLength = std::min(s.selLength, mask.Length() - s.selStart);
}

}  // namespace

bool MaskTypeChar(const EditMask& mask, MaskEditState& state, char32_t c) {
    // Blanking the selection happens on this copy, so a refused character leaves the selection and
    // its text in place.
    MaskEditState s = state;
    Normalise(mask, s);
    if (s.selLength > 0) BlankRange(mask, s);
    const std::size_t n = mask.Length();
    // A typed literal jumps over the literal run ahead of the caret.
    for (std::size_t q = s.selStart; q < n && !mask.Editable(q); ++q) {
        // In "12/34" with the caret at 2, typing '/' moves it to 3 and leaves the text alone.
        if (mask.Slots()[q].ch == c) {
            s.selStart = q + 1;
            state = s;
            return true;
        }
    }
    const std::size_t p = mask.NextEditable(s.selStart);
    const auto accepted = p < n ? mask.Accept(p, c) : std::nullopt;
    if (!accepted) {
        // The separator the caret has just passed: nothing to do, nothing refused.
        if (s.selStart > 0 && !mask.Editable(s.selStart - 1) && mask.Slots()[s.selStart - 1].ch == c) {
            state = s;
            return true;
        }
        return false;
    }
    s.text[p] = *accepted;
    // The caret lands on the next slot to fill: in "00/00", typing at 1 moves it to 3.
    s.selStart = mask.NextEditable(p + 1);
    state = s;
    return true;
}

bool MaskBackspace(const EditMask& mask, MaskEditState& state) {
    MaskEditState s = state;
    Normalise(mask, s);
    if (s.selLength > 0) {
        BlankRange(mask, s);
        state = s;
        return true;
    }
    // Steps back over literals to the nearest slot and blanks it without pulling later text left.
    // In "00/00" with the caret at 3, slot 1 is cleared and the caret goes to 1.
    const std::size_t p = mask.PrevEditable(s.selStart);
    if (p == std::u32string::npos) return false;
    s.text[p] = mask.Blank();
    s.selStart = p;
    state = s;
    return true;
}

bool MaskDelete(const EditMask& mask, MaskEditState& state) {
    MaskEditState s = state;
    Normalise(mask, s);
    if (s.selLength > 0) {
        BlankRange(mask, s);
        state = s;
        return true;
    }
    const std::size_t n = mask.Length();
    const std::size_t p = mask.NextEditable(s.selStart);
    if (p >= n) return false;
    // Only the run up to the next literal moves left, so later fields stay put: deleting at 0 in
    // "123/45" under "000/00" gives "23_/45".
    std::size_t end = p;
    while (end + 1 < n && mask.Editable(end + 1)) ++end;
    std::u32string shifted = s.text;
    // Neighbouring slots may take different characters. In "L0" holding "A1", the '1' cannot move
    // into the letter slot, so the shift is given up and only the 'A' is blanked.
    bool fits = true;
    for (std::size_t q = p; q < end && fits; ++q) {
        const char32_t next = s.text[q + 1];
        if (next == mask.Blank()) shifted[q] = next;
        else if (auto a = mask.Accept(q, next)) shifted[q] = *a;
        else fits = false;
    }
    if (fits) {
        shifted[end] = mask.Blank();
        s.text = shifted;
    } else {
        s.text[p] = mask.Blank();
    }
    s.selStart = p;
    state = s;
    return true;
}

bool MaskPaste(const EditMask& mask, MaskEditState& state, std::u32string_view text) {
    MaskEditState s = state;
    Normalise(mask, s);
    if (s.selLength > 0) BlankRange(mask, s);
    const std::size_t n = mask.Length();
    std::size_t q = s.selStart, i = 0;
    // Text left over once the slots run out is ignored, and the paste still succeeds.
    while (i < text.size() && q < n) {
        const char32_t c = text[i];
        if (!mask.Editable(q)) {
            if (c == mask.Slots()[q].ch) ++i;
            ++q;
            continue;
        }
        if (auto a = mask.Accept(q, c)) {
            s.text[q++] = *a;
            ++i;
            continue;
        }
        // Foreign separators are skipped, so "12-34" fits "00/00": the '/' slot is passed without
        // a match, then the digit slot drops the '-'.
        if (IsSeparator(c) || c == mask.Blank()) {
            ++i;
            continue;
        }
        // A letter where a digit is due, for example, abandons the whole paste, including what had
        // already fitted.
        return false;
    }
    s.selStart = mask.NextEditable(q);
    state = s;
    return true;
}

// Produces display text with empty slots shown as spaces instead of the blank character: "12"
// under "00/00;1;_" gives "12/" and two spaces. A mask without slots returns the value unchanged.
std::string FormatMaskText(std::string_view mask, std::string_view value) {
    const EditMask m(mask);
    if (m.Empty()) return std::string(value);
    std::u32string t = m.FromText(utf8::Decode(value));
    for (std::size_t p = 0; p < t.size(); ++p)
        if (m.Editable(p) && t[p] == m.Blank()) t[p] = U' ';
    return utf8::Encode(t);
}

}  // namespace tk
