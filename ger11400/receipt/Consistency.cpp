// The consistency check "Consistir Entrega": each product and brand of the
// delivery is compared with what the delivery's AFs scheduled plus the
// product's tolerance; by the server's setting and the clerk's answer every
// item is then marked "A" (within the limit) or "E" (divergent).
#include "ger11400/receipt/Cli_ger11400.h"

#include "ger11400/services/ServerCalls.h"
#include "ger11400/services/Tolerance.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"

#include "base/ScopeExit.h"

#include "data/Errors.h"
#include "data/Utf8.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Cli_ger11400 {
namespace {

using ger11400::services::Diverges;
using ger11400::services::LoadInto;

constexpr int kIgnorar = 11;   // second button
constexpr int kCancelar = 12;  // third button

// The first row's number, 0 when the set holds no row or the value is null.
double FirstNumber(data::TClientDataSet& ds, const char* field) {
    if (!ds.Active() || ds.IsEmpty()) return 0;
    ds.First();
    const data::TField& f = ds.FieldByName(field);
    return f.IsNull() ? 0 : f.AsFloat();
}

// The first row's text, "" when the set holds no row.
std::string FirstText(data::TClientDataSet& ds, const char* field) {
    if (!ds.Active() || ds.IsEmpty()) return "";
    ds.First();
    return ds.FieldByName(field).AsString();
}

// How the check names a product and brand: "brand - product".
std::string PairOf(const data::TDataSet& ds) {
    return ds.FieldByName("CDMARCA").AsString() + " - " + ds.FieldByName("CDPRODUTO").AsString();
}

// The divergent pairs without regard to letter case, looked up once per item.
std::unordered_set<std::string> FoldedSet(const std::vector<std::string>& list) {
    std::unordered_set<std::string> out;
    out.reserve(list.size());
    for (const std::string& entry : list) out.insert(data::FoldCase(entry));
    return out;
}

}  // namespace

void TfrmEntEstRecMerc::PrefetchProducts(std::vector<std::string> codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    try {
        for (std::size_t first = 0; first < codes.size(); first += kProductsAtOnce) {
            const std::size_t last = std::min(codes.size(), first + kProductsAtOnce) - 1;
            qryValidProds.Close();
            // A short last group repeats its last code in the free places.
            for (std::size_t i = 0; i < static_cast<std::size_t>(kProductsAtOnce); ++i)
                qryValidProds.ParamByName("P_CDARVPROD" + std::to_string(i + 1))
                    .SetAsString(codes[std::min(first + i, last)]);
            qryValidProds.Open();
            for (qryValidProds.First(); !qryValidProds.Eof(); qryValidProds.Next())
                runLookups_->products.emplace(qryValidProds.FieldByName("CDARVPROD").AsString(),
                                              RunLookups::Product{qryValidProds.FieldByName("CDPRODUTO").AsString(),
                                                                  qryValidProds.FieldByName("NMPRODUTO").AsString(),
                                                                  qryValidProds.FieldByName("SGUNIDADE").AsString()});
        }
    } catch (const data::EDatabaseError&) {
        // Each item's own look-up asks again and reports what fails.
        runLookups_->products.clear();
    }
    qryValidProds.Close();
}

