// What a clerk types is neither lost nor misread: quantities in the screen's
// number convention, typed work kept unless the clerk agrees to drop it, a
// new delivery's number shown once its header is stored, Enter in the header.
#include "Fixture.h"

#include "data/SQLQuery.h"
#include "tk/Utf8.h"

#include <algorithm>

namespace receipt_test {
namespace {

using Cli_ger11400::stEntrega;

// Compared whole with messages, so a second or a different question fails the test as well.
const std::string kDropTyped = "Há um item em edição que ainda não foi salvo. Descartar o que foi digitado?";

class ClerkEntryTest : public ReceiptTest {
protected:
    data::TClientDataSet& Items() { return S().cdsItEntregaMerc; }

    // The next message dialog answered with Enter, as a clerk in a hurry
    // does; its text is kept in messages and the default button's caption
    // in `defaults`.
    void AnswerWithEnter() {
        // Enter is pressed on the dialog itself, not on a chosen button, so the outcome depends on
        // which button is the default. The step only waits in the queue until a dialog's modal
        // loop runs it.
        platform->Queue([this] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            messages.push_back(dialog.Message());
            for (const tk::TButton* b : dialog.Buttons())
                if (b->Default()) {
                    std::string caption = b->Caption();
                    // Captions carry the accelerator mark: "&Não" is kept as "Não".
                    std::erase(caption, '&');
                    defaults.push_back(caption);
                }
            tk::PressKey(tk::VK_RETURN);
        });
    }
    // Delivery 3 with its first item's quantity typed as `typed`, not saved.
    void TypedQuantity(const std::string& typed) {
        Existing("3");
        tk::Click(*S().sbtAlterar);
        tk::TypeText(typed);
        // The typed text is still in the grid's editor here. A failed ASSERT leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(Items().State(), data::dsEdit);
    }
    double StoredFirstQuantity() {
        // Read as whole thousandths, so the database's way of writing decimals does not matter:
        // 1234567.125 comes as 1234567125 and is divided by 1000 again.
        return std::stod(One("SELECT CAST(ROUND(QTENTRMERC * 1000) AS INTEGER) FROM ITEMENTREGA "
                             "WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0001'")) /
               1000;
    }

    // Grows by one caption for each dialog answered by AnswerWithEnter; tests that ask twice clear
    // it together with messages.
    std::vector<std::string> defaults;
};

TEST_F(ClerkEntryTest, QuantitiesAreReadWithTheDecimalCommaAndDotsOnlyGroupingThousands) {
    struct Case {
        const char* typed;
        double value;         // stored when accepted
        const char* refused;  // part of the message when refused
    };
    // A dot counts only before a group of three digits: "1.000" is 1000, while "1.5" and "1.00"
    // are refused rather than read as 15 or 100. "1,2,3" gets the other wording, for a text that
    // is no number at all.
    const Case cases[] = {
        {"1.000", 1000, nullptr},
        {"1.000,5", 1000.5, nullptr},
        {"12,25", 12.25, nullptr},
        {"1.234.567,125", 1234567.125, nullptr},
        {"0,001", 0.001, nullptr},
        {"1.5", 0, "'1.5' não é um valor válido para Quantidade"},
        {"1.00", 0, "'1.00' não é um valor válido para Quantidade"},
        {"12.3456", 0, "'12.3456' não é um valor válido para Quantidade"},
        {"1,2,3", 0, "'1,2,3' não é um valor numérico válido para Quantidade."},
    };
    Existing("3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        tk::Click(*S().sbtAlterar);
        // Queued before the typing, because the refusal opens inside TypeCell, which does not
        // return until the message is closed.
        if (c.refused != nullptr) Answer();
        TypeCell("QTENTRMERC", c.typed);
        if (c.refused != nullptr) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(c.refused), std::string::npos) << messages[0];
            // The clerk must see the field's caption, never its column name.
            EXPECT_EQ(messages[0].find("QTENTRMERC"), std::string::npos) << messages[0];
            EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), "QTENTRMERC");
            // The refused text is still being edited; cancelling lets the next case start from a
            // row at rest.
            tk::Click(*S().sbtCancelar);
            continue;
        }
        Save();
        EXPECT_EQ(messages, std::vector<std::string>{"Confirma operação?"});
        EXPECT_DOUBLE_EQ(StoredFirstQuantity(), c.value);
    }
}

