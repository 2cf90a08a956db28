// What a clerk types into the receipt screen and its import dialog: branch,
// delivery, AF number, product, quantity and brand. Each hostile text is
// refused with the screen's message (the focus stays on the field) or kept
// out by the field's mask, and nothing reaches the database.
#include "tests/ger11400/receipt/Fixture.h"
#include "tests/reliability/Support.h"

namespace rel {
namespace {

class ScreenInputTest : public receipt_test::ReceiptTest {
protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        probe = std::make_unique<DbProbe>(server->db());
        before = Written();
    }
    void TearDown() override {
        probe.reset();
        ReceiptTest::TearDown();
    }
    // Deliveries, items, relations and applied change ids. (The number
    // counter moves when the screen draws a number for a new delivery,
    // which saves nothing.)
    std::string Written() {
        std::string rows;
        for (const char* table : {"ENTREGAMERC", "ITEMENTREGA", "RELACENTRAF", "ALTERAPLICADA"})
            rows += std::string(table) + "=" + std::to_string(probe->Count(table)) + " ";
        return rows;
    }
    // A message dialog's text is kept in `shown` and the dialog closed.
    void Capture(std::string& shown) {
        platform->Queue([&shown] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            shown = dialog.Message();
            tk::PressButton(dialog, "OK");
        });
    }
    // Runs `act`; the text of the message dialog it opened, if any.
    std::string Shown(const std::function<void()>& act) {
        std::string shown;
        Capture(shown);
        act();
        platform->ClearSteps();
        return shown;
    }
    // `message` empty: the mask kept the text out, and nothing is said.
    void Check(const std::string& shown, const std::string& message) {
        ++tried;
        if (message.empty()) {
            EXPECT_EQ(shown, "");
            ++keptOut;
        } else {
            EXPECT_NE(shown.find(message), std::string::npos) << "shown: " << shown;
            if (!shown.empty()) ++refused;
        }
        EXPECT_EQ(Written(), before) << "something was saved";
    }

    std::unique_ptr<DbProbe> probe;
    std::string before;
    int tried = 0, refused = 0, keptOut = 0;
};

