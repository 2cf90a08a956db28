// The edit-mask engine and the masked edit, as a user types, deletes and pastes.
#include <random>

#include "Fixture.h"

namespace {

using tk::TMaskEdit;

// These tests check the mask engine on its own first, then a masked edit driven by simulated
// typing, deleting, pasting and focus changes. A mask string is parsed into positions, a flag for
// keeping literals and a blank character; the engine's edit functions then change a state made of
// display text and selection. The display text keeps the full length of the mask, while the value
// drops or keeps the literals as the flag says. The fixture's Run method turns a short script into
// key presses, and focus changes trigger the checks on leaving a field and set the text that
// Escape restores.
TEST(EditMask, ParsesFieldsAndPositions) {
    const tk::EditMask m("99.999.999/9999-99;0;_");
    // Fourteen digits and four literals make 18 positions; the parts after the semicolons take
    // none.
    EXPECT_EQ(m.Length(), 18u);
    EXPECT_FALSE(m.SaveLiterals());
    EXPECT_EQ(m.Blank(), U'_');
    EXPECT_EQ(m.BlankText(), U"__.___.___/____-__");
    // The space after the last semicolon counts: it is the blank character.
    const tk::EditMask branch("9999;0; ");
    EXPECT_EQ(branch.Blank(), U' ');
    EXPECT_FALSE(branch.SaveLiterals());
    // The case marker and the backslash take no position themselves, so this mask has six: two
    // letters, a dash and three digits. Without the trailing parts, literals are kept and the
    // blank is '_'.
    const tk::EditMask plain(">LL\\-000");
    EXPECT_TRUE(plain.SaveLiterals());
    EXPECT_EQ(plain.BlankText(), U"__-___");
    // Accept returns the character as it would be stored, here folded to upper case, or no value
    // when the position refuses it.
    EXPECT_EQ(plain.Accept(0, U'a'), U'A');
    EXPECT_EQ(plain.Accept(0, U'1'), std::nullopt);
    EXPECT_TRUE(tk::EditMask("").Empty());
}

TEST(EditMask, FormatMaskText) {
    struct Case {
        const char* mask;
        const char* value;
        const char* expected;
    };
    // Unfilled positions come out as spaces even when the mask's blank is '_', so "123" becomes
    // "123.   .   -  ". A leading '!' moves the padding to the left, turning "12" into "  12".
    // With the flag at 1 the value already contains its literals, and an empty mask passes the
    // text through.
    const Case cases[] = {
        {"99.999.999/9999-99;0;_", "12345678000190", "12.345.678/0001-90"},
        {"99.999.999/9999-99;1;_", "12.345.678/0001-90", "12.345.678/0001-90"},
        {"999.999.999-99;0;_", "12345678901", "123.456.789-01"},
        {"999.999.999-99;0;_", "123", "123.   .   -  "},
        {"9999;0; ", "12", "12  "},
        {"!9999;0; ", "12", "  12"},
        {">lll;0;_", "abc", "ABC"},
        {"", "texto livre", "texto livre"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tk::FormatMaskText(c.mask, c.value), c.expected) << c.mask << " / " << c.value;
}

// Any mask and any sequence of edits keep the edit text whole, and Text and
// EditText convert into each other.
TEST(EditMask, ArbitraryMasksAndEditsKeepTheirInvariants) {
    // The fixed seed makes a failing round repeat exactly, and the failed assertion prints the
    // mask that caused it.
    std::mt19937 rng(20240611);
    const std::u32string maskChars = U"09#LlAaCc<>!\\_.-/;: ";
    const std::u32string inputChars = U"0123456789abcXYZ.-/ _+\u00e7\u00c7;";
    auto pick = [&](const std::u32string& from) { return from[rng() % from.size()]; };
    for (int round = 0; round < 2000; ++round) {
        std::u32string source;
        // A source has 0 to 11 characters and may contain semicolons, so empty masks and odd
        // trailing parts are covered as well.
        for (int i = rng() % 12; i > 0; --i) source.push_back(pick(maskChars));
        const tk::EditMask mask(tk::utf8::Encode(source));
        // The state must start from the blank text, because its length has to equal the mask's
        // from the first step on.
        tk::MaskEditState state{mask.BlankText(), 0, 0};
        for (int step = 0; step < 20; ++step) {
            switch (rng() % 5) {
                case 0: tk::MaskTypeChar(mask, state, pick(inputChars)); break;
                case 1: tk::MaskBackspace(mask, state); break;
                case 2: tk::MaskDelete(mask, state); break;
                case 3: {
                    std::u32string text;
                    for (int i = rng() % 6; i > 0; --i) text.push_back(pick(inputChars));
                    tk::MaskPaste(mask, state, text);
                    break;
                }
                // The caret may stand one past the last position, and a selection of up to two may
                // reach beyond the end; the edit functions have to cope with both.
                default: state.selStart = mask.Length() ? rng() % (mask.Length() + 1) : 0; state.selLength = rng() % 3;
            }
            ASSERT_EQ(state.text.size(), mask.Length()) << tk::utf8::Encode(source);
            ASSERT_LE(state.selStart, mask.Length());
            const std::u32string text = mask.ToText(state.text);
            // An empty mask has no positions to fill, so there the text must come back unchanged
            // instead of matching the edit text.
            ASSERT_EQ(mask.FromText(text), mask.Empty() ? text : state.text) << tk::utf8::Encode(source);
        }
    }
}

// One masked edit on a shown form, driven through the user-input entry points.
class MaskEditTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        form = NewForm("frmMask");
        edit = Add<TMaskEdit>(form, "medCampo");
        other = Add<tk::TEdit>(form, "edtOutro");
        form->SetActiveControl(edit);
        form->Show();
    }