TEST_F(ClerkEntryTest, ANumericCellIgnoresLettersAndTheKeypadDecimalKeyTypesAComma) {
    Existing("3");
    tk::Click(*S().sbtAlterar);
    tk::TypeText("2x");
    tk::PressKey(tk::VK_DECIMAL);
    tk::TypeText("5abc");
    // From "2x", the keypad key and "5abc" only the 2, the comma and the 5 get through.
    EXPECT_EQ(S().dbgPadrao->EditorText(), "2,5");
    Save();
    EXPECT_DOUBLE_EQ(StoredFirstQuantity(), 2.5);

    // Letters alone start no edit at all.
    GoToColumn("QTENTRMERC");
    tk::TypeText("abc");
    EXPECT_EQ(Items().State(), data::dsBrowse);
}

// A cell reached with Tab or Shift+Tab while the item is edited takes what is
// typed in place of its value, not after it ("00006" and "3" are not "000063").
TEST_F(ClerkEntryTest, TypingIntoACellReachedWhileEditingReplacesItsValue) {
    Existing("3");
    tk::Click(*S().sbtAlterar);
    GoToColumn("QTENTRMERC");
    // This 7 must be gone in the end: coming back to the cell later, "2" takes its place.
    tk::TypeText("7");
    GoToColumn("CDMARCA");
    ASSERT_TRUE(S().dbgPadrao->EditorMode());
    tk::TypeText("3");
    EXPECT_EQ(S().dbgPadrao->EditorText(), "3");
    GoToColumn("QTENTRMERC");
    // Leaving the cell completed the typed "3" to the five digits of a brand code.
    EXPECT_EQ(Items().FieldByName("CDMARCA").AsString(), "00003");
    tk::TypeText("2");
    EXPECT_EQ(S().dbgPadrao->EditorText(), "2");
    // Only the first key after reaching the cell replaces the value; later ones append, so "2" and
    // ",5" give "2,5".
    tk::TypeText(",5");
    EXPECT_EQ(S().dbgPadrao->EditorText(), "2,5");
    Save();
    EXPECT_DOUBLE_EQ(StoredFirstQuantity(), 2.5);
    EXPECT_EQ(One("SELECT CDMARCA FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0001'"), "00003");
}

// The refusal is longer than the widest message dialog: it is wrapped, and
// the dialog has room for every line above its button.
TEST_F(ClerkEntryTest, ALongRefusalIsShownWholeInItsDialog) {
    Existing("3");
    tk::Click(*S().sbtAlterar);
    std::string text;
    int roomLines = 0;
    int neededLines = 0;
    bool buttonsBelowText = false;
    // Capturing locals by reference works because the step runs inside the TypeCell call below,
    // while they are still alive.
    platform->Queue([&] {
        tk::TMessageForm& dialog = tk::RequireMessageDlg();
        text = dialog.Message();
        const auto* label = dialog.Find<tk::TLabel>("Message");
        ASSERT_NE(label, nullptr);
        // Counted in characters, not bytes: an accented letter takes two bytes in UTF-8 but one
        // place on the screen.
        const int textWidth = static_cast<int>(tk::utf8::Length(text)) * tk::HeadlessCharWidth(label->Font());
        // Rounded up, so a started line counts: a text 250 wide in a label 100 wide gives (250 +
        // 99) / 100 = 3 lines. The room below is rounded down, so a line cut in half does not
        // count.
        neededLines = (textWidth + label->Width() - 1) / label->Width();
        roomLines = label->Height() / tk::HeadlessLineHeight(label->Font());
        buttonsBelowText = std::ranges::all_of(dialog.Buttons(), [&](const tk::TButton* b) {
            return b->Top() >= label->Top() + label->Height() && b->Top() + b->Height() <= dialog.ClientHeight();
        });
        tk::PressKey(tk::VK_RETURN);
    });
    TypeCell("QTENTRMERC", "1.5");
    // The end of the message, with its example of a valid number, shows that the text read was the
    // long one.
    ASSERT_NE(text.find("(1.000,5)."), std::string::npos) << text;
    EXPECT_GT(neededLines, 1);
    EXPECT_GE(roomLines, neededLines);
    EXPECT_TRUE(buttonsBelowText);
    // The refused text stays in the editor for the clerk to correct.
    EXPECT_EQ(S().dbgPadrao->EditorText(), "1.5");
}

