// The receipt screen's creation, its actions' enabling across the states of
// the item record set, F12, and the edit and confirm actions.
#include "Fixture.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Halvora.h"

#include <map>

namespace receipt_test {
namespace {

// The enabled entries of the screen's menu, each checked against its button.
std::string Enabled(Cli_ger11400::TfrmEntEstRecMerc& s) {
    // The pairs are written out because the names do not always match: mnuConsiste goes with
    // sbtConsisteEntr and mnuListagem with sbtImprimir. The order here is the order of the words
    // in the result.
    const std::pair<tk::TMenuItem*, tk::TControl*> entries[] = {
        {s.mnuIncluir, s.sbtIncluir},     {s.mnuAlterar, s.sbtAlterar},       {s.mnuExcluir, s.sbtExcluir},
        {s.mnuProcurar, s.sbtProcurar},   {s.mnuVerificar, s.sbtVerificar},   {s.mnuCancelar, s.sbtCancelar},
        {s.mnuConfirmar, s.sbtConfirmar}, {s.mnuConsiste, s.sbtConsisteEntr}, {s.mnuListagem, s.sbtImprimir},
    };
    std::string on;
    for (const auto& [item, button] : entries) {
        EXPECT_EQ(item->Enabled(), button->Enabled()) << item->Name();
        // Dropping the first three letters turns mnuIncluir into "Incluir". With nothing enabled
        // the result is an empty text.
        if (item->Enabled()) on.append(on.empty() ? "" : " ").append(item->Name().substr(3));
    }
    // The printer setup entry is expected to be disabled in every state, so it is checked here and
    // never listed.
    EXPECT_FALSE(s.mnuConfigImpressora->Enabled());
    return on;
}

// Finds the brand column by its position, so reordering the grid's columns would make this look at
// another one.
bool BrandButton(Cli_ger11400::TfrmEntEstRecMerc& s) {
    return s.dbgPadrao->Columns()[4].ButtonStyle() == data::cbsEllipsis;
}

TEST_F(ReceiptTest, TheEnablingFollowsTheItemRecordSet) {
    Launch();
    EXPECT_EQ(Enabled(S()), "");
    EXPECT_FALSE(BrandButton(S()));

    // A new delivery whose first insert got no product: loaded, no items.
    ConfirmImport({kAf101});
    // Lined up after the import's confirmation because the product is asked for after it. Without
    // a product the insert is dropped, which leaves an open but empty record set.
    NoBarCode();
    ToGrid();
    ASSERT_TRUE(S().cdsItEntregaMerc.Active());
    EXPECT_TRUE(S().cdsItEntregaMerc.IsEmpty());
    EXPECT_EQ(Enabled(S()), "Incluir");
    EXPECT_TRUE(S().dbnPadrao->Enabled());

    // Delivery 1: its last item has status "C".
    tk::Focus(*S().medEntrega);
    OpenDelivery("1");
    ASSERT_EQ(S().cdsItEntregaMerc.RecordCount(), 3);
    const std::string all = "Incluir Alterar Excluir Procurar Verificar Consiste Listagem";
    const std::string locked = "Incluir Procurar Verificar Consiste Listagem";
    EXPECT_EQ(Enabled(S()), all);
    // Moving to the record with status "C" takes away Alterar and Excluir but leaves Incluir.
    // Going back and forth afterwards shows that the enabling is worked out again on each move, in
    // both directions.
    Act([&] { S().cdsItEntregaMerc.Last(); });
    EXPECT_EQ(Enabled(S()), locked);
    Act([&] { S().cdsItEntregaMerc.Prior(); });
    EXPECT_EQ(Enabled(S()), all);
    Act([&] { S().cdsItEntregaMerc.Next(); });
    EXPECT_EQ(Enabled(S()), locked);

    // Editing a quantity: only cancel and confirm, and the brand button.
    Act([&] { S().cdsItEntregaMerc.First(); });
    GoToColumn("QTENTRMERC");
    // Typing in the grid is enough to take the record set from browsing to editing; no edit action
    // is needed first.
    tk::TypeText("7");
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsEdit);
    EXPECT_EQ(Enabled(S()), "Cancelar Confirmar");
    EXPECT_TRUE(BrandButton(S()));
    EXPECT_FALSE(S().dbnPadrao->Enabled());
    // Cancelling leaves the first record current, and its status is not "C", so the full list
    // comes back and not the locked one.
    tk::Click(*S().sbtCancelar);
    EXPECT_EQ(Enabled(S()), all);
    EXPECT_FALSE(BrandButton(S()));
}

TEST_F(ReceiptTest, TheConfirmActionAsksAndPostsOnlyOnYes) {
    Launch();
    OpenDelivery("3");
    // The edit action moves the grid to the quantity column, so the digits typed next land there.
    tk::Click(*S().sbtAlterar);
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsEdit);
    EXPECT_EQ(S().ActiveControl(), S().dbgPadrao);
    EXPECT_EQ(S().dbgPadrao->SelectedField()->FieldName(), "QTENTRMERC");
    tk::TypeText("12");