    // Script: characters are typed; '\b' Backspace, '\x7f' Delete, '\x01' Home,
    // '\x02' Left, '\x03' select all (Ctrl+A).
    void Run(const std::string& script) {
        std::string typed;
        // Plain characters are collected and typed in one call. Each control character flushes
        // them first, so "123\b" types three digits before Backspace is pressed.
        auto flush = [&] {
            if (!typed.empty()) tk::TypeText(typed);
            typed.clear();
        };
        for (char c : script) {
            switch (c) {
                case '\b':
                    flush();
                    tk::PressKey(tk::VK_BACK);
                    break;
                case '\x7f':
                    flush();
                    tk::PressKey(tk::VK_DELETE);
                    break;
                case '\x01':
                    flush();
                    tk::PressKey(tk::VK_HOME);
                    break;
                case '\x02':
                    flush();
                    tk::PressKey(tk::VK_LEFT);
                    break;
                case '\x03':
                    flush();
                    tk::PressKey('A', {tk::ssCtrl});
                    break;
                default: typed.push_back(c);
            }
        }
        // Characters after the last control key are still pending here and would otherwise never
        // be typed.
        flush();
    }

    tk::TForm* form = nullptr;
    TMaskEdit* edit = nullptr;
    tk::TEdit* other = nullptr;
};

