#pragma once
// Data text (a label showing a field of the current row) and the record
// navigator.
#include <functional>
#include <string>

#include "data/DataSource.h"
#include "tk/ExtCtrls.h"
#include "tk/StdCtrls.h"

namespace data {

// Shows the display text of one field of its data source's current row.
class TDBText : public tk::TLabel {
public:
    TDBText();
    ~TDBText() override;
    std::string_view ClassName() const override { return "TDBText"; }

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    const std::string& DataField() const { return dataField_; }
    void SetDataField(std::string name);
    TField* Field() const;

private:
    class Link : public TDataLink {
    public:
        explicit Link(TDBText& text) : text_(text) {}

    protected:
        void ActiveChanged() override { text_.Refresh(); }
        void DataSetChanged() override { text_.Refresh(); }
        void DataSetScrolled() override { text_.Refresh(); }
        void RecordChanged(TField*) override { text_.Refresh(); }

    private:
        TDBText& text_;
    };
    void Refresh();

    Link link_{*this};
    std::string dataField_;
    bool dying_ = false;
};

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel };
using TNavButtonSet = tk::TSet<TNavigateBtn>;

// Buttons that move through, and edit, the data set of its data source.
// Each button is a child speed button named "First", "Prior", "Next",
// "Last", "Insert", "Delete", "Edit", "Post" or "Cancel".
class TDBNavigator : public tk::TCustomControl {
public:
    using TNavClickEvent = std::function<void(tk::TObject* Sender, TNavigateBtn Button)>;

    TDBNavigator();
    ~TDBNavigator() override;
    std::string_view ClassName() const override { return "TDBNavigator"; }
    void AfterConstruction() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    TNavButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TNavButtonSet buttons);
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool on) { confirmDelete_ = on; }

    tk::TSpeedButton* Button(TNavigateBtn button) const { return buttons_[button]; }
    bool ButtonEnabled(TNavigateBtn button) const;
    // What a click on the button does: BeforeAction (a throw stops it), the
    // action on the data set, then OnClick.
    void BtnClick(TNavigateBtn button);

    TNavClickEvent BeforeAction;
    TNavClickEvent OnClick;

    void SetBounds(int left, int top, int width, int height) override;

private:
    class Link : public TDataLink {
    public:
        explicit Link(TDBNavigator& nav) : nav_(nav) {}

    protected:
        void ActiveChanged() override { nav_.UpdateButtons(); }
        void StateChanged() override { nav_.UpdateButtons(); }
        void DataSetChanged() override { nav_.UpdateButtons(); }
        void DataSetScrolled() override { nav_.UpdateButtons(); }

    private:
        TDBNavigator& nav_;
    };
    void UpdateButtons();
    void Layout();

    Link link_{*this};
    TNavButtonSet visible_{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel};
    bool confirmDelete_ = true;
    tk::TSpeedButton* buttons_[nbCancel + 1] = {};
    bool dying_ = false;
};

}  // namespace data
