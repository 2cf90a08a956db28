#pragma once
// The host's search button, placed next to the edit it serves (Associate).
// A click runs OnBeforePesq (which usually opens or fills the source; it may
// stop the search), reports EmptyError when the source has no row, shows the
// search list otherwise and, when a row was picked, runs OnAfterPesq (which
// copies the pick into the edit) and puts the focus on the Associate.
#include "data/DataSource.h"
#include "host/controls/ButtonFlat.h"
#include "tk/StdCtrls.h"

#include <functional>
#include <string>

namespace host {

class TBtnPesquisa : public TButtonFlat {
public:
    using TBeforePesqEvent = std::function<void(tk::TObject* Sender, bool& Continue)>;

    TBtnPesquisa();
    std::string_view ClassName() const override { return "TBtnPesquisa"; }

    // The edit whose value the button searches for.
    tk::TWinControl* Associate() const { return associate_; }
    void SetAssociate(tk::TWinControl* control);
    // The search list's caption.
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    // Followed through a data link: a source that goes leaves the button without one.
    data::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(data::TDataSource* source) { link_.SetDataSource(source); }
    // Shown as an error (and the action abandoned) when the list would be empty.
    const std::string& EmptyError() const { return emptyError_; }
    void SetEmptyError(std::string text) { emptyError_ = std::move(text); }
    // Key search: the list opens filtered by the text the Associate holds, so
    // a partly typed code narrows it at once. Without it the list opens
    // unfiltered.
    bool PesqChave() const { return pesqChave_; }
    void SetPesqChave(bool on) { pesqChave_ = on; }
    // Search on every column rather than on the first (or the clicked one).
    bool AllColumns() const { return allColumns_; }
    void SetAllColumns(bool on) { allColumns_ = on; }

    TBeforePesqEvent OnBeforePesq;
    tk::TNotifyEvent OnAfterPesq;

    // The search, as a click does it; true when a row was picked.
    bool Execute();
    void Click() override;
    // F2 or Ctrl+Enter in the Associate clicks the button; the hint says so.
    bool AnswersKey(const tk::TWinControl& focused, int key, tk::TShiftState shift) const override;
    std::string DisplayHint() const override;

protected:
    void Notification(tk::TComponent* component, tk::TOperation operation) override;

private:
    tk::TWinControl* associate_ = nullptr;
    std::string title_;
    data::TDataLink link_;
    std::string emptyError_;
    bool pesqChave_ = false;
    bool allColumns_ = false;
};

}  // namespace host
