/*
 * Builds the main window with its menu and decides whether it may close. The menu entries only
 * forward: Sair calls Close, and the receipt entry calls OnOpenReceipt, which the window's user
 * supplies. A close request reaches FormCloseQuery through OnCloseQuery.
 */
#include "shell/MainForm.h"

namespace shell {

TfrmPrincipal::TfrmPrincipal() {
    SetCaption("Compras e Estoque");
    SetClientWidth(820);
    SetClientHeight(560);
    SetColor(tk::clAppWorkSpace);
    // The clerk's whole screen: the work area of the desktop.
    SetWindowState(tk::wsMaximized);

    mnuPrincipal = Create<tk::TMainMenu>("mnuPrincipal");
    auto item = [this](tk::TMenuItem* parent, const std::string& name, const std::string& caption) {
        auto* entry = Create<tk::TMenuItem>(name);
        entry->SetCaption(caption);
        parent->Add(entry);
        return entry;
    };
    mnuArquivo = item(&mnuPrincipal->Items(), "mnuArquivo", "&Arquivo");
    mnuSair = item(mnuArquivo, "mnuSair", "&Sair");
    mnuEstoque = item(&mnuPrincipal->Items(), "mnuEstoque", "&Estoque");
    mnuRecebimento = item(mnuEstoque, "mnuRecebimento", "&Recebimento de Mercadorias");
    SetMenu(mnuPrincipal);

    mnuSair->OnClick = [this](tk::TObject*) { Close(); };
    mnuRecebimento->OnClick = [this](tk::TObject*) {
        // Tested at each click, so the handler may be set after construction; until then the entry
        // does nothing.
        if (OnOpenReceipt) OnOpenReceipt();
    };
    OnCloseQuery = [this](tk::TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

// Asks the visible child windows in turn and stops at the first refusal, so later ones are not
// asked. CanClose is left as it came when nobody refuses.
void TfrmPrincipal::FormCloseQuery(tk::TObject*, bool& CanClose) {
    for (tk::TForm* form : tk::Screen().Forms()) {
        if (form == this || !form->Visible() || form->FormStyle() != tk::fsMDIChild) continue;
        if (!form->CloseQuery()) {
            CanClose = false;
            return;
        }
    }
}

}  // namespace shell
