// Opening the receipt screen: one instance while it is open.
#include "ger11400/receipt/Cli_ger11400.h"

#include "ger11400/import/Cli_ger11401.h"

#include "host/services/Halvora.h"

#include "tk/Forms.h"

namespace Cli_ger11400 {
namespace {

constexpr const char* kFormName = "frmEntEstRecMerc";

// The cursor goes back to the default however the launch ends.
struct HourGlass {
    HourGlass() { tk::Screen().SetCursor(tk::crHourGlass); }
    ~HourGlass() { tk::Screen().SetCursor(tk::crDefault); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;
};

}  // namespace

void CriaEntEstRebMerc() {
    {
        HourGlass wait;
        if (!boStCriado) {
            // A closed screen waits to be disposed of until its user action
            // ends; it gives up its name to the new one.
            if (tk::TComponent* closed = tk::Application().FindComponent(kFormName)) closed->SetName("");
            frmEntEstRecMerc = tk::Application().CreateForm<TfrmEntEstRecMerc>(kFormName);
            boStCriado = true;
        }
        frmEntEstRecMerc->Show();
        frmEntEstRecMerc->SetWindowState(tk::wsNormal);
    }
    if (Halvora::ModuFili() && !frmEntEstRecMerc->dtsPadrao.Enabled()) {
        if (!Cli_ger11401::CriaImporta()) frmEntEstRecMerc->Close();
    }
}

}  // namespace Cli_ger11400
