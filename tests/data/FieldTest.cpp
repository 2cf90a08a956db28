/*
 * Checks how fields turn text and other values into their own type, refuse what does not fit, and
 * give it back as plain, display or edit text. The fixture has one field for each type under test
 * and leaves the set on a freshly appended row, because fields can be written only in edit or
 * insert state. A written value is converted and checked, then shown to OnValidate, and OnChange
 * follows only once it is accepted; a failure on the way leaves the old value in place. The last
 * tests cover the rules for posting, finding and declaring fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Items.h"
#include "data/ClientDataSet.h"
#include "data/Errors.h"

using namespace data;

namespace {

class FieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.AddField("TEXTO", ftString, 5);
        ds.AddField("FIXO", ftFixedChar, 1);
        ds.AddField("VALOR", ftFloat).SetDisplayFormat("#,##0.00");
        ds.AddField("QTDE", ftInteger);
        ds.AddField("DATA", ftDateTime);
        ds.AddField("ATIVO", ftBoolean);
        ds.CreateDataSet();
        // Puts the set in insert state, without which each assignment in the tests would throw.
        ds.Append();
    }
    TClientDataSet ds;
};

}  // namespace

// In a number the comma is the decimal sign and the dot before it groups thousands, so 1.234,5 is
// stored as 1234.5; a lone dot, as in 12.5, is taken as decimal too. Empty or blank text makes a
// number null, while a text field stores the empty string itself. Display rounding does not touch
// the value: 0.001 shows as 0,00 but is kept whole.
TEST_F(FieldTest, TextAssignedToEachTypeIsConverted) {
    struct Case {
        const char* field;
        const char* text;
        Value stored;
        const char* asString;
        const char* displayText;
    } cases[] = {
        {"TEXTO", "abc", Value("abc"), "abc", "abc"},
        {"TEXTO", "", Value(""), "", ""},
        {"VALOR", "12,5", Value(12.5), "12.5", "12,50"},
        {"VALOR", "12.5", Value(12.5), "12.5", "12,50"},
        {"VALOR", "1.234,5", Value(1234.5), "1234.5", "1.234,50"},
        {"VALOR", "0,001", Value(0.001), "0.001", "0,00"},
        {"VALOR", "", Value(), "", ""},
        {"VALOR", "  ", Value(), "", ""},
        {"QTDE", "42", Value(42), "42", "42"},
        {"QTDE", "", Value(), "", ""},
        {"DATA", "18/12/2026", Value(DateTime::FromParts(2026, 12, 18)), "18/12/2026", "18/12/2026"},
        {"DATA", "2026-12-18T09:30:00", Value(DateTime::FromParts(2026, 12, 18, 9, 30)), "18/12/2026 09:30:00",
         "18/12/2026 09:30:00"},
        {"ATIVO", "true", Value(true), "True", "True"},
        {"ATIVO", "0", Value(false), "False", "False"},
    };
    // The fields are not cleared between cases, so the blank texts also show that an earlier value
    // is really replaced by null.
    for (const Case& c : cases) {
        TField& f = ds.FieldByName(c.field);
        f.SetAsString(c.text);
        EXPECT_EQ(f.GetValue(), c.stored) << c.field << " '" << c.text << "'";
        EXPECT_EQ(f.AsString(), c.asString) << c.field << " '" << c.text << "'";
        EXPECT_EQ(f.DisplayText(), c.displayText) << c.field << " '" << c.text << "'";
    }
}

TEST_F(FieldTest, AnIntegerFieldTakesItsOwnEditTextBackExactly) {
    // A double cannot hold every 64-bit integer: the extremes must not round.
    TField& f = ds.FieldByName("QTDE");
    // The third value is 2^53 + 1, the first whole number a double cannot hold; by way of a double
    // it would come back as 9007199254740992.
    for (const std::int64_t v : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                 std::int64_t{9007199254740993}}) {
        f.SetValue(Value(static_cast<long long>(v)));
        const std::string text = f.Text();
        f.SetText(text);
        EXPECT_EQ(f.GetValue(), Value(static_cast<long long>(v))) << text;
    }
    // The dots only group digits here, and the longest text that fits must still be read without
    // rounding.
    f.SetText("9.223.372.036.854.775.807");
    EXPECT_EQ(f.GetValue(), Value(static_cast<long long>(std::numeric_limits<std::int64_t>::max())));
}

// A value that does not fit is refused, never cut or rounded to make it fit: 2.5 is not stored as
// 2 or 3, and 31/02 does not roll over into March. The byte 0xFF cannot occur in UTF-8, so that
// text fails whatever its length.
TEST_F(FieldTest, BadValuesAreRefusedAndKeepTheOldValue) {
    struct Case {
        const char* field;
        Value value;
        const char* message;  // part of the message
    } cases[] = {
        {"TEXTO", Value("123456"), "Valor muito longo para o campo 'TEXTO' (máximo 5 caracteres)."},
        {"FIXO", Value("AB"), "'FIXO'"},
        {"TEXTO", Value(std::string("a\xff")), "UTF-8"},
        {"VALOR", Value("doze"), "'doze' não é um valor numérico válido."},
        {"VALOR", Value(std::nan("")), "VALOR"},
        {"VALOR", Value(INFINITY), "VALOR"},
        {"QTDE", Value(2.5), "QTDE"},
        {"QTDE", Value("4.2"), "QTDE"},
        {"DATA", Value("31/02/2026"), "não é uma data válida"},
        {"ATIVO", Value("talvez"), "ATIVO"},
        {"ATIVO", Value(2), "ATIVO"},
    };
    for (const Case& c : cases) {
        TField& f = ds.FieldByName(c.field);
        const Value before = f.GetValue();
        try {
            f.SetValue(c.value);
            ADD_FAILURE() << c.field << " took " << c.value.Describe();
        } catch (const EDatabaseError& e) {
            // Only a part is compared, since for some cases just the field's name in the message
            // matters.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(f.GetValue(), before) << c.field;
    }
}

TEST_F(FieldTest, SizeCountsCharactersNotBytes) {
    TField& f = ds.FieldByName("TEXTO");
    f.SetAsString("ação!");  // five characters, seven bytes
    EXPECT_EQ(f.AsString(), "ação!");
    // Six characters, one over the limit. The text before it has seven bytes and fits, so bytes
    // cannot be what is counted.
    EXPECT_THROW(f.SetAsString("açãoss"), EDatabaseError);
    EXPECT_EQ(f.AsString(), "ação!");
}

TEST_F(FieldTest, NullReadsAsEmptyZeroAndFalse) {
    EXPECT_TRUE(ds.FieldByName("VALOR").IsNull());
    EXPECT_EQ(ds.FieldByName("VALOR").AsString(), "");
    EXPECT_EQ(ds.FieldByName("VALOR").AsFloat(), 0);
    EXPECT_EQ(ds.FieldByName("QTDE").AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("DATA").AsDateTime(), DateTime());
    EXPECT_FALSE(ds.FieldByName("ATIVO").AsBoolean());
    ds.FieldByName("VALOR").SetAsFloat(3);
    // Clear() makes the field null again, which is not the same as 0, although AsFloat() gives 0
    // for both.
    ds.FieldByName("VALOR").Clear();
    EXPECT_TRUE(ds.FieldByName("VALOR").IsNull());
}

TEST_F(FieldTest, ReadersConvertBetweenTypes) {
    ds.FieldByName("TEXTO").SetAsString("12,5");
    EXPECT_DOUBLE_EQ(ds.FieldByName("TEXTO").AsFloat(), 12.5);
    ds.FieldByName("TEXTO").SetAsString("abc");
    // Text that is no number makes the reader throw; only null reads as zero.
    EXPECT_THROW(ds.FieldByName("TEXTO").AsFloat(), EDatabaseError);
    ds.FieldByName("VALOR").SetAsFloat(2.6);
    // Reading a fraction as an integer rounds it, 2.6 to 3, whereas writing a fraction into an
    // integer field is refused.
    EXPECT_EQ(ds.FieldByName("VALOR").AsInteger(), 3);
    ds.FieldByName("QTDE").SetAsInteger(7);
    EXPECT_EQ(ds.FieldByName("QTDE").AsFloat(), 7.0);
    ds.FieldByName("DATA").SetAsFloat(2.5);
    // A date as a number counts days from 30 December 1899: two days on is 1 January 1900, and the
    // half is noon.
    EXPECT_EQ(ds.FieldByName("DATA").AsDateTime(), DateTime::FromParts(1900, 1, 1, 12));
}

TEST_F(FieldTest, ValidationSeesTheNewValueAndAThrowKeepsTheOld) {
    TField& f = ds.FieldByName("TEXTO");
    // Set before the handlers are attached, so it appears neither in seen nor in changes.
    f.SetAsString("old");
    std::vector<std::string> seen;
    int changes = 0;
    // While this runs the field already reads as the new value. If it throws, the old value is put
    // back and the exception goes on to the caller.
    f.OnValidate = [&](TField& field) {
        seen.push_back(field.AsString());
        if (field.AsString() == "bad") throw std::runtime_error("refused");
    };
    f.OnChange = [&](TField& field) {
        ++changes;
        EXPECT_EQ(field.AsString(), "good");
    };
    EXPECT_THROW(f.SetAsString("bad"), std::runtime_error);
    EXPECT_EQ(f.AsString(), "old");
    // OnChange runs only after validation has passed, so the refused value never reached it.
    EXPECT_EQ(changes, 0);
    f.SetAsString("good");
    EXPECT_EQ(f.AsString(), "good");
    EXPECT_EQ(seen, (std::vector<std::string>{"bad", "good"}));
    EXPECT_EQ(changes, 1);
}

TEST_F(FieldTest, GetTextHandlerDecidesBothTexts) {
    TField& f = ds.FieldByName("VALOR");
    f.SetAsFloat(1234.5);
    EXPECT_EQ(f.DisplayText(), "1.234,50");
    EXPECT_EQ(f.Text(), "1234,5");  // edit text: no display format
    // Once set, this handler replaces both texts, so the display format no longer applies:
    // AsString() brings 1234.5 with a dot, and the flag tells display from edit text.
    f.OnGetText = [](TField& field, std::string& text, bool display) {
        text = (display ? "R$ " : "") + field.AsString();
    };
    EXPECT_EQ(f.DisplayText(), "R$ 1234.5");
    EXPECT_EQ(f.Text(), "1234.5");
}

TEST_F(FieldTest, SettingNeedsEditOrInsertState) {
    ds.FieldByName("TEXTO").SetAsString("x");
    // Back to browse, where the next assignment must be refused.
    ds.Post();
    try {
        ds.FieldByName("TEXTO").SetAsString("y");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "O conjunto de dados não está em modo de edição ou inserção.");
    }
    ds.FieldByName("QTDE").SetReadOnly(true);
    ds.Edit();
    // The set is in edit state now, so it is the field's own read-only flag that refuses.
    EXPECT_THROW(ds.FieldByName("QTDE").SetAsInteger(1), EDatabaseError);
}

TEST_F(FieldTest, RequiredFieldsAreCheckedAtPost) {
    ds.FieldByName("TEXTO").SetRequired(true);
    // The message names the field by this label, not by TEXTO.
    ds.FieldByName("TEXTO").SetDisplayLabel("Código");
    try {
        ds.Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Campo 'Código' deve ser informado.");
    }
    EXPECT_EQ(ds.State(), dsInsert);
    // An empty string is stored as such and is not null, but a required field treats it as missing
    // all the same.
    ds.FieldByName("TEXTO").SetAsString("");
    EXPECT_THROW(ds.Post(), EDatabaseError);
    ds.FieldByName("TEXTO").SetAsString("a");
    // The failed posts left the row in insert state, so it can be completed and posted without a
    // new append.
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(FieldTest, LookupByNameIgnoresCase) {
    // Compares addresses: both spellings must give the very same field object, not an equal one.
    EXPECT_EQ(&ds.FieldByName("texto"), &ds.FieldByName("TEXTO"));
    EXPECT_EQ(&ds["Valor"], &ds.FieldByName("VALOR"));
    // FindField() answers an unknown name with null, while FieldByName() throws, so only the first
    // suits a field that may be absent.
    EXPECT_EQ(ds.FindField("NADA"), nullptr);
    try {
        ds.FieldByName("NADA");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Campo 'NADA' não encontrado.");
    }
}

TEST(FieldDefaults, MetadataFollowsTheType) {
    TClientDataSet ds;
    TField& text = ds.AddField("NOME", ftString);
    TField& qty = ds.AddField("QTDE", ftFloat);
    EXPECT_EQ(text.Size(), 20);  // a text field declared without size
    EXPECT_EQ(text.DisplayLabel(), "NOME");
    EXPECT_EQ(text.Alignment(), taLeftJustify);
    EXPECT_EQ(qty.Alignment(), taRightJustify);
    EXPECT_EQ(qty.Size(), 0);
    // Names are compared without regard to case, so this clashes with NOME.
    EXPECT_THROW(ds.AddField("nome", ftString, 3), EDatabaseError);
    ds.CreateDataSet();
    // The field list is fixed once the set is open; fields have to be declared before
    // CreateDataSet().
    EXPECT_THROW(ds.AddField("OUTRO", ftString, 3), EDatabaseError);
}
