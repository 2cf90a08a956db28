// The AF selection list: loading on entering the grid, the supplier text,
// the check-box column and the one-supplier rule of the ticks.
#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/import/ListScan.h"

#include "ger11400/services/ServerCalls.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"

#include "tk/Forms.h"
#include "tk/Mask.h"

#include <strings.h>

namespace Cli_ger11401 {

// The combo index picks the code sent to the server. Any index other than 0 or 1, including -1 for
// no selection, falls to "T", so the result is never empty.
std::string TfrmImporta::SituationCode() const {
    switch (cbbSituacao->ItemIndex()) {
        case 0: return "1";  // Baixa Parcial
        case 1: return "Z";  // Em Aberto
        default: return "T";
    }
}

// Turns the filter controls into the arguments of GetAutoForne_Saida and fills cdsAutoForne with
// the answer. A blank supplier or AF number goes out as an empty string. An exception is not
// caught here; dbgAutoForneEnter handles it.
void TfrmImporta::LoadList() {
    std::string supplier = Consiste::EmptyString(medFornecedor->Text()) ? std::string() : CheckedSupplierCode();
    std::string af = Consiste::EmptyString(medNumeroAF->Text()) ? std::string() : medNumeroAF->Text();
    const data::DateTime from = depDtInicial->GetDate();
    const data::DateTime to = depDtFinal->GetDate();
    // "T" needs both date boxes blank. With just one filled in, the flag is empty, and both from
    // and to are passed in either case.
    std::string allDates =
        Consiste::EmptyString(depDtInicial->Text()) && Consiste::EmptyString(depDtFinal->Text()) ? "T" : "";
    std::string situation = SituationCode();

    // Bound to a named local so that it lasts until the load has finished, and is released as well
    // when LoadInto throws.
    Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
    ger11400::services::LoadInto(cdsAutoForne, Net(), "GetAutoForne_Saida",
                                 {host::ByRef(stFilial), host::ByRef(supplier), host::ByRef(af), from, to,
                                  host::ByRef(allDates), host::ByRef(situation)});
}

void TfrmImporta::dbgAutoForneEnter(tk::TObject*) {
    if (confirmed_) return;
    // A failed load has been reported by the result check; the list stays
    // as it was.
    try {
        LoadList();
    } catch (...) {
        tk::Application().HandleException(std::current_exception());
    }
    if (DsParGerFis() == "S") Vd_Forne(true);
}

std::string TfrmImporta::SupplierText(const std::string& inscription, const std::string& personType,
                                      const std::string& companyName) {
    return tk::FormatMaskText(Consiste::PictPess(personType), inscription) + " - " + companyName;
}

void TfrmImporta::cdsAutoForneFORNECEDORGetText(data::TField&, std::string& Text, bool) {
    // Built from the row whatever the server put in the field.
    Text = SupplierText(cdsAutoForne["NRINSJURFORN"].AsString(), cdsAutoForne["IDTPIJURFORN"].AsString(),
                        cdsAutoForne["NMRAZSOCFORN"].AsString());
}

bool TfrmImporta::IsCheckColumn(const data::TColumn& column) const {
    return strcasecmp(column.FieldName().c_str(), "IDCHECK") == 0;
}

// Paints the tick image in the check column; cells of other columns are left untouched.
void TfrmImporta::dbgAutoForneDrawColumnCell(tk::TObject*, const tk::TRect& Rect, int, data::TColumn& Column,
                                             data::TGridDrawState) {
    if (!IsCheckColumn(Column)) return;
    data::TField* selected = dbgAutoForne->SelectedField();
    // While the check column is the selected one, in-place editing is switched off, so the flag
    // changes through the click and key handlers. Nothing in this handler switches it on again.
    if (selected != nullptr && strcasecmp(selected->FieldName().c_str(), "IDCHECK") == 0) {
        data::TDBGridOptions options = dbgAutoForne->Options();
        if (options.Contains(data::dgEditing)) dbgAutoForne->SetOptions(options.Exclude(data::dgEditing));
    }
    const data::TField* flagField = Column.Field();
    const std::string flag = flagField != nullptr ? flagField->AsString() : std::string();
    // A column without a field, or a flag that is neither value, yields no image: the cell is then
    // just cleared.
    const tk::TImage* image = flag == kUnticked ? imgUnChecked : flag == kTicked ? imgChecked : nullptr;

    tk::TCanvas& canvas = dbgAutoForne->Canvas();
    canvas.FillRect(Rect);
    if (image == nullptr) return;
    const tk::TBitmap look = image->Picture();  // scratch copy, for this cell only
    // The image keeps its own width but takes the row's height. With Rect.Left 10 and an image 13
    // wide, it spans 11 to 24.
    const tk::TRect dest{Rect.Left + 1, Rect.Top, Rect.Left + 1 + look.Width(), Rect.Bottom};
    canvas.BrushCopy(dest, look, tk::TRect{0, 0, look.Width(), look.Height()}, tk::clOlive);
}

// A click in any column takes part in the supplier rule: the first row clicked sets stFornecedor,
// and later rows are compared with it. Only the check column goes on to flip the tick.
void TfrmImporta::dbgAutoForneCellClick(data::TColumn& Column) {
    const std::string supplier = cdsAutoForne["CDFORNECED"].AsString();
    if (stFornecedor.empty()) stFornecedor = supplier;
    if (supplier != stFornecedor) Consiste::MensErro(msgPadrao->Msg("Forn_Dif"), true);
    if (IsCheckColumn(Column) && cdsAutoForne.Active() && !cdsAutoForne.IsEmpty()) ToggleCurrent();
}

void TfrmImporta::ToggleCurrent() {
    ListScan scan(*dbgAutoForne, cdsAutoForne);
    data::TField& flag = cdsAutoForne["IDCHECK"];
    // Any value other than kUnticked, an empty one included, becomes kUnticked.
    const std::string next = flag.AsString() == kUnticked ? kTicked : kUnticked;
    cdsAutoForne.Edit();
    flag.SetAsString(next);
    cdsAutoForne.Post();

    // Taken before the walk below moves the cursor, so that Locate can return to the row the user
    // clicked.
    const std::vector<data::Value> key = {cdsAutoForne["NRAUTOFORN"].GetValue(), cdsAutoForne["CDFILDEST"].GetValue(),
                                          cdsAutoForne["CDFILLANC"].GetValue(), cdsAutoForne["DTPROGENTAF"].GetValue()};
    // The recorded supplier becomes the one of the ticked rows, or none.
    bool tickSeen = false;
    // The last ticked row decides. For rows A unticked, B ticked, C unticked, the supplier is
    // cleared at A, set at B and kept at C because tickSeen is now true. With no tick at all it
    // ends empty, and the next click may choose any supplier.
    for (cdsAutoForne.First(); !cdsAutoForne.Eof(); cdsAutoForne.Next()) {
        if (flag.AsString() == kTicked) {
            stFornecedor = cdsAutoForne["CDFORNECED"].AsString();
            tickSeen = true;
        } else if (!tickSeen) {
            stFornecedor.clear();
        }
    }
    cdsAutoForne.Locate("NRAUTOFORN;CDFILDEST;CDFILLANC;DTPROGENTAF", key, data::loCaseInsensitive);
}

void TfrmImporta::dbgAutoForneTitleClick(data::TColumn& Column) {
    if (!IsCheckColumn(Column)) return;
    // Without a supplier or an AF number the list may hold several suppliers.
    if (Consiste::EmptyString(medFornecedor->Text()) && Consiste::EmptyString(medNumeroAF->Text()))
        Consiste::MensErro(msgPadrao->Msg("Forn_Dif"), true);
    // The current row decides for the whole list: if it is unticked, every row becomes ticked,
    // whatever its flag was.
    const std::string next = cdsAutoForne["IDCHECK"].AsString() == kUnticked ? kTicked : kUnticked;
    if (cdsAutoForne.Active() && !cdsAutoForne.IsEmpty()) SetEveryFlag(next);
}

// Writes the same flag to each row, one Edit and Post at a time. The cursor ends on the first row,
// not on the one the user was on.
void TfrmImporta::SetEveryFlag(const std::string& flag) {
    ListScan scan(*dbgAutoForne, cdsAutoForne);
    data::TField& field = cdsAutoForne["IDCHECK"];
    for (cdsAutoForne.First(); !cdsAutoForne.Eof(); cdsAutoForne.Next()) {
        cdsAutoForne.Edit();
        field.SetAsString(flag);
        cdsAutoForne.Post();
    }
    cdsAutoForne.First();
}

void TfrmImporta::dbgAutoForneKeyDown(tk::TObject*, int& Key, tk::TShiftState Shift) {
    if (Key != tk::VK_SPACE || cdsAutoForne.IsEmpty()) return;
    const int index = Consiste::IndiceCol(*dbgAutoForne, "IDCHECK");
    if (index < 0) return;
    // The check column is handed over whichever column has the focus, so Space acts as a click on
    // the current row's box and Ctrl+Space as a click on the column title.
    data::TColumn& column = dbgAutoForne->Columns()[index];
    if (Shift.Contains(tk::ssCtrl)) dbgAutoForneTitleClick(column);
    else dbgAutoForneCellClick(column);
}

}  // namespace Cli_ger11401
