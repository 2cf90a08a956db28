// The routine dialog: shown modally, its buttons close it with their result,
// a derived dialog's handlers run in place of the base ones, and a closed
// dialog is disposed of; its record sets are found by name.
#include "tests/host/forms/Fixture.h"

#include "host/forms/RotiGeral.h"

#include "data/ClientDataSet.h"

namespace {

using formtest::FormsTest;

class TfrmRotina : public host::TfrmRotiGeral {
public:
    TfrmRotina() {
        SetCaption("Rotina");
        lblCodTela->SetCaption("GER00001");
        edtValor = Create<tk::TEdit>("edtValor");
        edtValor->SetParent(grbDadosRel);
        edtValor->SetTabStop(true);
        SetActiveControl(edtValor);
    }
    void FormCreate(tk::TObject* Sender) override {
        TfrmRotiGeral::FormCreate(Sender);
        created = edtValor != nullptr;
    }
    void sbtCancelClick(tk::TObject* Sender) override {
        TfrmRotiGeral::sbtCancelClick(Sender);
        cancelled = true;
    }
    tk::TEdit* edtValor = nullptr;
    bool created = false;
    bool cancelled = false;
};

class RotiGeralTest : public FormsTest {};

TEST_F(RotiGeralTest, ButtonsCloseWithTheirResultAndTheDialogGoesAway) {
    struct Case {
        const char* button;
        int result;
        bool cancelled;
    };
    for (const Case c : {Case{"sbtConfirma", tk::mrOk, false}, Case{"sbtCancel", tk::mrCancel, true},
                         Case{nullptr, tk::mrCancel, false}}) {
        auto* dialog = tk::Application().CreateForm<TfrmRotina>("frmRotina");
        EXPECT_TRUE(dialog->created);
        const auto alive = dialog->Alive();
        bool* cancelled = &dialog->cancelled;
        bool seenCancelled = false;
        platform->Queue([&, c] {
            tk::TForm& modal = tk::RequireModal();
            EXPECT_EQ(&modal, dialog);
            EXPECT_EQ(modal.ActiveControl(), dialog->edtValor);
            if (c.button != nullptr) tk::Click(tk::Require<tk::TControl>(modal, c.button));
            else tk::CloseForm(modal);
            seenCancelled = *cancelled;
        });
        tk::TModalResult result = tk::mrNone;
        tk::Application().Dispatch([&] { result = dialog->ShowModal(); });
        EXPECT_EQ(result, c.result) << (c.button ? c.button : "close box");
        EXPECT_EQ(seenCancelled, c.cancelled);
        EXPECT_TRUE(alive.expired());
    }
}

// A dialog's record sets are found by the name they were registered under,
// in any case; a second set under a taken name, or no set, is refused.
TEST_F(RotiGeralTest, RegisteredRecordSetsAreFoundByName) {
    auto* form = tk::Application().CreateForm<TfrmRotina>("frmRotina");
    data::TClientDataSet cdsItens;
    data::TClientDataSet cdsOutro;
    form->RegisterDataSet("cdsItens", &cdsItens);
    EXPECT_EQ(form->FindDataSet("CDSITENS"), &cdsItens);
    EXPECT_EQ(form->FindDataSet("cdsOutro"), nullptr);
    EXPECT_THROW(form->RegisterDataSet("CdsItens", &cdsOutro), tk::EInvalidOperation);
    EXPECT_THROW(form->RegisterDataSet("cdsOutro", nullptr), tk::EInvalidOperation);
    EXPECT_THROW(form->RegisterDataSet("", &cdsOutro), tk::EInvalidOperation);
    EXPECT_EQ(form->DataSets().size(), 1u);
    form->ClearDataSets();
    EXPECT_EQ(form->FindDataSet("cdsItens"), nullptr);
    form->Free();
}

}  // namespace
