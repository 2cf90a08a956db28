/*
 * Builds the button column and the client group box, then ties the form and button events to
 * virtual handlers. The lambdas look the handler up when the event fires, so an override in a
 * derived dialog is reached although this constructor runs first. A modal dialog ends through its
 * modal result and any other through Close, and FormClose decides what becomes of the form.
 */
#include "host/forms/RotiGeral.h"

#include "host/controls/Glyphs.h"

namespace host {

TfrmRotiGeral::TfrmRotiGeral() {
    SetBorderStyle(tk::bsDialog);
    SetPosition(tk::poScreenCenter);
    SetClientWidth(537);
    SetClientHeight(305);

    msgPadrao = Create<TMessages>("msgPadrao");

    panMenu = Create<tk::TPanel>("panMenu");
    panMenu->SetParent(this);
    panMenu->SetAlign(tk::alRight);
    panMenu->SetWidth(55);

    sbtConfirma = Create<TButtonFlat>("sbtConfirma");
    sbtConfirma->SetParent(panMenu);
    sbtConfirma->SetBounds(4, 8, 47, 40);
    sbtConfirma->SetCaption("Confirmar");
    sbtConfirma->SetHint("Confirmar");

    sbtCancel = Create<TButtonFlat>("sbtCancel");
    sbtCancel->SetParent(panMenu);
    sbtCancel->SetBounds(4, 52, 47, 40);
    sbtCancel->SetCaption("Cancelar");
    sbtCancel->SetHint("Cancelar");

    lblCodTela = Create<tk::TLabel>("lblCodTela");
    lblCodTela->SetParent(panMenu);
    lblCodTela->SetAutoSize(false);
    lblCodTela->SetAlign(tk::alBottom);
    lblCodTela->SetHeight(16);
    lblCodTela->SetAlignment(tk::taCenter);

    grbDadosRel = Create<tk::TGroupBox>("grbDadosRel");
    grbDadosRel->SetParent(this);
    // Takes what the right-hand panel leaves free: 537 - 55 = 482 of the client width.
    grbDadosRel->SetAlign(tk::alClient);

    // The keyboard reaches confirm and cancel after the dialog's own fields.
    grbDadosRel->SetTabOrder(0);
    panMenu->SetTabOrder(1);
    sbtConfirma->SetTabStop(true);
    sbtCancel->SetTabStop(true);

    OnCreate = [this](tk::TObject* s) { FormCreate(s); };
    OnClose = [this](tk::TObject* s, tk::TCloseAction& a) { FormClose(s, a); };
    sbtConfirma->OnClick = [this](tk::TObject* s) { sbtConfirmaClick(s); };
    sbtCancel->OnClick = [this](tk::TObject* s) { sbtCancelClick(s); };
}

void TfrmRotiGeral::FormCreate(tk::TObject*) {}

// With caFree the toolkit frees the form after the close, so a pointer to it must not be kept.
void TfrmRotiGeral::FormClose(tk::TObject*, tk::TCloseAction& Action) { Action = tk::caFree; }

void TfrmRotiGeral::sbtConfirmaClick(tk::TObject*) {
    if (Modal()) SetModalResult(tk::mrOk);
    else Close();
}

void TfrmRotiGeral::sbtCancelClick(tk::TObject*) {
    if (Modal()) SetModalResult(tk::mrCancel);
    else Close();
}

}  // namespace host
