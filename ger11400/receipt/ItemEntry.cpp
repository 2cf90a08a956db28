// Delivery items: numbering and defaults, the product captured by the
// bar-code entry, the product, quantity and brand checks, the header created
// before the first item is saved, every saved or deleted item sent to the
// server at once, the grid's column exits, brand search, Escape and drawing.
#include "ger11400/receipt/Cli_ger11400.h"

#include "base/ScopeExit.h"

#include "base/Text.h"

#include "ger11400/services/ServerCalls.h"

#include "host/forms/CodigoBarra.h"
#include "host/forms/ShowAvi.h"
#include "host/search/Pesquisa.h"
#include "host/services/Consiste.h"
#include "host/services/Estoque.h"
#include "host/services/GridText.h"

#include "tk/Exceptions.h"
#include "tk/Forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace Cli_ger11400 {
namespace {

using ger11400::services::CallChecked;
using ger11400::services::LoadInto;

// A row with an unsent change gets these colours and the mark in its CDARVPROD cell. A selected
// cell takes the mark alone and keeps the selection colours.
constexpr tk::TColor kPendingBack = tk::RGB(0xFF, 0xD8, 0xD8);
constexpr tk::TColor kPendingText = tk::RGB(0x80, 0x00, 0x00);
constexpr const char* kPendingMark = "* ";

// The sequence number of an item text, or -1 for an empty or non-numeric one.
int SequenceOf(const std::string& text) {
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "0012" gives 12, while "12A" stops before the end and
    // gives -1. An empty text fails the conversion and also gives -1.
    return ec == std::errc() && end == text.data() + text.size() ? value : -1;
}

// The key of an item row: branch, delivery and sequence.
std::string KeyOf(const std::string& branch, const std::string& number, const std::string& sequence) {
    // The separator keeps different items apart: without it, branch "1" with delivery "23" and
    // branch "12" with delivery "3" would share a key. RefreshPending stores keys built here and
    // the grid looks them up, so both sides must go on using this function.
    return branch + '|' + number + '|' + sequence;
}

// Runs `check`; when it fails, runs `onFailure` and lets the failure go on.
template <class F, class G>
void OnFailure(F&& check, G&& onFailure) {
    try {
        check();
    } catch (const tk::ScriptFailure&) {
        // A ScriptFailure passes without running onFailure, so this handler has to stay ahead of
        // the general one.
        throw;
    } catch (...) {
        // The clean-up runs before the rethrow, so the focus is already on the faulty field when
        // the failure reaches the caller.
        onFailure();
        throw;
    }
}

}  // namespace

// ---- numbering and defaults --------------------------------------------------------------

void TfrmEntEstRecMerc::cdsItEntregaMercBeforeInsert(data::TDataSet&) {
    // The number is worked out before the insert because cdsItEntregaMercNewRecord adds 1 to it.
    // An empty delivery leaves 0 here, so its first item gets number 1.
    inCodiItem = 0;
    if (cdsItEntregaMerc.IsEmpty()) return;
    // The highest number, not the last row's: a row inserted before the last
    // one would otherwise hand out a number twice.
    for (int row = 0; row < cdsItEntregaMerc.ViewCount(); ++row)
        cdsItEntregaMerc.WithViewRow(row, [&] {
            // A text without a number counts as -1 and cannot lower the maximum. Rows numbered
            // 0001, 0003 and 0002 leave 3, and the new item becomes 4.
            inCodiItem = std::max(inCodiItem, SequenceOf(cdsItEntregaMerc.FieldByName("NRSEQITENTR").AsString()));
        });
    cdsItEntregaMerc.Last();
}

void TfrmEntEstRecMerc::cdsItEntregaMercNewRecord(data::TDataSet&) {
    cdsItEntregaMerc.FieldByName("NRSEQITENTR").SetAsString(Consiste::Ajusta(std::to_string(inCodiItem + 1), 4));
}

