#include "Screen.h"
#include "tests/support/PackageStart.h"

#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/receipt/Cli_ger11400.h"
#include "ger11400/report/Cli_ger11402.h"

#include "host/services/GridText.h"
#include "host/services/Halvora.h"
#include "host/services/Settings.h"

#include "data/controls/GridInput.h"
#include "tk/Toolkit.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Cli_ger11400::frmEntEstRecMerc;

Cli_ger11400::TfrmEntEstRecMerc& screen() { return *frmEntEstRecMerc; }

double timed(const std::function<void()>& action) {
    const auto t0 = Clock::now();
    if (!tk::Application().Dispatch(action)) throw std::runtime_error("a screen action did not run to its end");
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Focus on the delivery number as a click would, the number typed over it,
// then on to the grid: the header panel is left and the delivery loaded.
void openDelivery(const std::string& number) {
    auto& s = screen();
    tk::Focus(*s.medEntrega);
    s.medEntrega->SelectAll();
    // The field takes 4 digits and pads them: typed as a clerk types it.
    tk::TypeText(number.substr(std::min(number.find_first_not_of('0'), number.size())));
    tk::Focus(*s.dbgPadrao);
    if (!s.cdsItEntregaMerc.Active()) throw std::runtime_error("delivery " + number + " did not open");
}

// Every message dialog of the next action answered with `button`.
void answerAll(tk::HeadlessPlatform& platform, const std::string& button, int count) {
    for (int i = 0; i < count; ++i) platform.Queue([button] { tk::PressButton(tk::RequireMessageDlg(), button); });
}

void goToColumn(const std::string& field) {
    data::TDBGrid& grid = *screen().dbgPadrao;
    int target = -1;
    for (int i = 0; i < grid.Columns().Count(); ++i)
        if (grid.Columns()[i].FieldName() == field) target = i;
    if (target < 0) throw std::runtime_error("no grid column " + field);
    for (int guard = 0; grid.SelectedIndex() != target && guard < 20; ++guard) {
        const int before = grid.SelectedIndex();
        tk::PressKey(tk::VK_TAB, grid.SelectedIndex() < target ? tk::TShiftState{} : tk::TShiftState{tk::ssShift});
        if (grid.SelectedIndex() == before) break;
    }
}

void typeCell(const std::string& field, const std::string& text) {
    goToColumn(field);
    tk::TypeText(text);
    data::TDBGrid& grid = *screen().dbgPadrao;
    const bool last = grid.SelectedIndex() == grid.Columns().Count() - 1;
    tk::PressKey(tk::VK_TAB, last ? tk::TShiftState{tk::ssShift} : tk::TShiftState{});
}

// A new item typed in (untimed): the product by its tree code, quantity, brand.
void typeItem(tk::HeadlessPlatform& platform, const std::string& treeCode) {
    platform.Queue([treeCode] {
        tk::RequireModal();
        tk::TypeText(treeCode);
        tk::PressKey(tk::VK_RETURN);
    });
    tk::Click(*screen().sbtIncluir);
    typeCell("QTENTRMERC", "2");
    typeCell("CDMARCA", "3");
}

// A step of the import dialog's modal loop; the dialog must be the open one.
void onImportDialog(tk::HeadlessPlatform& platform, std::function<void(Cli_ger11401::TfrmImporta&)> step) {
    platform.Queue([step = std::move(step)] {
        if (Cli_ger11401::frmImporta == nullptr || tk::ActiveModal() != Cli_ger11401::frmImporta)
            throw std::runtime_error("the import dialog is not open");
        step(*Cli_ger11401::frmImporta);
    });
}

// A new delivery started from the ticked AFs: the number field left empty
// opens the import dialog; the supplier typed in its filter and the list
// loaded (untimed), every AF ticked through the check column's title, then
// the confirm click, timed until the dialog is closed with the receipt
// screen's AF, AF product and brand record sets filled. The new delivery's
// first item asks for its bar code, which is cancelled.
double importOnce(tk::HeadlessPlatform& platform, const ScreenTarget& target) {
    auto& s = screen();
    if (s.cdsItEntregaMerc.Active() && s.cdsItEntregaMerc.ChangeCount() > 0) answerAll(platform, "Sim", 1);
    const auto confirmed = std::make_shared<Clock::time_point>();
    const auto hidden = std::make_shared<Clock::time_point>();
    onImportDialog(platform, [&target](Cli_ger11401::TfrmImporta& d) {
        tk::Focus(*d.medFornecedor);
        d.medFornecedor->SelectAll();
        tk::TypeText(target.importInscription);
    });
    onImportDialog(platform, [&target](Cli_ger11401::TfrmImporta& d) {
        tk::Focus(*d.dbgAutoForne);
        if (d.cdsAutoForne.RecordCount() != target.importAfs)
            throw std::runtime_error("the import list holds " + std::to_string(d.cdsAutoForne.RecordCount()) +
                                     " AFs, not " + std::to_string(target.importAfs));
    });
    onImportDialog(platform, [hidden](Cli_ger11401::TfrmImporta& d) {
        const int check = Consiste::IndiceCol(*d.dbgAutoForne, "IDCHECK");
        if (check < 0 || !data::ClickTitle(*d.dbgAutoForne, check))
            throw std::runtime_error("the check column took no click");
        // A modal form fires no OnHide: it is deactivated once hidden, as
        // the receipt screen becomes active again.
        d.OnDeactivate = [hidden, &d](tk::TObject*) {
            if (!d.Visible()) *hidden = Clock::now();
        };
    });
    onImportDialog(platform, [confirmed](Cli_ger11401::TfrmImporta& d) {
        *confirmed = Clock::now();
        tk::Click(*d.sbtConfirma);
    });
    platform.Queue([] {
        tk::RequireModal();
        tk::PressKey(tk::VK_ESCAPE);
    });
    timed([&s] {
        tk::Focus(*s.medEntrega);
        s.medEntrega->SelectAll();
        tk::PressKey(tk::VK_DELETE);
        tk::Focus(*s.dbgPadrao);
    });
    if (platform.Pending() != 0) throw std::runtime_error("the import did not take every step");
    if (s.cdsAutFEntr.RecordCount() != target.importAfs || s.cdsAutoForne.RecordCount() != target.importRows)
        throw std::runtime_error("the import brought " + std::to_string(s.cdsAutFEntr.RecordCount()) + " AFs and " +
                                 std::to_string(s.cdsAutoForne.RecordCount()) + " AF product rows");
    if (*hidden < *confirmed) throw std::runtime_error("the import dialog was not closed by its confirm");
    return std::chrono::duration<double, std::milli>(*hidden - *confirmed).count();
}

// The size of the server's log once it stopped growing: the server writes
// it from a thread of its own, a little after each answer.
std::uintmax_t settledSize(const std::string& log) {
    std::uintmax_t size = std::filesystem::file_size(log);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uintmax_t now = std::filesystem::file_size(log);
        if (now == size) break;
        size = now;
    }
    return size;
}

