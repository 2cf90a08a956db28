// The routine dialog: shown modally, its buttons close it with their result,
// a derived dialog's handlers run in place of the base ones, and a closed
// dialog is disposed of.
#include "tests/host/forms/Fixture.h"

#include "host/forms/RotiGeral.h"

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

}  // namespace