TEST_F(ClerkEntryTest, LeavingTypedWorkForTheHeaderAsksAndNoKeepsItWhereItWas) {
    struct Case {
        const char* name;
        std::function<void(Cli_ger11400::TfrmEntEstRecMerc&)> leave;
    };
    // Four ways out of the grid, by key, by focus and by two search buttons; each must ask the
    // same question.
    const std::vector<Case> cases = {
        {"F12", [](Cli_ger11400::TfrmEntEstRecMerc&) { tk::PressKey(tk::VK_F12); }},
        {"a click into the header", [](Cli_ger11400::TfrmEntEstRecMerc& s) { tk::Focus(*s.medEntrega); }},
        {"the delivery search", [](Cli_ger11400::TfrmEntEstRecMerc& s) { tk::Click(*s.btpEntrega); }},
        {"the branch search", [](Cli_ger11400::TfrmEntEstRecMerc& s) { tk::Click(*s.btpFilial); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypedQuantity("77");
        // Taken from the database, to show after "Sim" that the dropped 77 was never stored.
        const double before = StoredFirstQuantity();
        messages.clear();
        defaults.clear();
        AnswerWithEnter();
        c.leave(S());
        // Zero shows that the question did open. ClearSteps then removes an answer nobody took, so
        // a failure here cannot press keys in the next case.
        EXPECT_EQ(platform->Pending(), 0u);
        platform->ClearSteps();
        EXPECT_EQ(messages, std::vector<std::string>{kDropTyped});
        EXPECT_EQ(defaults, std::vector<std::string>{"Não"});
        EXPECT_EQ(Items().State(), data::dsEdit);
        EXPECT_EQ(S().ActiveControl(), S().dbgPadrao);
        EXPECT_EQ(S().dbgPadrao->EditorText(), "77");

        // Yes drops what was typed and lets the clerk go.
        messages.clear();
        Answer("Sim");
        // Once the question is answered "Sim", both searches open their list, which is modal and
        // needs a step of its own, queued after the answer.
        if (std::string(c.name) == "the delivery search" || std::string(c.name) == "the branch search")
            platform->Queue([] { tk::PressKey(tk::VK_ESCAPE); });  // the search list, closed
        c.leave(S());
        platform->ClearSteps();
        EXPECT_EQ(messages, std::vector<std::string>{kDropTyped});
        EXPECT_NE(Items().State(), data::dsEdit);
        EXPECT_EQ(StoredFirstQuantity(), before) << "nothing was saved";
    }
}

TEST_F(ClerkEntryTest, ClosingWithAHalfEnteredItemAsksAndTheUnsentQuestionDefaultsToNo) {
    Existing("3");
    InsertItem(TreeCode("0000000021"));
    TypeCell("QTENTRMERC", "4");
    // Taken while the new row is not yet posted, which is why the count after the save below is
    // expected to be rows + 1.
    const int rows = Items().RecordCount();

    AnswerWithEnter();
    tk::Click(*S().sbtFechar);
    EXPECT_EQ(messages, std::vector<std::string>{kDropTyped});
    EXPECT_EQ(defaults, std::vector<std::string>{"Não"});
    // The form still exists: the default "Não" stopped the closing, and the half-entered row is
    // intact.
    ASSERT_TRUE(Cli_ger11400::boStCriado);
    EXPECT_EQ(Items().State(), data::dsInsert);
    EXPECT_EQ(Items().FieldByName("CDPRODUTO").AsString(), "0000000021");

    // The unsent-changes question of a refused send defaults to No as well.
    Db() << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
            "VALUES ('0001', '0000000003', '0012', '0000000034', 1, '00004')";
    TypeCell("CDMARCA", "3");
    Save(1);
    // The row inserted directly above took number 0012, so the send was refused and the item stays
    // as one unsent change.
    ASSERT_EQ(Items().ChangeCount(), 1);
    messages.clear();
    defaults.clear();
    AnswerWithEnter();
    tk::Click(*S().sbtFechar);
    EXPECT_EQ(defaults, std::vector<std::string>{"Não"});
    EXPECT_TRUE(Cli_ger11400::boStCriado);
    EXPECT_EQ(Items().RecordCount(), rows + 1);

    // The same question answered "Sim" lets the form close with the change unsent.
    Answer("Sim");
    tk::Click(*S().sbtFechar);
    EXPECT_FALSE(Cli_ger11400::boStCriado);
}

TEST_F(ClerkEntryTest, ANewDeliveryShowsItsNumberOnceItsHeaderIsStoredAndReloadsUnderIt) {
    NewDelivery({kAf101});
    // The number is drawn while the delivery is being opened, before any header row exists; the
    // header field stays empty until then.
    const std::string drawn = stEntrega;
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(S().medEntrega->Text(), "");
    // Saving the first item is what stores the header, and with it the number appears on the
    // screen.
    AddItem(TreeCode("0000000021"), "3", "1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ENTREGAMERC WHERE NRENTREGA = '" + drawn + "'"), 1);
    EXPECT_EQ(S().medEntrega->Text(), drawn);

    // Back in the header and out again: the same delivery, no new draw, no import.
    Calls();
    // The Calls() above only empties the record, so the list read below holds just what this trip
    // to the header and back sent.
    tk::Focus(*S().medEntrega);
    ToGrid();
    EXPECT_EQ(platform->Pending(), 0u);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetPrxEntrega"), 0) << testing::PrintToString(calls);
    ASSERT_TRUE(Items().Active());
    EXPECT_EQ(Items().RecordCount(), 1);
    EXPECT_EQ(Items().FieldByName("NRENTREGA").AsString(), drawn);
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 1);  // its AF, as the relation stored it
}

