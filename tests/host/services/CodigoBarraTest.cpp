// The bar-code entry writes a scanned or typed code into a field.
#include "Fixture.h"

#include "host/forms/CodigoBarra.h"
#include "host/services/Consiste.h"

#include "data/ClientDataSet.h"

#include <string>
#include <vector>

namespace {

// Each test starts with an in-memory record set in insert state, holding one 20-character field.
// Its validation handler logs the values it is given, so a test can tell a write from no write.
class CodigoBarraTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        items.AddField("CDARVPROD", data::ftString, 20);
        items.CreateDataSet();
        items.FieldByName("CDARVPROD").OnValidate = [this](data::TField& f) {
            validated.push_back(f.AsString());
            // The one code treated as unknown: the message is shown first, then EAbort stops the
            // write.
            if (f.AsString() == "00.00.000000") Consiste::MensErro("Produto não cadastrado.", true);
        };
        items.Append();
    }

    // Queues what the user does in the entry: types `text`, then presses `key`.
    void Scan(const std::string& text, int key) {
        // Must be queued before CodigoBarra is called: the entry is modal, so these keystrokes run
        // while that call is still waiting.
        platform->Queue([this, text, key] {
            tk::TForm& form = tk::RequireModal();
            formName = form.Name();
            EXPECT_TRUE(tk::Require<tk::TEdit>(form, Codibarra::kEditName).Focused());
            tk::TypeText(text);
            tk::PressKey(key);
        });
    }

    data::TField& code() { return items.FieldByName("CDARVPROD"); }

    data::TClientDataSet items;
    std::vector<std::string> validated;
    std::string formName;
};

TEST_F(CodigoBarraTest, AcceptedCodeIsWrittenAndValidated) {
    struct Case {
        const char* typed;
        int key;
        const char* stored;  // "" = the field stays empty
    };
    // Blanks around a code are dropped, and 22 typed characters are cut to the field's 20. Escape,
    // nothing typed or only blanks must not reach validation at all.
    for (const Case c : {Case{"01.01.000001", tk::VK_RETURN, "01.01.000001"},
                         Case{"  01.01.000002 ", tk::VK_RETURN, "01.01.000002"},
                         Case{"0123456789012345678999", tk::VK_RETURN, "01234567890123456789"},
                         Case{"01.01.000003", tk::VK_ESCAPE, ""}, Case{"", tk::VK_RETURN, ""},
                         Case{"   ", tk::VK_RETURN, ""}}) {
        code().Clear();
        // Cleared after the field is reset, so only what the entry itself writes is counted.
        validated.clear();
        Scan(c.typed, c.key);
        Codibarra::CodigoBarra(code(), nullptr);
        EXPECT_EQ(formName, Codibarra::kFormName);
        EXPECT_EQ(code().AsString(), c.stored) << "typed \"" << c.typed << "\"";
        EXPECT_EQ(validated.size(), *c.stored ? 1u : 0u) << "typed \"" << c.typed << "\"";
    }
}

TEST_F(CodigoBarraTest, EmptyEntryLeavesAFilledFieldAsItWas) {
    code().SetAsString("01.01.000009");
    // Forgets the validation of the preset value, which is not the entry's doing.
    validated.clear();
    Scan("", tk::VK_RETURN);
    Codibarra::CodigoBarra(code(), nullptr);
    EXPECT_EQ(code().AsString(), "01.01.000009");
    EXPECT_TRUE(validated.empty());
}

TEST_F(CodigoBarraTest, FailingValidationKeepsTheOldValueAndGoesOn) {
    Scan("00.00.000000", tk::VK_RETURN);
    std::string shown;
    // Queued second, because the message appears only after the scan step has pressed Return.
    AnswerNext("OK", &shown);
    EXPECT_THROW(Codibarra::CodigoBarra(code(), nullptr), tk::EAbort);
    EXPECT_EQ(shown, "Produto não cadastrado.");
    // The old value here is null, since the appended record was never filled.
    EXPECT_TRUE(code().IsNull());
    EXPECT_EQ(items.State(), data::dsInsert);
}

TEST_F(CodigoBarraTest, BrowsingRecordIsPutInEditState) {
    // Posting ends the insert, so the entry has to switch the record to edit before writing.
    items.Post();
    Scan("01.01.000004", tk::VK_RETURN);
    Codibarra::CodigoBarra(code(), nullptr);
    EXPECT_EQ(items.State(), data::dsEdit);
    EXPECT_EQ(code().AsString(), "01.01.000004");
}

}  // namespace