// The calls the server logged from `offset` on, by "Module.Method".
std::map<std::string, ScreenTimes::Logged> loggedCalls(const std::string& log, std::uintmax_t offset) {
    settledSize(log);
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(offset));
    std::map<std::string, ScreenTimes::Logged> calls;
    // A call's line: time, "Module.Method", HTTP status, "ok" or "failed",
    // the server's time in ms, ...
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string time, call, status, outcome;
        double ms = 0;
        if (!(words >> time >> call >> status >> outcome >> ms)) continue;
        if (call.find('.') == std::string::npos || (outcome != "ok" && outcome != "failed")) continue;
        ScreenTimes::Logged& c = calls[call];
        ++c.count;
        c.serverMs += ms;
    }
    return calls;
}

}  // namespace

std::vector<ScreenTimes> runScreen(const ScreenTarget& target) {
    tk::HeadlessPlatform& platform = tk::UseHeadless();
    host::Settings settings = Halvora::Current();
    settings.serverHost = target.host;
    settings.serverPort = target.port;
    settings.database = target.database;
    settings.branch = "0001";
    settings.branchMode = false;
    Halvora::Configure(settings);
    test_support::StartPackage();
    tk::TForm* main = tk::Application().CreateForm<tk::TForm>("frmPrincipal");
    tk::Application().SetMainForm(main);
    main->Show();
    timed([] { Cli_ger11400::CriaEntEstRebMerc(); });

    std::vector<ScreenTimes> out;
    const auto run = [&](const std::string& name, int reps, const std::function<void()>& before,
                         const std::function<void()>& action, bool countCalls = false) {
        if (target.wants && !target.wants(name)) return;
        ScreenTimes t{name, {}};
        countCalls = countCalls && !target.serverLog.empty();
        try {
            for (int i = 0; i < reps; ++i) {
                if (before) timed(before);
                const std::uintmax_t mark = countCalls ? settledSize(target.serverLog) : 0;
                t.ms.push_back(timed(action));
                if (countCalls) t.calls = loggedCalls(target.serverLog, mark);
                platform.ClearSteps();
            }
        } catch (const std::exception& e) {
            throw std::runtime_error(name + ": " + e.what());
        }
        out.push_back(std::move(t));
    };
    const auto paint = [&platform] { platform.Paint(*screen().dbgPadrao); };

    run("screen: open delivery (demo 3), grid painted", target.reps, {}, [&] {
        openDelivery("3");
        paint();
    });
    run("screen: open delivery (10,000 items), grid painted", std::max(10, target.reps / 2), {}, [&] {
        openDelivery(target.bigDelivery);
        paint();
    });
    run(
        "screen: leave branch field", target.reps,
        [] {
            tk::Focus(*screen().medCdFilial);
            screen().medCdFilial->SelectAll();
        },
        [] {
            tk::TypeText("1");
            tk::Focus(*screen().medEntrega);
        });
    run(
        "screen: verify items", target.reps, [] { openDelivery("3"); }, [] { tk::Click(*screen().sbtVerificar); });
    run(
        "screen: save item", target.reps,
        [&] {
            openDelivery("3");
            typeItem(platform, target.treeCode);
        },
        [&] {
            answerAll(platform, "Sim", 1);
            tk::Click(*screen().sbtConfirmar);
        });
    run(
        "screen: delete item", target.reps,
        [] {
            openDelivery("3");
            screen().cdsItEntregaMerc.Last();
        },
        [&] {
            answerAll(platform, "Sim", 1);
            tk::Click(*screen().sbtExcluir);
        });
    run(
        "screen: consistency check (1,000 pairs)", 2,
        [&] {
            // Every status the last check wrote was answered; a change still
            // pending would be asked about on leaving the grid.
            if (screen().cdsItEntregaMerc.Active() && screen().cdsItEntregaMerc.ChangeCount() > 0)
                answerAll(platform, "Sim", 1);
            openDelivery(target.checkDelivery);
        },
        [&] {
            // Every pair is over its AF total here: the divergence is confirmed.
            answerAll(platform, "Confirmar", 1);
            tk::Click(*screen().sbtConsisteEntr);
        },
        true);

    const int perAf = target.importAfs > 0 ? target.importRows / target.importAfs : 0;
    const std::string importRow = "screen: import " + std::to_string(target.importAfs) + " AFs of " +
                                  std::to_string(perAf) + " items, confirm to dialog closed";
    if (!target.importInscription.empty() && (!target.wants || target.wants(importRow))) {
        ScreenTimes t{importRow, {}};
        try {
            for (int i = 0; i < std::max(10, target.reps / 2); ++i) {
                t.ms.push_back(importOnce(platform, target));
                platform.ClearSteps();
            }
        } catch (const std::exception& e) {
            throw std::runtime_error(t.action + ": " + e.what());
        }
        out.push_back(std::move(t));
    }

    platform.ClearSteps();
    tk::Application().DestroyComponents();
    tk::Application().ProcessMessages();
    return out;
}

}  // namespace e2e
