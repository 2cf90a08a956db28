/*
 * Carries the application from configured services to an unloaded package. The main form's
 * callback leads to OpenReceipt, which runs PrepareReceipt and then LaunchReceipt in one
 * dispatched action, so a throw in the first skips the second. The raw form pointer is paired with
 * a weak reference to the form's life, and MainForm checks that before handing the pointer out.
 * Shutdown also runs from the destructor.
 */
#include "shell/Session.h"

#include <chrono>
#include <utility>

#include "host/services/DBGeral.h"
#include "host/services/Halvora.h"
#include "remote/Client.h"
#include "tk/Dialogs.h"
#include "tk/Forms.h"

namespace shell {

Session::Session(const host::Settings& settings, std::filesystem::path package)
    : settings_(settings), package_(std::move(package)) {
    Halvora::Configure(settings_);
    tk::Application().SetTitle("Compras e Estoque");
}

Session::~Session() { Shutdown(); }

TfrmPrincipal& Session::CreateMainForm() {
    if (TfrmPrincipal* existing = MainForm()) return *existing;
    main_ = tk::Application().CreateForm<TfrmPrincipal>("frmPrincipal");
    tk::Application().SetMainForm(main_);
    mainAlive_ = main_->Alive();
    main_->OnOpenReceipt = [this] { OpenReceipt(); };
    main_->Show();
    return *main_;
}

// An expired token means the form is gone: the stale pointer is answered as null, and
// CreateMainForm would then build a new form.
TfrmPrincipal* Session::MainForm() const { return mainAlive_.expired() ? nullptr : main_; }

void Session::PrepareReceipt() {
    package_.Load();
    try {
        host::dtmDBGeral().Connect();
    } catch (const std::exception& e) {
        throw ShellError("Não foi possível abrir o banco de dados da empresa (" + settings_.database +
                         "): " + e.what());
    }
}

void Session::LaunchReceipt() {
    remote::ClientOptions quick;
    quick.connectTimeout = std::chrono::seconds(3);
    quick.readTimeout = std::chrono::seconds(10);
    remote::Client probe(Halvora::WebURL(), Halvora::WebPort(), quick);
    // The result only decides whether to warn; the limits of 3 and 10 seconds bound the wait.
    const remote::CallResult pong = probe.call("Sys", "Ping", {});
    if (!pong.ok) {
        tk::MessageDlg(pong.error +
                           "\nA tela será aberta, mas não poderá consultar nem gravar entregas até que o "
                           "servidor responda.",
                       tk::mtWarning, {tk::mbOK}, 0);
    }
    package_.IniProc();
    // The screen fills the main window's work area, as the clerk works in it.
    for (tk::TForm* form : tk::Screen().Forms())
        if (form->Visible() && form->FormStyle() == tk::fsMDIChild) form->SetWindowState(tk::wsMaximized);
}

void Session::OpenReceipt() {
    tk::Application().Dispatch([this] {
        PrepareReceipt();
        LaunchReceipt();
    });
}

void Session::Shutdown() {
    if (shutdown_) return;
    // Set before the teardown, so the destructor does nothing after an explicit call.
    shutdown_ = true;
    // The package's forms first: their code lives in the package.
    tk::Application().DestroyComponents();
    main_ = nullptr;
    package_.Unload();
}

}  // namespace shell