TEST_F(MaskEditTest, TypingDeletingAndPasting) {
    struct Case {
        const char* mask;
        const char* script;
        const char* paste;  // pasted after the script, when set
        const char* editText;
        const char* text;
    };
    // A typed letter is skipped in a digit mask, but a paste containing one ("12a45") changes
    // nothing, while spaces in a paste are passed over. Deleting inside the text leaves a gap:
    // "123456", two steps left and Backspace give "123._56.___-__", whose value is "123 56".
    // Blanks at the end are dropped from the value unless literals are kept. The "\x03" script is
    // split in two because "\x039" would be read as one character.
    const Case cases[] = {
        // branch code: up to four digits, blank is a space, literals not kept
        {"9999;0; ", "12", nullptr, "12  ", "12"},
        {"9999;0; ", "1a2", nullptr, "12  ", "12"},
        {"9999;0; ", "123456", nullptr, "1234", "1234"},
        {"9999;0; ", "123\b", nullptr, "12  ", "12"},
        {"9999;0; ", "1234\x01\x7f", nullptr, "234 ", "234"},
        {"9999;0; ",
         "1234\x03"
         "9",
         nullptr, "9   ", "9"},
        {"9999;0; ", "", "123456", "1234", "1234"},
        // company inscription
        {"99.999.999/9999-99;0;_", "12345678000190", nullptr, "12.345.678/0001-90", "12345678000190"},
        {"99.999.999/9999-99;0;_", "12.345", nullptr, "12.345.___/____-__", "12345"},
        {"99.999.999/9999-99;0;_", "123\b\b", nullptr, "1_.___.___/____-__", "1"},
        {"99.999.999/9999-99;0;_", "", "12.345.678/0001-90", "12.345.678/0001-90", "12345678000190"},
        {"99.999.999/9999-99;0;_", "", "12345678000190", "12.345.678/0001-90", "12345678000190"},
        {"99.999.999/9999-99;0;_", "", " 12 345 678 ", "12.345.678/____-__", "12345678"},
        {"99.999.999/9999-99;0;_", "", "12a45", "__.___.___/____-__", ""},
        // person inscription
        {"999.999.999-99;0;_", "12345678901", nullptr, "123.456.789-01", "12345678901"},
        {"999.999.999-99;0;_", "1234\b\b", nullptr, "12_.___.___-__", "12"},
        {"999.999.999-99;0;_", "123456\x02\x02\b", nullptr, "123._56.___-__", "123 56"},
        // literals kept, case folding
        {">LL-000;1;_", "ab123", nullptr, "AB-123", "AB-123"},
        {">LL-000;1;_", "a1", nullptr, "A_-___", "A -   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " script=" << testing::PrintToString(std::string(c.script)));
        edit->SetEditMask(c.mask);
        // Clearing comes before the focus change, since a half-filled mask with required positions
        // could refuse to be left.
        edit->SetText("");
        // Leaving and re-entering makes each row a fresh entry, so the caret or selection of the
        // row before has no influence.
        tk::Focus(*other);
        tk::Focus(*edit);
        Run(c.script);
        if (c.paste) tk::Paste(c.paste);
        EXPECT_EQ(edit->EditText(), c.editText);
        EXPECT_EQ(edit->Text(), c.text);
    }
}

TEST_F(MaskEditTest, TextSetByProgramIsFormatted) {
    edit->SetEditMask("99.999.999/9999-99;0;_");
    edit->SetText("12345678000190");
    EXPECT_EQ(edit->EditText(), "12.345.678/0001-90");
    EXPECT_EQ(edit->Text(), "12345678000190");
    // A new mask keeps the value, as far as it fits.
    edit->SetEditMask("999.999.999-99;0;_");
    // Eleven of the fourteen digits fit, so the last three, "190", are lost. Removing the mask
    // afterwards does not bring them back.
    EXPECT_EQ(edit->EditText(), "123.456.780-00");
    edit->SetEditMask("");
    EXPECT_EQ(edit->Text(), "12345678000");
}

TEST_F(MaskEditTest, ChangeFiresOnEveryEdit) {
    edit->SetEditMask("9999;0; ");
    int changes = 0;
    edit->OnChange = [&](tk::TObject*) { ++changes; };
    Run("12x");
    // The refused 'x' changes nothing and so fires no event; setting an equal text below does not
    // count either.
    EXPECT_EQ(changes, 2);
    edit->SetText("0001");
    EXPECT_EQ(changes, 3);
    edit->SetText("0001");
    EXPECT_EQ(changes, 3);
}

TEST_F(MaskEditTest, LeavingWithRequiredPositionsMissingIsRefused) {
    // A '0' demands a digit, unlike the '9' of the other masks, so two digits leave this field
    // incomplete.
    edit->SetEditMask("000;0;_");
    tk::Focus(*other);
    tk::Focus(*edit);
    Run("12");
    std::string shown;
    // The answer must be queued before the focus moves, because the message opens inside that
    // Focus call.
    AnswerNext("OK", &shown);
    tk::Focus(*other);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(form->ActiveControl(), edit);
    // The refused exit keeps both the typed digits and the caret, so this one digit completes
    // "123".
    Run("3");
    tk::Focus(*other);
    EXPECT_EQ(form->ActiveControl(), other);
    EXPECT_EQ(edit->Text(), "123");
    // An entirely blank field may be left.
    tk::Focus(*edit);
    Run("\x03\b");
    tk::Focus(*other);
    EXPECT_EQ(form->ActiveControl(), other);
}

TEST_F(MaskEditTest, EscapeRestoresTheTextOfEntry) {
    edit->SetEditMask("9999;0; ");
    edit->SetText("0001");
    // Escape goes back to the text present when the field was entered, so the field must be
    // entered again after the program sets "0001".
    tk::Focus(*other);
    tk::Focus(*edit);
    Run("77");
    EXPECT_EQ(edit->Text(), "77");
    tk::PressKey(tk::VK_ESCAPE);
    EXPECT_EQ(edit->Text(), "0001");
}

TEST_F(MaskEditTest, UnmaskedEditHonoursMaxLength) {
    edit->SetMaxLength(4);
    Run("123456");
    EXPECT_EQ(edit->Text(), "1234");
    edit->SetText("0000000123");
    EXPECT_EQ(edit->Text(), "0000000123");
}

}  // namespace
