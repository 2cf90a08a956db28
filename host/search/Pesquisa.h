#pragma once
// The host's search list: a modal list over the rows of a data source, with
// the fields' display labels as headings (hidden fields are left out) and
// an incremental filter that follows the text typed above the list.
//
// The form is "frmPesquisa": the filter edit "edtPesquisa" (it has the focus;
// Up, Down, Page Up and Page Down move through the list while typing), the
// grid "dbgPesquisa", the buttons "btnOk" ("OK", also Enter or a double
// click on the list) and "btnCancelar" ("Cancelar", also Escape or closing
// the form). A pick makes the picked row the source's current row.
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/controls/DBGrid.h"
#include "tk/Forms.h"
#include "tk/StdCtrls.h"

#include <string>
#include <vector>

namespace host {

struct TSearchOptions {
    // false: the typed text is matched against the search column (the first
    // column at first; a click on a column title makes it the search column).
    // true: against every column.
    bool allColumns = false;
    // false: a row matches when its text starts with the typed text; true: when
    // it holds it anywhere.
    bool anywhere = false;
    // Letter case (and the case of accented letters) is ignored.
    bool ignoreCase = true;
    // The filter text the list opens with.
    std::string initialText;
};

// Shows the search list over `source`. True when the user picked a row, which
// is then the data set's current row; false when the list was cancelled, or
// when the source has no open data set or no rows (nothing is shown then).
// A pending edit of the data set is first posted (or an untouched insert
// cancelled), as any move would do.
bool Search(data::TDataSource& source, const std::string& title, const TSearchOptions& options = {});

class TfrmPesquisa : public tk::TForm {
public:
    TfrmPesquisa(data::TDataSet& source, const std::string& title, TSearchOptions options);
    ~TfrmPesquisa() override;
    std::string_view ClassName() const override { return "TfrmPesquisa"; }

    tk::TPanel* panPesquisa = nullptr;
    tk::TLabel* lblPesquisa = nullptr;
    tk::TEdit* edtPesquisa = nullptr;
    data::TDBGrid* dbgPesquisa = nullptr;
    tk::TPanel* panBotoes = nullptr;
    tk::TButton* btnOk = nullptr;
    tk::TButton* btnCancelar = nullptr;

    // The list's rows as shown (after the filter).
    data::TClientDataSet& List() { return cdsPesquisa_; }
    // RecNo of the picked row in the source (0 before a pick).
    int Picked() const { return picked_; }
    // Column of the source searched (an index into the list's columns).
    int SearchColumn() const { return searchColumn_; }
    void SetSearchColumn(int column);
    // Picks the list's current row, if there is one.
    void Pick();

private:
    struct Row {
        int recNo = 0;
        std::vector<std::string> shown;  // display texts, one per column
        std::vector<std::string> keys;   // what the filter compares: display and plain text
    };
    void Snapshot(data::TDataSet& source);
    void BuildList();
    void ApplyFilter();
    bool Matches(const Row& row, const std::string& needle) const;
    void FormKeyDown(int& Key, tk::TShiftState Shift);
    void FormKeyPress(char& Key);
    void UpdatePrompt();

    TSearchOptions options_;
    std::vector<std::string> names_;  // source field names, shown columns
    std::vector<std::string> labels_;
    std::vector<Row> rows_;
    std::string recNoField_;
    int searchColumn_ = 0;
    int picked_ = 0;
    data::TClientDataSet cdsPesquisa_;
    data::TDataSource dtsPesquisa_;
};

}  // namespace host

namespace Pesquisa {

// The search list matched on one column (the first, or the one whose title
// the user clicks). `anywhere`: the text may stand anywhere in the column
// (false: at its start); `ignoreCase`: letter case is ignored.
bool Pesquisar(data::TDataSource& source, const std::string& title, bool anywhere = false, bool ignoreCase = true);
// The search list matched on every column.
bool Pesquisar_Plus(data::TDataSource& source, const std::string& title, bool anywhere = false, bool ignoreCase = true);

}  // namespace Pesquisa
