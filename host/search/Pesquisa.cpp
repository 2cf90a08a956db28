/*
 * Shows a modal pick list over a copy of a data set's rows and moves the data set to the picked
 * one. The constructor copies display texts and comparison keys into rows_, and each change of the
 * filter text refills the list's own client data set with the rows that match. A hidden integer
 * field carries each row's number in the source; Pick stores it and Search passes it to SetRecNo.
 * The copy is taken once, so those numbers hold only while the source keeps its rows and their
 * order.
 */
#include "host/search/Pesquisa.h"

#include "data/Packet.h"
#include "data/Utf8.h"
#include "tk/Utf8.h"

#include <algorithm>
#include <memory>

namespace host {
namespace {

std::size_t Length(const std::string& text) { return tk::utf8::Length(text); }

}  // namespace

TfrmPesquisa::TfrmPesquisa(data::TDataSet& source, const std::string& title, TSearchOptions options)
    : options_(std::move(options)) {
    SetCaption(title);
    SetBorderStyle(tk::bsDialog);
    SetPosition(tk::poScreenCenter);
    SetClientWidth(520);
    SetClientHeight(340);
    // FormKeyDown and FormKeyPress depend on key preview: the form gets each key before the
    // focused control does.
    SetKeyPreview(true);

    panPesquisa = Create<tk::TPanel>("panPesquisa");
    panPesquisa->SetParent(this);
    panPesquisa->SetAlign(tk::alTop);
    panPesquisa->SetHeight(50);
    panPesquisa->SetBevelOuter(tk::bvNone);

    lblPesquisa = Create<tk::TLabel>("lblPesquisa");
    lblPesquisa->SetParent(panPesquisa);
    lblPesquisa->SetBounds(8, 6, 300, 16);

    edtPesquisa = Create<tk::TEdit>("edtPesquisa");
    edtPesquisa->SetParent(panPesquisa);
    edtPesquisa->SetBounds(8, 22, 504, 21);
    edtPesquisa->SetTabStop(true);
    lblPesquisa->SetFocusControl(edtPesquisa);

    panBotoes = Create<tk::TPanel>("panBotoes");
    panBotoes->SetParent(this);
    panBotoes->SetAlign(tk::alBottom);
    panBotoes->SetHeight(38);
    panBotoes->SetBevelOuter(tk::bvNone);

    btnOk = Create<tk::TButton>("btnOk");
    btnOk->SetParent(panBotoes);
    btnOk->SetBounds(356, 6, 75, 25);
    btnOk->SetCaption("OK");
    btnOk->SetDefault(true);
    btnOk->SetTabStop(true);
    btnOk->OnClick = [this](tk::TObject*) { Pick(); };

    btnCancelar = Create<tk::TButton>("btnCancelar");
    btnCancelar->SetParent(panBotoes);
    btnCancelar->SetBounds(437, 6, 75, 25);
    btnCancelar->SetCaption("Cancelar");
    btnCancelar->SetCancel(true);
    btnCancelar->SetModalResult(tk::mrCancel);
    btnCancelar->SetTabStop(true);

    dbgPesquisa = Create<data::TDBGrid>("dbgPesquisa");
    dbgPesquisa->SetParent(this);
    dbgPesquisa->SetAlign(tk::alClient);
    dbgPesquisa->SetTabStop(true);
    dbgPesquisa->SetReadOnly(true);
    dbgPesquisa->SetOptions({data::dgTitles, data::dgIndicator, data::dgColLines, data::dgRowLines, data::dgRowSelect,
                             data::dgAlwaysShowSelection});
    dbgPesquisa->OnDblClick = [this](tk::TObject*) { Pick(); };
    // The grid's column index is used directly as an index into names_ and labels_, which relies
    // on Snapshot adding the list's fields in that same order.
    dbgPesquisa->OnTitleClick = [this](data::TColumn& column) {
        if (!options_.allColumns) SetSearchColumn(column.Index());
    };

    OnKeyDown = [this](tk::TObject*, int& Key, tk::TShiftState Shift) { FormKeyDown(Key, Shift); };
    OnKeyPress = [this](tk::TObject*, char& Key) { FormKeyPress(Key); };

    cdsPesquisa_.SetName("cdsPesquisa");
    dtsPesquisa_.SetName("dtsPesquisa");
    // Snapshot defines the fields, BuildList creates the data set from them, and only then can the
    // grid be attached and ApplyFilter load rows.
    Snapshot(source);
    BuildList();
    dtsPesquisa_.SetDataSet(&cdsPesquisa_);
    dbgPesquisa->SetDataSource(&dtsPesquisa_);

    // The initial text is set before OnChange is attached, so the first filtering is the explicit
    // call below and does not run twice.
    edtPesquisa->SetText(options_.initialText);
    edtPesquisa->OnChange = [this](tk::TObject*) { ApplyFilter(); };
    ApplyFilter();
    UpdatePrompt();
    SetActiveControl(edtPesquisa);
}

TfrmPesquisa::~TfrmPesquisa() = default;

// Takes the visible fields in source order and reads each view row through WithViewRow. Besides
// the rows it fills names_ and labels_ and defines the list's fields, so it must run once, before
// BuildList.
void TfrmPesquisa::Snapshot(data::TDataSet& source) {
    std::vector<data::TField*> shown;
    for (data::TField* f : source.Fields())
        if (f->Visible()) shown.push_back(f);
    for (data::TField* f : shown) {
        names_.push_back(f->FieldName());
        labels_.push_back(f->DisplayLabel());
    }
    // Keys are folded here once, so a keystroke later has to fold only the typed text.
    const auto fold = [this](const std::string& s) { return options_.ignoreCase ? data::FoldCase(s) : s; };
    const int count = source.ViewCount();
    rows_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Row row;
        // View rows count from 0 and record numbers from 1, which leaves 0 free to mean that
        // nothing was picked.
        row.recNo = i + 1;
        source.WithViewRow(i, [&] {
            for (data::TField* f : shown) {
                row.shown.push_back(f->DisplayText());
                // Every column adds two keys, display text then plain text: column c owns keys[2c]
                // and keys[2c + 1]. A formatted value can thus be found by either form.
                row.keys.push_back(fold(row.shown.back()));
                row.keys.push_back(fold(f->AsString()));
            }
        });
        rows_.push_back(std::move(row));
    }