TEST_F(ScreenInputTest, TypedFieldsAreRefusedOrKeptOutAndNothingIsSaved) {
    Launch();
    // The branch: a four-digit mask, looked up on leaving.
    const struct {
        const char* typed;
        const char* held;
        const char* message;
    } branches[] = {
        {"ab", "0001", ""},
        {"'; --", "0001", ""},
        {"\xd9\xa1\xd9\xa2", "0001", ""},
        {"12345", "1234", "Filial não cadastrada."},
        {"9", "0009", "Filial não cadastrada."},
    };
    for (const auto& c : branches) {
        SCOPED_TRACE(std::string("branch ") + c.typed);
        const std::string shown = Shown([&] {
            Enter(*S().medCdFilial, c.typed);
            tk::Focus(*S().medEntrega);
        });
        Check(shown, c.message);
        EXPECT_EQ(S().medCdFilial->Text(), c.held);
        if (*c.message != '\0') {
            EXPECT_EQ(S().ActiveControl(), S().medCdFilial);
        }
    }
    Enter(*S().medCdFilial, "1");
    tk::Focus(*S().medEntrega);

    // The AF number of the import dialog, which a new delivery opens.
    for (const std::string typed : {"'; DROP", "abc", "0000000113", "99999999999"}) {
        SCOPED_TRACE("AF number " + typed);
        std::string shown, held;
        bool kept = false;
        platform->Queue([typed] {
            auto& d = dynamic_cast<Cli_ger11401::TfrmImporta&>(tk::RequireModal());
            tk::Focus(*d.medNumeroAF);
            d.medNumeroAF->SelectAll();
            tk::TypeText(typed);
        });
        platform->Queue([] {  // leaving the filter checks the number
            auto& d = dynamic_cast<Cli_ger11401::TfrmImporta&>(tk::RequireModal());
            tk::Focus(*d.dbgAutoForne);
        });
        Capture(shown);
        platform->Queue([&] {
            auto& d = dynamic_cast<Cli_ger11401::TfrmImporta&>(tk::RequireModal());
            held = d.medNumeroAF->Text();
            kept = d.ActiveControl() == d.medNumeroAF;
            tk::PressButton(d, "Cancelar");
        });
        Enter(*S().medEntrega, "");
        ToGrid();
        EXPECT_EQ(platform->Pending(), 0u);
        platform->ClearSteps();
        Check(shown, "Numero de AF não cadastrado.");
        EXPECT_TRUE(kept) << "the focus left the AF number";
        EXPECT_FALSE(held.empty());
        EXPECT_FALSE(S().cdsItEntregaMerc.Active());
    }

    // The delivery: four characters typed at most, brought to ten digits.
    for (const char* typed : {"'; --", "abcd", "9999", "2", "-1"}) {
        SCOPED_TRACE(std::string("delivery ") + typed);
        const std::string shown = Shown([&] {
            Enter(*S().medEntrega, typed);
            tk::Focus(*S().medCdFilial);
        });
        Check(shown, "Entrega não cadastrada.");
        EXPECT_EQ(S().ActiveControl(), S().medEntrega);
    }
    Enter(*S().medEntrega, "3");
    ToGrid();
    ASSERT_TRUE(S().cdsItEntregaMerc.Active());
    const int items = S().cdsItEntregaMerc.RecordCount();

    // The product, through the bar-code entry and its tree-code mask.
    for (const char* typed : {"99.99.999999", "1e309", "12'; DROP"}) {
        SCOPED_TRACE(std::string("product ") + typed);
        std::string shown;
        BarCode(typed);
        Capture(shown);
        tk::Click(*S().sbtIncluir);
        platform->ClearSteps();
        Check(shown, "Produto não cadastrado.");
        tk::Click(*S().sbtCancelar);
    }

    // The quantity and the brand of a new item; the focus stays in the cell.
    // A numeric cell ignores the letters typed: what is left is read (`kept`)
    // or refused.
    const struct {
        const char* field;
        const char* typed;
        const char* message;  // empty: kept out, the cell holds `kept`
        const char* kept;
    } cells[] = {
        {"QTENTRMERC", "1e309", "", "1309"},
        {"QTENTRMERC", "NaN", "", "1"},
        {"QTENTRMERC", "-inf", "'-' não é um valor numérico válido para Quantidade.", ""},
        {"QTENTRMERC", "0x10", "", "10"},
        {"QTENTRMERC", "1,2,3", "'1,2,3' não é um valor numérico válido para Quantidade.", ""},
        {"QTENTRMERC", "1e-400", "'1-400' não é um valor numérico válido para Quantidade.", ""},
        {"QTENTRMERC", "'; --", "'--' não é um valor numérico válido para Quantidade.", ""},
        {"QTENTRMERC", "1.5", "'1.5' não é um valor válido para Quantidade", ""},
        {"QTENTRMERC", "-0", "Quantidade deve ser maior que zero.", ""},
        {"CDMARCA", "'; --", "Marca não cadastrada.", ""},
        {"CDMARCA", "999999", "Valor muito longo para o campo 'Marca' (máximo 5 caracteres).", ""},
        {"CDMARCA", "abc", "Marca não cadastrada.", ""},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        InsertItem(TreeCode("0000000021"));
        if (std::string(c.field) == "CDMARCA") TypeCell("QTENTRMERC", "2");
        const std::string shown = Shown([&] { TypeCell(c.field, c.typed); });
        Check(shown, c.message);
        if (*c.message == '\0') EXPECT_EQ(S().cdsItEntregaMerc.FieldByName(c.field).AsString(), c.kept);
        else EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), c.field);
        tk::Click(*S().sbtCancelar);
    }
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), items);
    EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 0);
    Summary("hostile input (receipt screen): " + std::to_string(tried) + " inputs tried, " + std::to_string(refused) +
            " refused with the screen's message, " + std::to_string(keptOut) + " kept out by the mask, nothing saved");
}

// Quantities the screen takes but the database could not keep as typed: the
// save shows the server's refusal, the item stays pending, nothing is written.
TEST_F(ScreenInputTest, QuantitiesOutsideTheStoredRangeAreRefusedWhenSaved) {
    Existing("3");
    const std::string range = "deve estar entre 0,000001 e 999999999,999999; nada foi gravado.";
    // The cell ignores letters, so a subnormal is typed in full decimals.
    for (const std::string& typed :
         {std::string("0,") + std::string(309, '0') + "1", std::string("0,0000001"), std::string("1000000000")}) {
        SCOPED_TRACE(typed.substr(0, 20));
        messages.clear();
        AddItem(TreeCode("0000000021"), typed, "3", 1);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], "Confirma operação?");
        EXPECT_NE(messages[1].find(range), std::string::npos) << messages[1];
        EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 1) << "the refused item must stay pending";
        EXPECT_EQ(Written(), before) << "something was saved";
        Act([&] { S().cdsItEntregaMerc.CancelUpdates(); });
    }
}

}  // namespace
}  // namespace rel
