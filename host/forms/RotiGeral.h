#pragma once
// The host's routine dialog: a modal form with the data group box on the
// left and a button column on the right (confirm, cancel). A dialog derives
// from it, fills grbDadosRel in its constructor and overrides the handlers
// (calling the base first). Closing disposes of the dialog once the user
// action that showed it has ended.
#include "host/controls/ButtonFlat.h"
#include "host/forms/DataSets.h"
#include "host/services/Messages.h"

#include "tk/Forms.h"
#include "tk/StdCtrls.h"

namespace host {

class TfrmRotiGeral : public tk::TForm, public TDataSetRegistry {
public:
    TfrmRotiGeral();
    std::string_view ClassName() const override { return "TfrmRotiGeral"; }

    tk::TGroupBox* grbDadosRel = nullptr;
    tk::TPanel* panMenu = nullptr;
    TButtonFlat* sbtConfirma = nullptr;
    TButtonFlat* sbtCancel = nullptr;
    tk::TLabel* lblCodTela = nullptr;
    TMessages* msgPadrao = nullptr;

    virtual void FormCreate(tk::TObject* Sender);
    virtual void FormClose(tk::TObject* Sender, tk::TCloseAction& Action);
    // Base: closes the dialog with the result mrOk (a dialog shown without being modal
    // just closes).
    virtual void sbtConfirmaClick(tk::TObject* Sender);
    // Base: closes the dialog with the result mrCancel.
    virtual void sbtCancelClick(tk::TObject* Sender);
};

}  // namespace host