// Fills the new row's delivery and branch, then has the product code captured at once. A row for
// which no code was captured is given up again.
void TfrmEntEstRecMerc::cdsItEntregaMercAfterInsert(data::TDataSet&) {
    cdsItEntregaMerc.FieldByName("NRENTREGA").SetAsString(NumeroEntrega());
    cdsItEntregaMerc.FieldByName("CDFILIAL").SetAsString(medCdFilial->Text());
    FocusItemField("CDARVPROD");
    const int brand = Consiste::IndiceCol(*dbgPadrao, "CDMARCA");
    // The button drawn by this style is what leads the clerk to the brand search in
    // dbgPadraoEditButtonClick.
    if (brand >= 0) dbgPadrao->Columns()[brand].SetButtonStyle(data::cbsEllipsis);
    data::TField& code = cdsItEntregaMerc.FieldByName("CDARVPROD");
    Codibarra::CodigoBarra(code, dbgPadrao);
    // The capture leaves its result in the field, which is why the field is read again here. The
    // state is tested too, because the insert may no longer be open when the capture returns.
    if (code.AsString().empty() && cdsItEntregaMerc.State() == data::dsInsert) cdsItEntregaMerc.Cancel();
}

// Status "C" is given outside the receipt and locks the item; the server
// refuses its changes, so the screen does not start one.
void TfrmEntEstRecMerc::cdsItEntregaMercBeforeEdit(data::TDataSet&) {
    if (cdsItEntregaMerc.FieldByName("IDSTATUSENTR").AsString() == "C")
        Consiste::MensErro(msgPadrao->Msg("Item_Bloq"), true);
}

void TfrmEntEstRecMerc::cdsItEntregaMercBeforeDelete(data::TDataSet&) {
    // The lock is tested only for a row at rest, not for one still being inserted or edited.
    if (cdsItEntregaMerc.State() == data::dsBrowse && cdsItEntregaMerc.FieldByName("IDSTATUSENTR").AsString() == "C")
        Consiste::MensErro(msgPadrao->Msg("Item_Bloq"), true);
}

// While the items' controls are suspended (the consistency check's run), the
// enabling follows once at the end instead of at every row.
void TfrmEntEstRecMerc::cdsItEntregaMercAfterScroll(data::TDataSet&) {
    if (!cdsItEntregaMerc.ControlsDisabled()) dtsPadraoStateChange(&dtsPadrao);
}

// ---- checks ----------------------------------------------------------------------------------

void TfrmEntEstRecMerc::cdsItEntregaMercCDARVPRODValidate(data::TField&) {
    // The product check comes first: when it fails, the exception leaves before the quantity is
    // touched. Changing the code of an existing item also puts its quantity back to 1.
    Vd_Produto(false);
    cdsItEntregaMerc.FieldByName("QTENTRMERC").SetAsFloat(1);
}