    // The list's own fields: one text column per shown field, with its
    // heading, width and alignment, and the hidden source row number.
    for (std::size_t c = 0; c < shown.size(); ++c) {
        // Starting at 1 keeps the field size above zero when the column is blank in every row or
        // there are no rows.
        std::size_t size = 1;
        for (const Row& r : rows_) size = std::max(size, Length(r.shown[c]));
        data::TField& f = cdsPesquisa_.AddField(shown[c]->FieldName(), data::ftString, static_cast<int>(size));
        f.SetDisplayLabel(shown[c]->DisplayLabel());
        f.SetDisplayWidth(shown[c]->DisplayWidth());
        f.SetAlignment(shown[c]->Alignment());
    }
    // Underscores are added until no source field, hidden ones included, has the name: a source
    // with PESQ_RECNO gives PESQ_RECNO_.
    recNoField_ = "PESQ_RECNO";
    while (source.FindField(recNoField_) != nullptr) recNoField_ += "_";
    cdsPesquisa_.AddField(recNoField_, data::ftInteger).SetVisible(false);
}

void TfrmPesquisa::BuildList() { cdsPesquisa_.CreateDataSet(); }

// The needle must already be folded the way the keys were, or ignoring case fails. An empty needle
// accepts every row; otherwise one hit in a searched column is enough. For column 1 the keys
// compared are 2 and 3.
bool TfrmPesquisa::Matches(const Row& row, const std::string& needle) const {
    if (needle.empty()) return true;
    const auto hit = [&](const std::string& key) {
        return options_.anywhere ? key.find(needle) != std::string::npos : key.starts_with(needle);
    };
    const std::size_t columns = names_.size();
    for (std::size_t c = 0; c < columns; ++c) {
        if (!options_.allColumns && static_cast<int>(c) != searchColumn_) continue;
        if (hit(row.keys[2 * c]) || hit(row.keys[2 * c + 1])) return true;
    }
    return false;
}

// Rebuilds the list from rows_ on each call rather than narrowing the previous result, so deleting
// typed characters brings rows back.
void TfrmPesquisa::ApplyFilter() {
    const std::string typed = edtPesquisa->Text();
    const std::string needle = options_.ignoreCase ? data::FoldCase(typed) : typed;
    data::Packet packet;
    packet.fields = cdsPesquisa_.FieldDescs();
    for (const Row& r : rows_) {
        if (!Matches(r, needle)) continue;
        data::Row values;
        values.reserve(r.shown.size() + 1);
        for (const std::string& text : r.shown) values.emplace_back(text);
        // The values must follow the order of the field descriptions: the shown columns first, the
        // hidden row number last.
        values.emplace_back(r.recNo);
        packet.rows.push_back(std::move(values));
    }
    cdsPesquisa_.SetData(data::EncodePacket(packet));
}