// Writes each item's status through an ordinary item post (its checks, its
// sending and the AF relation update), with the grid's display suspended and
// the company database's products and brands looked up once for the run.
// A failing post stops the writing there: that item stays in edit state.
// An item locked with "C" keeps its status: the server never changes it.
// The display and the enabling follow once the writing ends, also after a
// failure: the state the items end in may equal the one they started in, so
// no state change tells the screen to follow it.
void TfrmEntEstRecMerc::WriteStatuses(const std::function<std::string(const data::TDataSet&)>& statusOf) {
    data::TClientDataSet& items = cdsItEntregaMerc;
    std::vector<std::string> treeCodes;
    treeCodes.reserve(static_cast<std::size_t>(items.RecordCount()));
    // One animation for the run: each post's own one nests in it, so the
    // desktop does not show and hide a window once per item.
    const Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
    items.DisableControls();
    dbgPadrao->BeginUpdate();
    runLookups_.emplace();
    const base::ScopeExit resume([this] {
        runLookups_.reset();
        cdsItEntregaMerc.EnableControls();
        dbgPadrao->EndUpdate();
        dtsPadraoStateChange(&dtsPadrao);
    });
    for (items.First(); !items.Eof(); items.Next())
        if (items.FieldByName("IDSTATUSENTR").AsString() != "C")
            treeCodes.push_back(items.FieldByName("CDARVPROD").AsString());
    PrefetchProducts(std::move(treeCodes));
    for (items.First(); !items.Eof(); items.Next()) {
        if (items.FieldByName("IDSTATUSENTR").AsString() == "C") continue;
        const std::string status = statusOf(items);
        items.Edit();
        items.FieldByName("IDSTATUSENTR").SetAsString(status);
        items.Post();
    }
    items.First();
}

// Loads the setting, the delivery's totals and each pair's tolerance and AF
// total; answers the pairs beyond their tolerance.
std::vector<std::string> TfrmEntEstRecMerc::DivergentPairs() {
    std::vector<std::string> divergent;
    LoadInto(cdsConsiteErros, *netEntEstRecMerc, "GetConsiteErros");
    if (!medEntrega->Text().empty()) stEntrega = medEntrega->Text();

    LoadInto(cdsTotItEntrega, *netEntEstRecMerc, "GetTotItEntrega", {medCdFilial->Text(), host::ByRef(stEntrega)});
    for (cdsTotItEntrega.First(); !cdsTotItEntrega.Eof(); cdsTotItEntrega.Next()) {
        const std::string branch = cdsTotItEntrega.FieldByName("CDFILIAL").AsString();
        const std::string product = cdsTotItEntrega.FieldByName("CDPRODUTO").AsString();
        LoadInto(cdsTolerancia, *netEntEstRecMerc, "GetTolerancia", {branch, product});
        LoadInto(cdsTotalAF, *netEntEstRecMerc, "GetTotalAF",
                 {branch, cdsTotItEntrega.FieldByName("NRENTREGA").AsString(),
                  cdsTotItEntrega.FieldByName("CDMARCA").AsString(), product});
        const double scheduled = FirstNumber(cdsTotalAF, "QTPROGENTAF");
        const double tolerance = FirstNumber(cdsTolerancia, "VRTOLEQTDE");
        if (Diverges(cdsTotItEntrega.FieldByName("QTENTRMERC").AsFloat(), scheduled, tolerance))
            divergent.push_back(PairOf(cdsTotItEntrega));
    }
    return divergent;
}

void TfrmEntEstRecMerc::sbtConsisteEntrClick(tk::TObject*) {
    // Only offered while the items are browsed; nothing may be half edited.
    if (cdsItEntregaMerc.State() != data::dsBrowse) return;

    std::vector<std::string> divergent;
    {
        // The check's calls, two per pair, under one animation and busy cursor.
        const Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
        divergent = DivergentPairs();
    }

    const auto allWithin = [](const data::TDataSet&) { return std::string("A"); };
    const std::string setting = FirstText(cdsConsiteErros, "IDERROAVISO");
    if ((setting != "C" && setting != "B") || divergent.empty()) {
        WriteStatuses(allWithin);
        return;
    }

    const int answer =
        Tmsgaler::MsgAlertEx(msgPadrao->Msg("Conf"), tk::mtConfirmation,
                             {msgPadrao->Msg("Btn1"), msgPadrao->Msg("Btn2"), msgPadrao->Msg("Btn3")}, 1, 0, 0);
    Repaint();
    if (answer == kCancelar) return;
    if (answer == kIgnorar) {
        WriteStatuses(allWithin);
        return;
    }
    const std::unordered_set<std::string> folded = FoldedSet(divergent);
    WriteStatuses([&](const data::TDataSet& item) {
        return std::string(folded.count(data::FoldCase(PairOf(item))) > 0 ? "E" : "A");
    });
}

}  // namespace Cli_ger11400