void TfrmEntEstRecMerc::Vd_Produto(bool required) {
    const std::string code = cdsItEntregaMerc.FieldByName("CDARVPROD").AsString();
    if (code.empty()) {
        if (required)
            OnFailure([&] { Consiste::MensErro(msgPadrao->Msg("Prod_Inf"), true); },
                      [&] { FocusItemField("CDARVPROD"); });
        return;
    }
    if (cdsItEntregaMerc.State() == data::dsBrowse) return;
    OnFailure(
        [&] {
            RunLookups::Product product;
            const auto known = [&]() -> const RunLookups::Product* {
                if (!runLookups_) return nullptr;
                const auto it = runLookups_->products.find(code);
                return it == runLookups_->products.end() ? nullptr : &it->second;
            }();
            if (known != nullptr) {
                product = *known;
            } else {
                qryValidProd.Close();
                qryValidProd.ParamByName("P_CDARVPROD").SetAsString(code);
                qryValidProd.Open();
                if (qryValidProd.IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Prod_Cad"), true);
                product = {qryValidProd.FieldByName("CDPRODUTO").AsString(),
                           qryValidProd.FieldByName("NMPRODUTO").AsString(),
                           qryValidProd.FieldByName("SGUNIDADE").AsString()};
            }
            const std::string branch = medCdFilial->Text();
            // Through the stock connection the screen keeps open: the same call
            // to the same module and address, without a connection per item.
            if (ActiveControl() == dbgPadrao) Lib00210::Validacao_Produto(*netEstoque, branch, code, " ");
            cdsItEntregaMerc.FieldByName("CDPRODUTO").SetAsString(product.code);
            cdsItEntregaMerc.FieldByName("NMPRODUTO").SetAsString(product.name);
            cdsItEntregaMerc.FieldByName("SGUNIDADE").SetAsString(product.unit);
            Lib00200::ProdCadFilial(*netEstoque, branch, cdsItEntregaMerc.FieldByName("CDPRODUTO").AsString(), false);
        },
        [&] {
            if (ItemsEditing())
                for (const char* name : {"CDPRODUTO", "NMPRODUTO", "SGUNIDADE"})
                    cdsItEntregaMerc.FieldByName(name).Clear();
            FocusItemField("CDARVPROD");
        });
}

void TfrmEntEstRecMerc::Vd_Marca(bool required) {
    data::TField& brand = cdsItEntregaMerc.FieldByName("CDMARCA");
    OnFailure(
        [&] {
            if (brand.AsString().empty()) {
                if (required) Consiste::MensErro(msgPadrao->Msg("Marca_inf"), true);
                return;
            }
            brand.SetAsString(Consiste::Ajusta(brand.AsString(), 5));
            const std::string code = brand.AsString();
            if (runLookups_) {
                if (const auto known = runLookups_->brands.find(code); known != runLookups_->brands.end()) {
                    cdsItEntregaMerc.FieldByName("NMMARCA").SetAsString(known->second);
                    return;
                }
            }
            qryMarcas.Close();
            qryMarcas.ParamByName("P_CDMARCA").SetAsString(code);
            qryMarcas.ParamByName("P_TCDMARCA").SetAsString("");
            qryMarcas.Open();
            if (qryMarcas.IsEmpty()) {
                FocusItemField("CDMARCA");
                Consiste::MensErro(msgPadrao->Msg("Marca_NCad"), true);
            }
            const std::string name = qryMarcas.FieldByName("NMMARCA").AsString();
            cdsItEntregaMerc.FieldByName("NMMARCA").SetAsString(name);
            if (runLookups_) runLookups_->brands.emplace(code, name);
        },
        [&] { FocusItemField("CDMARCA"); });
}

// The last gate before an item is saved. Product, quantity and brand are checked first, so a
// refused item stops the post before any header is created for it. The delivery number is settled
// after that, and the header is stored last.
void TfrmEntEstRecMerc::cdsItEntregaMercBeforePost(data::TDataSet&) {
    Vd_Produto(true);

    const data::TField& quantity = cdsItEntregaMerc.FieldByName("QTENTRMERC");
    // A missing quantity is told apart from a wrong one, so each gets its own message.
    if (quantity.IsNull()) {
        FocusItemField("QTENTRMERC");
        Consiste::MensErro(msgPadrao->Msg("Quant_Inf"), true);
    }
    // Written as a negation so that a value that is not a number is refused along with zero and
    // negative ones.
    if (!(quantity.AsFloat() > 0)) {
        FocusItemField("QTENTRMERC");
        Consiste::MensErro(msgPadrao->Msg("Quant_Inv"), true);
    }

    Vd_Marca(true);

    // The header must be on the server before the item.
    const std::string branch = medCdFilial->Text();
    // Remembered now, because the delivery field is filled at the end and could no longer tell a
    // new delivery from a loaded one.
    const bool drawn = medEntrega->Text().empty();
    std::string number = NumeroEntrega();
    // The number goes by reference and may come back changed. If a new delivery holds "10" and the
    // server answers "11", then stEntrega, the item, the header and the delivery field all end
    // with "11".
    LoadInto(cdsEntregMerc, *netEntEstRecMerc, "GetEntregMerc_Before", {branch, host::ByRef(number)});
    if (drawn) stEntrega = number;
    // The item goes with the header it belongs to, also when the server gave
    // the header another number.
    data::TField& itemNumber = cdsItEntregaMerc.FieldByName("NRENTREGA");
    if (itemNumber.AsString() != number) itemNumber.SetAsString(number);
    // Later items of the delivery find the header already there and skip this. An exception raised
    // while the header is posted also stops the item's post.
    if (cdsEntregMerc.IsEmpty()) {
        cdsEntregMerc.Append();
        cdsEntregMerc.FieldByName("CDFILIAL").SetAsString(branch);
        cdsEntregMerc.FieldByName("NRENTREGA").SetAsString(number);
        cdsEntregMerc.Post();
    }
    // The header is stored: the new delivery shows its number, and from now
    // on the field is its number like any loaded delivery's (its exit check
    // does not run for it).
    if (drawn) medEntrega->SetText(number);
}

// ---- sending -----------------------------------------------------------------------------------

void TfrmEntEstRecMerc::SendItems(bool updateRelation) {
    const base::ScopeExit refresh([this] { RefreshPending(); });
    if (cdsItEntregaMerc.ChangeCount() == 0) return;
    Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
    // First writer wins: a change refused because its row changed or went
    // meanwhile is dropped alone, and the clerk's other changes go again at
    // once. Any other failure keeps every change pending.
    for (;;) {
        host::TServerResult result = netEntEstRecMerc->AppServer().Call("SetItEntregaMerc", {cdsItEntregaMerc.Delta()});
        if (!result.ok && !result.change.empty() && DropRefusedChange(result.change)) {
            if (cdsItEntregaMerc.ChangeCount() == 0) return;
            continue;
        }
        // No answer: the server may have applied the changes. Each stays as
        // sent, under its id; a correction of its row goes on top of it.
        if (!result.ok && !result.refused) cdsItEntregaMerc.FreezeChanges();
        Consiste::CheckResultServ(std::move(result), true, 0);
        break;
    }
    cdsItEntregaMerc.MergeChangeLog();
    if (updateRelation) AtualizaRelac();
}

bool TfrmEntEstRecMerc::DropRefusedChange(const std::string& id) {
    const std::vector<data::Value>* row = cdsItEntregaMerc.ChangeRow(id);
    // Tells SendItems that nothing was dropped, which makes it report the refusal instead of
    // sending again.
    if (row == nullptr) return false;
    const auto valueOf = [&](const char* name) {
        const data::Value& v = (*row)[static_cast<std::size_t>(cdsItEntregaMerc.FieldByName(name).Index())];
        return v.IsNull() ? std::string() : v.Str();
    };
    // These are copies, so the message at the end does not depend on the change's row after it has
    // been resolved.
    const std::string branch = valueOf("CDFILIAL"), number = valueOf("NRENTREGA"), sequence = valueOf("NRSEQITENTR");

    // What the server holds of that item now.
    data::TClientDataSet server;
    // Read into a set of its own, which leaves the grid's rows and the other pending changes
    // alone. If this call fails, the exception leaves before the change is dropped.
    server.SetData(CallChecked(*netEntEstRecMerc, "GetItEntregaMerc", {branch, number}));
    // Stays empty when the server no longer has the item. That tells a deleted item from an
    // altered one, both for the resolving and for the message.
    std::optional<std::vector<data::Value>> held;
    for (server.First(); !server.Eof(); server.Next()) {
        if (server.FieldByName("NRSEQITENTR").AsString() != sequence) continue;
        std::vector<data::Value> values;
        // The values follow the order of the item set's own fields, whatever order the server
        // uses, and each is converted to its field's type. A field the server does not send
        // becomes null.
        for (const data::TField* field : cdsItEntregaMerc.Fields()) {
            const data::TField* found = server.FindField(field->FieldName());
            values.push_back(found == nullptr ? data::Value() : field->Coerce(found->GetValue()));
        }
        held = std::move(values);
        break;
    }
    cdsItEntregaMerc.ResolveChange(id, held);
    RefreshPending();
    // Passing false only informs the clerk. An exception here would keep SendItems from sending
    // the remaining changes.
    Consiste::MensErro("O item " + sequence + " da entrega " + number + " da filial " + branch + " " +
                           msgPadrao->Msg(held ? "Item_Alterado" : "Item_Excluido"),
                       false);
    return true;
}

// Runs for every saved item, including the status posts of the consistency check. A deletion sends
// in the same way but leaves the AF relation as it is.
void TfrmEntEstRecMerc::cdsItEntregaMercAfterPost(data::TDataSet&) { SendItems(true); }

void TfrmEntEstRecMerc::cdsItEntregaMercAfterDelete(data::TDataSet&) { SendItems(false); }

void TfrmEntEstRecMerc::RefreshPending() {
    pendingKeys_.clear();
    const int count = cdsItEntregaMerc.Active() ? cdsItEntregaMerc.ChangeCount() : 0;
    pendingCount_ = count;
    if (count > 0) {
        // Read from the change log itself: no change set is encoded for it.
        const auto index = [this](const char* name) {
            const data::TField* field = cdsItEntregaMerc.FindField(name);
            return field == nullptr ? -1 : field->Index();
        };
        const int branch = index("CDFILIAL"), number = index("NRENTREGA"), sequence = index("NRSEQITENTR");
        const auto text = [](const std::vector<data::Value>& row, int i) {
            const data::Value& v = row.at(static_cast<std::size_t>(i));
            return v.GetKind() == data::Value::Kind::String ? v.Str() : std::string();
        };
        if (branch >= 0 && number >= 0 && sequence >= 0)
            for (const std::vector<data::Value>* row : cdsItEntregaMerc.PendingNewValues())
                pendingKeys_.insert(KeyOf(text(*row, branch), text(*row, number), text(*row, sequence)));
    }
    lblPendente->SetCaption(count == 0 ? "" : "Alterações não enviadas: " + std::to_string(count));
    lblPendente->SetVisible(count > 0);
    dbgPadrao->Repaint();
}

bool TfrmEntEstRecMerc::ItemPendente(int row) {
    // The change count is asked again because the keys may be older than the change log: once
    // nothing is pending, a leftover key must not mark a row.
    if (pendingKeys_.empty() || !cdsItEntregaMerc.Active() || cdsItEntregaMerc.ChangeCount() == 0 || row < 0 ||
        row >= cdsItEntregaMerc.ViewCount())
        return false;
    bool pending = false;
    // The fields are read as they stand in the requested row, which need not be the current one.
    cdsItEntregaMerc.WithViewRow(row, [&] {
        pending = pendingKeys_.count(KeyOf(cdsItEntregaMerc.FieldByName("CDFILIAL").AsString(),
                                           cdsItEntregaMerc.FieldByName("NRENTREGA").AsString(),
                                           cdsItEntregaMerc.FieldByName("NRSEQITENTR").AsString())) > 0;
    });
    return pending;
}

// ---- the grid ------------------------------------------------------------------------------------

void TfrmEntEstRecMerc::dbgPadraoColExit(tk::TObject*) {
    // Without a product code the other columns are not checked, so the clerk can move through a
    // row that is still blank.
    if (!ItemsEditing() || Consiste::GridText(*dbgPadrao, "CDARVPROD", false).empty()) return;
    const data::TField* left = dbgPadrao->SelectedField();
    if (left == nullptr) return;
    const std::string& name = left->FieldName();
    if (base::EqualsNoCase(name, "CDARVPROD")) {
        const data::DateTime zero;
        Lib00206::DescEstoqProdCli(*netEstoque, *netInfoProd, medCdFilial->Text(), cdsItEntregaMerc, false, true, true,
                                   true, false, true, true, false, false, false, "", "", "", "", "", zero, zero);
    } else if (base::EqualsNoCase(name, "CDMARCA")) {
        // An empty brand is let through here and refused only when the item is posted.
        if (!cdsItEntregaMerc.FieldByName("CDMARCA").AsString().empty()) Vd_Marca(false);
    } else if (base::EqualsNoCase(name, "QTENTRMERC")) {
        const char* key = nullptr;
        // The empty text is tested first so that it gets its own message. A typed 0 or -2 goes on
        // to the second test and is reported as invalid.
        if (Consiste::GridText(*dbgPadrao, "QTENTRMERC", false).empty()) key = "Quant_Inf";
        else if (!(cdsItEntregaMerc.FieldByName("QTENTRMERC").AsFloat() > 0)) key = "Quant_Inv";
        if (key != nullptr) {
            // The selection returns to the quantity before the error is raised, because nothing
            // after the raise would run.
            dbgPadrao->SetSelectedIndex(Consiste::IndiceCol(*dbgPadrao, "QTENTRMERC"));
            Consiste::MensErro(msgPadrao->Msg(key), true);
        }
    }
}

void TfrmEntEstRecMerc::dbgPadraoEditButtonClick(tk::TObject*) {
    const data::TField* selected = dbgPadrao->SelectedField();
    if (selected == nullptr || !base::EqualsNoCase(selected->FieldName(), "CDMARCA")) return;
    const std::string title = msgPadrao->Msg("Marca");
    const data::Value product = cdsItEntregaMerc.FieldByName("CDPRODUTO").GetValue();
    data::TDataSet* picked = nullptr;
    // A product of the imported AFs offers only the brands gathered by the import; any other
    // product offers the brands of the company query. Cancelling the first search does not open
    // the second.
    if (cdsAutoForne.Active() && cdsAutoForne.Locate("CDPRODUTO", {product}, data::loCaseInsensitive)) {
        if (Pesquisa::Pesquisar(dtsMarca, title, false, true)) picked = &cdsMarca;
    } else {
        qryMarcas.Close();
        qryMarcas.ParamByName("P_CDMARCA").SetAsString("");
        qryMarcas.ParamByName("P_TCDMARCA").SetAsString("T");
        qryMarcas.Open();
        if (Pesquisa::Pesquisar_Plus(dtsMarcaProd, title, false, true)) picked = &qryMarcas;
    }
    if (picked == nullptr) return;
    // The item enters edit only after a brand was picked, so a cancelled search leaves it
    // unchanged. On an item with status "C" this step is refused by cdsItEntregaMercBeforeEdit.
    if (cdsItEntregaMerc.State() == data::dsBrowse) cdsItEntregaMerc.Edit();
    cdsItEntregaMerc.FieldByName("CDMARCA").SetValue(picked->FieldByName("CDMARCA").GetValue());
    cdsItEntregaMerc.FieldByName("NMMARCA").SetValue(picked->FieldByName("NMMARCA").GetValue());
}

void TfrmEntEstRecMerc::dbgPadraoKeyPress(tk::TObject* Sender, char& Key) {
    host::TfrmPadraoGrid::dbgPadraoKeyPress(Sender, Key);
    // 27 is Escape. The base form handles the key first and may change it; if it is still Escape,
    // the whole item entry is given up, not just the current cell.
    if (Key == 27 && ItemsEditing()) cdsItEntregaMerc.Cancel();
}

void TfrmEntEstRecMerc::dbgPadraoDrawColumnCell(tk::TObject*, const tk::TRect& Rect, int, data::TColumn& Column,
                                                data::TGridDrawState State) {
    if (cdsItEntregaMerc.IsEmpty()) return;
    const bool brand = base::EqualsNoCase(Column.FieldName(), "CDMARCA");
    // The same test as ItemPendente, made on the fields as they stand for the row being drawn. The
    // cheap conditions come first, so a key is built only for the CDARVPROD column and only while
    // something is unsent.
    const bool marked = !pendingKeys_.empty() && cdsItEntregaMerc.ChangeCount() > 0 &&
                        base::EqualsNoCase(Column.FieldName(), "CDARVPROD") &&
                        pendingKeys_.count(KeyOf(cdsItEntregaMerc.FieldByName("CDFILIAL").AsString(),
                                                 cdsItEntregaMerc.FieldByName("NRENTREGA").AsString(),
                                                 cdsItEntregaMerc.FieldByName("NRSEQITENTR").AsString())) > 0;
    // Other cells need no drawing of their own and are left as they are.
    if (!brand && !marked) return;

    tk::TCanvas& canvas = dbgPadrao->Canvas();
    std::string text;
    if (brand) {
        // While the cell is edited it shows what is being typed, as every
        // other cell does; otherwise the brand's name, or nothing without a code.
        const bool editing = dbgPadrao->EditorMode() && State.Contains(data::gdSelected);
        if (editing) text = dbgPadrao->EditorText();
        else if (!cdsItEntregaMerc.FieldByName("CDMARCA").DisplayText().empty())
            text = cdsItEntregaMerc.FieldByName("NMMARCA").AsString();
    } else {
        // The mark goes before the displayed code, so code 123 appears as "* 123". It is only
        // drawn and does not enter the field.
        text = kPendingMark + cdsItEntregaMerc.FieldByName("CDARVPROD").DisplayText();
        if (!State.Contains(data::gdSelected)) {
            canvas.Brush.Color = kPendingBack;
            canvas.Font.Color = kPendingText;
        }
    }
    canvas.TextRect(Rect, Rect.Left + 3, Rect.Top + 3, text);
}

}  // namespace Cli_ger11400