// An index out of range or equal to the current one is ignored, so searchColumn_ stays valid for
// labels_ and the list is not refilled needlessly.
void TfrmPesquisa::SetSearchColumn(int column) {
    if (column < 0 || column >= static_cast<int>(names_.size()) || column == searchColumn_) return;
    searchColumn_ = column;
    UpdatePrompt();
    ApplyFilter();
}

void TfrmPesquisa::UpdatePrompt() {
    // The test for empty labels_ also guards the indexing below when the source has no visible
    // field.
    if (options_.allColumns || labels_.empty()) lblPesquisa->SetCaption("Procurar:");
    else lblPesquisa->SetCaption("Procurar por " + labels_[static_cast<std::size_t>(searchColumn_)] + ":");
}

// On an empty list nothing is set, so the form stays open and the user can change the filter.
void TfrmPesquisa::Pick() {
    if (cdsPesquisa_.IsEmpty()) return;
    picked_ = static_cast<int>(cdsPesquisa_.FieldByName(recNoField_).AsInteger());
    SetModalResult(tk::mrOk);
}

void TfrmPesquisa::FormKeyDown(int& Key, tk::TShiftState Shift) {
    if (Key == tk::VK_RETURN && Shift.Empty()) {  // the grid's own Enter, when it has the focus
        Pick();
        Key = 0;
        return;
    }
    // From here on the keys move the list's cursor while the edit keeps the focus; with the focus
    // elsewhere they are left to the focused control.
    if (ActiveControl() != edtPesquisa || cdsPesquisa_.IsEmpty()) return;
    // At least one row, so that Page Up and Page Down still move when the grid reports no visible
    // rows.
    const int page = std::max(1, dbgPesquisa->VisibleRowCount());
    switch (Key) {
        case tk::VK_UP: cdsPesquisa_.Prior(); break;
        case tk::VK_DOWN: cdsPesquisa_.Next(); break;
        case tk::VK_PRIOR: cdsPesquisa_.MoveBy(-page); break;
        case tk::VK_NEXT: cdsPesquisa_.MoveBy(page); break;
        default: return;
    }
    // Zeroing the key marks it as handled, so the edit does not act on it too.
    Key = 0;
}

void TfrmPesquisa::FormKeyPress(char& Key) {
    if (ActiveControl() != dbgPesquisa) return;
    // Typing on the list goes on with the filter text.
    if (Key == '\b') {
        // Length and Sub work on UTF-8 characters, so Backspace removes a whole accented letter
        // and not just its last byte. Setting the text refilters through OnChange.
        const std::string text = edtPesquisa->Text();
        const std::size_t n = tk::utf8::Length(text);
        if (n > 0) edtPesquisa->SetText(tk::utf8::Sub(text, 0, n - 1));
        Key = 0;
    } else if (static_cast<unsigned char>(Key) >= 32 && Key != 127) {
        // The cast keeps bytes from 128 up, which are negative where char is signed, on the
        // accepted side of the test; control characters and 127 are not appended.
        edtPesquisa->SetText(edtPesquisa->Text() + Key);
        Key = 0;
    }
}

bool Search(data::TDataSource& source, const std::string& title, const TSearchOptions& options) {
    data::TDataSet* ds = source.DataSet();
    if (ds == nullptr || !ds->Active()) return false;
    // Must come before the emptiness test and the snapshot: cancelling an insert may leave no
    // rows, and the record numbers have to describe the settled data.
    ds->CheckBrowseMode();
    if (ds->IsEmpty()) return false;
    auto form = tk::MakeUnowned<TfrmPesquisa>("frmPesquisa", *ds, title, options);
    if (form->ShowModal() != tk::mrOk || form->Picked() == 0) return false;
    ds->SetRecNo(form->Picked());
    return true;
}

}  // namespace host

namespace Pesquisa {

// The initial text stays empty here, so the list opens unfiltered.
bool Pesquisar(data::TDataSource& source, const std::string& title, bool anywhere, bool ignoreCase) {
    host::TSearchOptions options;
    options.anywhere = anywhere;
    options.ignoreCase = ignoreCase;
    return host::Search(source, title, options);
}

bool Pesquisar_Plus(data::TDataSource& source, const std::string& title, bool anywhere, bool ignoreCase) {
    host::TSearchOptions options;
    options.allColumns = true;
    options.anywhere = anywhere;
    options.ignoreCase = ignoreCase;
    return host::Search(source, title, options);
}

}  // namespace Pesquisa