TEST_F(ClerkEntryTest, ADatabaseFailureIsASentenceForTheClerkAndTheTechnicalTextGoesToTheLog) {
    Existing("3");
    std::vector<std::string> logged;
    // The log function writes to a local vector, so it is taken off again before the test ends.
    data::SetDatabaseLog([&](const std::string& text) { logged.push_back(text); });
    Db() << "ALTER TABLE MARCA RENAME TO MARCA_FORA";
    tk::Click(*S().sbtAlterar);
    // Renaming the table makes the brand look-up fail for real; this answers the message it
    // brings.
    Answer();
    TypeCell("CDMARCA", "3");
    data::SetDatabaseLog(nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"Falha ao consultar o banco de dados da empresa."});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("MARCA"), std::string::npos) << logged[0];
    // The log names the table but must not hold the value the clerk typed.
    EXPECT_EQ(logged[0].find("00003"), std::string::npos) << logged[0];
    EXPECT_EQ(Items().State(), data::dsEdit);  // nothing typed is lost
    EXPECT_EQ(Items().FieldByName("CDMARCA").AsString(), "00003");
}

TEST_F(ClerkEntryTest, EnterLeavesAHeaderFieldAsTabDoes) {
    Launch();
    Enter(*S().medCdFilial, "1");
    tk::PressKey(tk::VK_RETURN);
    // Leaving the field completes the number, "1" to "0001", just as "3" becomes "0000000003"
    // below.
    EXPECT_EQ(S().medCdFilial->Text(), "0001");
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);

    Enter(*S().medEntrega, "3");
    tk::PressKey(tk::VK_RETURN);
    EXPECT_EQ(S().medEntrega->Text(), "0000000003");
    ASSERT_TRUE(Items().Active());
    EXPECT_GT(Items().RecordCount(), 0);

    // A number not registered keeps the focus, as Tab does.
    tk::Focus(*S().medEntrega);
    Answer();
    Enter(*S().medEntrega, "9999");
    tk::PressKey(tk::VK_RETURN);
    // The only message of the whole test, so the two accepted fields above raised none.
    EXPECT_EQ(messages, std::vector<std::string>{"Entrega não cadastrada."});
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);
}

}  // namespace
}  // namespace receipt_test
