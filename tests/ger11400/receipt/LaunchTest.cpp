// Opening the receipt screen: one instance while it is open, a fresh one
// after it closed, and the import offered at launch in the one-branch mode.
#include "Fixture.h"

#include "ger11400/module/Package.h"
#include "ger11400/module/UnitValues.h"

namespace receipt_test {
namespace {

using Cli_ger11400::boStCriado;
using Cli_ger11400::frmEntEstRecMerc;

int OpenScreens() {
    int count = 0;
    for (tk::TForm* form : tk::Screen().Forms()) count += form->ClassName() == "TfrmEntEstRecMerc" ? 1 : 0;
    return count;
}

TEST_F(ReceiptTest, ASecondLaunchShowsTheSameScreenInNormalSizeWithItsData) {
    Launch();
    Cli_ger11400::TfrmEntEstRecMerc* first = frmEntEstRecMerc;
    EXPECT_TRUE(first->Visible());
    EXPECT_EQ(first->Caption(), "Recebimento de Mercadorias");
    EXPECT_EQ(first->lblCodTela->Caption(), "GER11400");
    EXPECT_EQ(first->FormStyle(), tk::fsMDIChild);
    EXPECT_EQ(first->ActiveControl(), first->medEntrega);
    EXPECT_EQ(first->medCdFilial->Text(), "0001");
    EXPECT_EQ(first->edtNmFilial->Text(), "Matriz São Paulo");
    ASSERT_FALSE(platform->CursorHistory().empty());
    EXPECT_EQ(platform->CursorHistory().front(), tk::crHourGlass);
    EXPECT_EQ(platform->CursorHistory().back(), tk::crDefault);

    OpenDelivery("3");
    const int items = first->cdsItEntregaMerc.RecordCount();
    ASSERT_GT(items, 0);
    first->SetWindowState(tk::wsMinimized);

    Launch();
    EXPECT_EQ(frmEntEstRecMerc, first);
    EXPECT_EQ(OpenScreens(), 1);
    EXPECT_EQ(first->WindowState(), tk::wsNormal);
    EXPECT_EQ(first->cdsItEntregaMerc.RecordCount(), items);
    EXPECT_EQ(first->medEntrega->Text(), "0000000003");
}

TEST_F(ReceiptTest, ALaunchAfterCloseMakesAFreshScreen) {
    Launch();
    Enter(*S().medCdFilial, "2");
    std::vector<std::string> disconnected;
    for (host::TNetConnection* net : {S().netEntEstRecMerc, S().netEstoque, S().netInfoProd}) {
        ASSERT_TRUE(net->Connected());
        net->AfterDisconnect = [&disconnected, net](tk::TObject*) { disconnected.push_back(net->Name()); };
    }
    const auto alive = S().Alive();
    tk::Click(*S().sbtFechar);
    EXPECT_FALSE(boStCriado);
    EXPECT_EQ(disconnected, (std::vector<std::string>{"netEntEstRecMerc", "netEstoque", "netInfoProd"}));
    EXPECT_TRUE(alive.expired());  // disposed of once the click was over
    EXPECT_EQ(OpenScreens(), 0);

    Launch();
    EXPECT_EQ(OpenScreens(), 1);
    EXPECT_EQ(S().medCdFilial->Text(), "0001");
    EXPECT_EQ(S().edtNmFilial->Text(), "Matriz São Paulo");
    EXPECT_TRUE(S().Visible());
}

// The application may destroy the screen without closing it (its owner
// goes): the next launch must not show the destroyed one. A screen closed
// and replaced in one action leaves the new one alone when it goes.
TEST_F(ReceiptTest, ADestroyedScreenIsForgottenAndTheNextLaunchMakesAFreshOne) {
    Launch();
    const auto first = S().Alive();
    S().Free();
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(boStCriado);
    EXPECT_EQ(frmEntEstRecMerc, nullptr);

    Launch();
    ASSERT_NE(frmEntEstRecMerc, nullptr);
    EXPECT_EQ(OpenScreens(), 1);
    EXPECT_TRUE(S().Visible());
    EXPECT_EQ(S().medCdFilial->Text(), "0001");

    const auto closed = S().Alive();
    Act([] {
        frmEntEstRecMerc->Close();
        Cli_ger11400::CriaEntEstRebMerc();
    });
    EXPECT_TRUE(closed.expired());
    EXPECT_TRUE(boStCriado);
    ASSERT_NE(frmEntEstRecMerc, nullptr);
    EXPECT_TRUE(S().Visible());
    EXPECT_EQ(OpenScreens(), 1);
}

// The host leaves the grid's data source enabled after creation, so the
// import opens at launch only when something disabled it.
TEST_F(ReceiptTest, InTheOneBranchModeTheImportOpensAtLaunchOnlyWhenTheGridSourceIsDisabled) {
    Host().branchMode = true;
    Configure();
    Launch();
    EXPECT_TRUE(S().dtsPadrao.Enabled());
    EXPECT_EQ(platform->Pending(), 0u);
    EXPECT_FALSE(S().medCdFilial->Enabled());
    EXPECT_FALSE(S().lblFilial->Enabled());
    EXPECT_FALSE(S().btpFilial->Enabled());
    EXPECT_EQ(S().edtNmFilial->Text(), "Matriz São Paulo");

    S().dtsPadrao.SetEnabled(false);
    ConfirmImport({kAf101});
    Launch();
    EXPECT_EQ(platform->Pending(), 0u);
    EXPECT_TRUE(boStCriado);
    EXPECT_TRUE(S().Visible());
    EXPECT_EQ(S().cdsAutFEntr.RecordCount(), 1);

    CancelImport();
    Launch();
    EXPECT_EQ(platform->Pending(), 0u);
    EXPECT_FALSE(boStCriado);
    EXPECT_FALSE(Cli_ger11401::boConfirma);
}

TEST_F(ReceiptTest, WithTheBranchModeOffNoImportOpensAtLaunch) {
    Launch();
    S().dtsPadrao.SetEnabled(false);
    Launch();  // a dialog here would fail the script
    EXPECT_TRUE(boStCriado);
    EXPECT_TRUE(S().medCdFilial->Enabled());
}

TEST_F(ReceiptTest, TheImportLaunchAnswersTheDialogsConfirmation) {
    Launch();
    ConfirmImport({kAf101});
    bool confirmed = false;
    Act([&] { confirmed = Cli_ger11401::CriaImporta(); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(Cli_ger11401::stFilial, "0001");

    CancelImport();
    Act([&] { confirmed = Cli_ger11401::CriaImporta(); });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(tk::Screen().Cursor(), tk::crDefault);
}

}  // namespace
}  // namespace receipt_test

namespace receipt_test {
namespace {

// Loading gives the shared values their start; unloading empties the texts
// and leaves the form references to the application that owns the forms.
TEST(UnitValuesTest, LoadAndUnloadGiveTheSharedValuesTheirLifetime) {
    using namespace Cli_ger11400;
    // Tests before this one in the same process may have loaded the package.
    Finalize();
    Initialize();
    EXPECT_FALSE(boStCriado);
    EXPECT_FALSE(Cli_ger11401::boConfirma);
    EXPECT_EQ(frmEntEstRecMerc, nullptr);
    EXPECT_EQ(inCodiItem, 0);

    boStCriado = true;
    Cli_ger11401::boConfirma = true;
    inCodiItem = 7;
    stEntrega = "0000000006";
    Cli_ger11401::stFilial = "0001";
    Cli_ger11401::stFornecedor = "1001";
    auto* const someScreen = reinterpret_cast<TfrmEntEstRecMerc*>(&inCodiItem);
    frmEntEstRecMerc = someScreen;
    Finalize();
    EXPECT_EQ(stEntrega, "");
    EXPECT_EQ(Cli_ger11401::stFilial, "");
    EXPECT_EQ(Cli_ger11401::stFornecedor, "");
    EXPECT_EQ(frmEntEstRecMerc, someScreen);

    Initialize();
    EXPECT_FALSE(boStCriado);
    EXPECT_FALSE(Cli_ger11401::boConfirma);
    EXPECT_EQ(frmEntEstRecMerc, nullptr);
    EXPECT_EQ(inCodiItem, 0);
    Finalize();
}

}  // namespace
}  // namespace receipt_test
