#pragma once
// An in-memory table with typed fields, a current row and the edit states
// of a classic data set. TClientDataSet adds packets and the change log;
// TSQLQuery fills one from a database query.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Field.h"
#include "data/Listeners.h"
#include "data/Packet.h"
#include "data/Value.h"

namespace data {

class TDataSource;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1u, loPartialKey = 2u };
using TLocateOptions = unsigned;

// Appends the text by which an exact Locate compares a value of a field of
// `type`: two values (already of that type, or null) give the same text
// exactly when Locate takes them as equal.
void AppendLocateKey(std::string& key, const Value& v, TFieldType type, bool caseInsensitive);

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // --- fields -------------------------------------------------------------
    // Declares a persistent field (only while the set is closed). A set with
    // persistent fields keeps them for every load; one without takes its
    // fields from what it loads.
    TField& AddField(std::string name, TFieldType type, int size = 0);
    void ClearFields();
    bool HasPersistentFields() const { return persistent_; }
    int FieldCount() const { return static_cast<int>(fieldPtrs_.size()); }
    const std::vector<TField*>& Fields() const { return fieldPtrs_; }
    TField& Field(int index) const;
    // Names match without regard to letter case.
    TField* FindField(std::string_view name) const;
    TField& FieldByName(std::string_view name) const;  // throws "Campo 'X' não encontrado."
    TField& operator[](std::string_view name) const { return FieldByName(name); }
    std::vector<FieldDesc> FieldDescs() const;

    // --- state --------------------------------------------------------------
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != dsInactive; }
    virtual void Open();
    virtual void Close();
    bool Modified() const { return modified_; }
    virtual bool CanModify() const { return true; }

    // --- navigation (each posts a pending edit first, then BeforeScroll,
    // the move, AfterScroll) ------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    int RecNo() const;  // 1-based; 0 when there is no current row
    void SetRecNo(int recNo);
    bool IsEmpty() const { return rows_.empty() && state_ != dsInsert; }

    // --- editing --------------------------------------------------------------
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit or insert, cancels an unmodified one.
    void CheckBrowseMode();
    // Asks the attached controls to write what their editors hold.
    void UpdateRecord();

    // Finds the first row whose key fields ("A;B;C") equal the values, each
    // converted to its field's type (dates compare as date-times). With
    // loCaseInsensitive text compares without regard to case; with
    // loPartialKey a text field matches when it starts with the value.
    // Found: the cursor moves there (BeforeScroll, AfterScroll). Not found:
    // nothing moves. Exact look-ups use an index kept up to date.
    bool Locate(std::string_view keyFields, const std::vector<Value>& values, TLocateOptions options = 0);

    // Suspends notifications to data sources; the last EnableControls sends
    // one refresh (and a state change if the state differs).
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    // The first control showing the field takes the focus.
    void FocusControl(TField& field);

    // --- rows as a grid shows them: the posted rows plus, in insert state,
    // the new row at its place --------------------------------------------
    int ViewCount() const;
    int ViewIndex() const;  // the current row's place, -1 when none
    // Runs f with the fields reading row i of the view; no event fires.
    void WithViewRow(int i, const std::function<void()>& f);

    // The current rows as a data packet (posted values only).
    Packet Contents() const;

    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;

protected:
    struct Record {
        std::vector<Value> values;
        std::uint64_t id = 0;   // unique in this set while it lives
        std::size_t pos = 0;    // place in rows_
        std::uint64_t seq = 0;  // order of the base rows, to restore it
    };

    // Checks a loaded structure and rows against the persistent fields (or
    // makes fields from them) and converts every value; throws
    // EDatabaseError naming the field or row, changing nothing.
    struct Prepared {
        std::vector<FieldDesc> fields;  // for a set without persistent fields
        std::vector<Row> rows;          // in this set's field order
    };
    // `textsFit`: every text is known to fit its size in `fields` (a decoded
    // packet's are), so a row of the same layout needs no check of its own.
    Prepared Prepare(std::vector<FieldDesc> fields, std::vector<Row> rows, bool textsFit = false) const;
    // Replaces fields and rows; the set ends open in browse state on the first row.
    void Replace(Prepared prepared);
    // Removes every row (nothing logged); the set stays open.
    void ClearRows();

    const std::vector<std::unique_ptr<Record>>& Rows() const { return rows_; }
    // For restoring a whole row order (the change log's undo).
    std::vector<std::unique_ptr<Record>> TakeRows();
    void RestoreRows(std::vector<std::unique_ptr<Record>> rows);
    void RenumberSeq();

    void CheckActive() const;

    // Change-log hooks, called after the rows changed.
    virtual void RowInserted(Record&) {}
    virtual void RowModified(Record&, const std::vector<Value>& before) { (void)before; }
    virtual void RowDeleted(std::unique_ptr<Record>) {}
    // Every row is about to be dropped or replaced.
    virtual void RowsDiscarded() {}

private:
    friend class TField;
    friend class TDataSource;
    struct LocateIndex;
    enum class Event { StateChange, DataSetChange, Scroll, FieldChange, UpdateData };

    const std::vector<Value>* CurrentBuffer() const;
    // The record being edited (a value under validation belongs to it only).
    const std::vector<Value>* EditBuffer() const { return &editBuf_; }
    void SetFieldValue(TField& field, const Value& v);
    void Notify(Event e, TField* field = nullptr);
    void AttachSource(TDataSource* s);
    void DetachSource(TDataSource* s);
    bool Editing() const { return state_ == dsEdit || state_ == dsInsert; }
    void CheckCanModify() const;
    void BeginInsert(bool append);
    void Scroll(const std::function<void()>& move);
    void Renumber(std::size_t from);
    void CheckRequired() const;
    void RebuildFieldMap();
    void DropIndexes();
    void IndexAdd(Record& r);
    void IndexRemove(Record& r, const std::vector<Value>& values);
    int FindRow(const std::vector<int>& fields, const std::vector<Value>& values, TLocateOptions options);

    std::string name_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<TField*> fieldPtrs_;
    std::vector<std::pair<std::string, int>> fieldMap_;  // upper-case name -> index, sorted
    bool persistent_ = false;

    std::vector<std::unique_ptr<Record>> rows_;
    TDataSetState state_ = dsInactive;
    int cur_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    bool modified_ = false;
    std::vector<Value> editBuf_;
    std::size_t insertPos_ = 0;
    const std::vector<Value>* viewOverride_ = nullptr;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextSeq_ = 0;

    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    TListeners<TDataSource> sources_;
    std::vector<std::unique_ptr<LocateIndex>> indexes_;
    // The key fields of the last locate, as named and as resolved: a loop
    // locating by the same names parses and looks them up once.
    std::string locateNames_;
    std::vector<int> locateFields_;
};

}  // namespace data