    // Answering no keeps the record in editing with the typed 12. Save() then posts that same
    // edit, which the query below finds on the server.
    Answer("Não");
    tk::Click(*S().sbtConfirmar);
    EXPECT_EQ(messages, std::vector<std::string>{"Confirma operação?"});
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsEdit);

    Save();
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsBrowse);
    EXPECT_EQ(One("SELECT QTENTRMERC FROM ITEMENTREGA WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000003' "
                  "AND NRSEQITENTR = '0001'"),
              "12");
}

TEST_F(ReceiptTest, F12PutsTheFocusOnTheBranchFieldUnlessTheBranchIsFixed) {
    for (const bool oneBranch : {false, true}) {
        SCOPED_TRACE(oneBranch ? "one-branch mode" : "any branch");
        Host().branchMode = oneBranch;
        Configure();
        Launch();
        OpenDelivery("3");
        ASSERT_EQ(S().ActiveControl(), S().dbgPadrao);
        tk::PressKey(tk::VK_F12);
        // F12 cannot focus the disabled branch field of the one-branch mode, so the grid keeps the
        // focus. In the other mode the focus enters the header panel, which closes the items.
        EXPECT_EQ(S().ActiveControl(), oneBranch ? static_cast<tk::TWinControl*>(S().dbgPadrao) : S().medCdFilial);
        if (!oneBranch) {
            EXPECT_FALSE(S().cdsItEntregaMerc.Active());
        }
        tk::Click(*S().sbtFechar);
    }
}

TEST_F(ReceiptTest, CreationShowsTheCurrentBranchAndReportsAnUnknownOneOnlyInTheOneBranchMode) {
    struct Case {
        bool oneBranch;
        std::string branch;
        std::string name;
        std::vector<std::string> shown;
    };
    // Branch 0009 is unknown in both modes and leaves the name empty, but only the one-branch mode
    // shows a message for it. The known branches show none in either mode.
    const Case cases[] = {
        {false, "0002", "Filial Campinas", {}},
        {false, "0009", "", {}},
        {true, "0003", "Filial Santos", {}},
        {true, "0009", "", {"Filial não cadastrada."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch + (c.oneBranch ? " in the one-branch mode" : ""));
        messages.clear();
        Host().branchMode = c.oneBranch;
        Host().branch = c.branch;
        Configure();
        // Lined up only where a message is expected: an unused answer would stay in the queue and
        // fail the Pending() check.
        if (!c.shown.empty()) Answer();
        Launch();
        EXPECT_EQ(platform->Pending(), 0u);
        EXPECT_EQ(messages, c.shown);
        EXPECT_TRUE(S().Visible());
        EXPECT_EQ(S().medCdFilial->Text(), c.branch);
        EXPECT_EQ(S().edtNmFilial->Text(), c.name);
        EXPECT_EQ(S().medCdFilial->Enabled(), !c.oneBranch);
        // The progress animation must be gone once the screen is up, also when creation had to
        // show a message.
        EXPECT_FALSE(Showavi::IsShown());
        tk::Click(*S().sbtFechar);
    }
}

TEST_F(ReceiptTest, AnUnreachableServerAtCreationIsReportedByTheFirstCall) {
    Host().serverPort = 1;  // nothing listens there
    Configure();
    // No answer is lined up here, because opening the screen without a server shows no message.
    // The first one comes with the delivery's check and names the address that was tried.
    Launch();
    EXPECT_TRUE(S().Visible());
    EXPECT_FALSE(Showavi::IsShown());
    Answer();
    OpenDelivery("3");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("127.0.0.1:1"), std::string::npos) << messages[0];
    EXPECT_EQ(S().ActiveControl(), S().medEntrega);
    EXPECT_FALSE(S().cdsItEntregaMerc.Active());

    // The address is read from the host each time a connection opens.
    Host().serverPort = server->port();
    Configure();
    // Closing the connection makes the next call open it again with the new port. The delivery
    // field still holds number 3, so leaving the panel is enough to load its 11 items.
    S().netEntEstRecMerc->Close();
    ToGrid();
    EXPECT_EQ(S().cdsItEntregaMerc.RecordCount(), 11);
}

}  // namespace
}  // namespace receipt_test
