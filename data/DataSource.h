#pragma once
// The bridge between a data set and the controls that show it. Controls see
// data only through a data source, and hear about it through a data link.
#include <functional>
#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/Listeners.h"

namespace data {

class TDataLink;

class TDataSource {
public:
    explicit TDataSource(TDataSet* dataSet = nullptr);
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* ds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // The data set's state; dsInactive when disabled or without a data set.
    TDataSetState State() const;

    // Fires when State() changes.
    std::function<void(TDataSource&)> OnStateChange;
    // Fires when the current row moves or the data are replaced (field
    // nullptr), or when a field of the current row changes (that field).
    std::function<void(TDataSource&, TField*)> OnDataChange;

private:
    friend class TDataSet;
    friend class TDataLink;
    void Deliver(int event, TField* field);  // TDataSet::Event
    bool FocusControl(TField& field);
    void UpdateState(bool linksChanged = false);
    void AttachLink(TDataLink* l);
    void DetachLink(TDataLink* l);

    std::string name_;
    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;  // last state told to listeners
    TListeners<TDataLink> links_;
};

// What a data-aware control overrides to follow its data source. The link
// detaches itself when destroyed, and is told nothing once its source goes.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
    // The source is enabled and its data set open.
    bool Active() const { return source_ && source_->State() != dsInactive; }
    bool Editing() const { return source_ && (source_->State() == dsEdit || source_->State() == dsInsert); }

protected:
    virtual void ActiveChanged() {}                             // opened, closed, source or data set changed
    virtual void StateChanged() {}                              // any state change (edit, insert, browse)
    virtual void DataSetChanged() {}                            // rows replaced, posted, deleted, refreshed
    virtual void DataSetScrolled() {}                           // the current row moved
    virtual void RecordChanged(TField* field) { (void)field; }  // a field of the current row
    virtual void UpdateData() {}                                // write the editor's text into its field
    // Take the focus when showing the field; true when taken.
    virtual bool FocusControl(TField& field) {
        (void)field;
        return false;
    }

private:
    friend class TDataSource;
    TDataSource* source_ = nullptr;
};

}  // namespace data
