#pragma once
// The host's main window: a menu to open the screens and to leave. The
// receipt screen opens as a child window of it.
#include <functional>

#include "tk/Forms.h"
#include "tk/Menus.h"

namespace shell {

class TfrmPrincipal : public tk::TForm {
public:
    TfrmPrincipal();
    std::string_view ClassName() const override { return "TfrmPrincipal"; }

    tk::TMainMenu* mnuPrincipal = nullptr;
    tk::TMenuItem* mnuArquivo = nullptr;
    tk::TMenuItem* mnuSair = nullptr;
    tk::TMenuItem* mnuEstoque = nullptr;
    tk::TMenuItem* mnuRecebimento = nullptr;

    // The "Recebimento de Mercadorias" entry.
    std::function<void()> OnOpenReceipt;

private:
    // Closing the main window asks every child window first.
    void FormCloseQuery(tk::TObject* Sender, bool& CanClose);
};

}  // namespace shell
