#pragma once
// An in-memory record set filled from data packets, which logs every posted
// change until the changes are merged (accepted by the server) or undone.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/DataSet.h"

namespace data {

class TClientDataSet : public TDataSet {
public:
    TClientDataSet();
    ~TClientDataSet() override;

    // The whole data as a packet: every posted row, current values.
    nlohmann::json Data() const;
    // Loads a packet whole, replacing rows, pending changes and any edit in
    // progress. On any error nothing changes and EDatabaseError names the
    // field or row.
    void SetData(const nlohmann::json& packet);
    // The same from the packet's JSON text, read without a tree.
    void SetDataText(const std::string& packet);
    // The same from a packet already read (DecodePacketPrefix).
    void SetDataPacket(Packet packet);

    // The pending changes as a change set, in the order first logged:
    // an inserted row later changed is still one insert, a changed base row
    // one modify with its original values, an inserted row later deleted
    // nothing at all. Each change keeps its id while it is pending and its
    // content stays the same; a change whose content changes gets a new id.
    nlohmann::json Delta() const;
    int ChangeCount() const { return static_cast<int>(log_.size()); }
    // Off, while no change is pending: rows posted or deleted are not logged
    // (a set only kept on the client, never sent as changes). Changes already
    // pending when it is turned off go on being logged until merged or
    // undone. On by default.
    void SetLogChanges(bool on) { logChanges_ = on; }
    bool LogChanges() const { return logChanges_; }
    // The pending changes have been sent and their outcome is not known (the
    // answer may be lost after the server applied them): each stays as it
    // is, under its id, until merged. A later edit of such a row is a new
    // change on top of it, whose original values are the frozen change's new
    // ones; deleting such a row is a delete on top, also of a row inserted.
    void FreezeChanges();
    // The pending changes become the base rows (after the server took them).
    void MergeChangeLog();
    // Undoes every pending change: inserted rows go, changed and deleted
    // rows come back with their original values, in their original order.
    void CancelUpdates();
    // Drops the one pending change `id` (the server refused it) and gives its
    // row what the server holds now: `server` (values in field order) as an
    // unchanged row, or no row when the server holds none. The other pending
    // changes stay as they are. False (and nothing changes) when no pending
    // change has that id. The set must be in browse state.
    bool ResolveChange(const std::string& id, const std::optional<std::vector<Value>>& server);
    // The field values a pending change names as its row's original ones
    // (a modify or delete) or its new ones (an insert); null when no pending
    // change has that id.
    const std::vector<Value>* ChangeRow(const std::string& id) const;
    // The new values of every pending insert and modify, as Delta() sends
    // them, in the order first logged; valid until the set changes.
    std::vector<const std::vector<Value>*> PendingNewValues() const;

    // Opens the set empty with its persistent fields.
    void CreateDataSet();
    // Removes every row and pending change; the set stays open.
    void EmptyDataSet();
    // Opens empty when the set has persistent fields; without them there is
    // nothing to open until a packet is loaded.
    void Open() override;

protected:
    void RowInserted(Record& r) override;
    void RowModified(Record& r, const std::vector<Value>& before) override;
    void RowDeleted(std::unique_ptr<Record> r) override;
    void RowsDiscarded() override;

private:
    struct Entry {
        std::string id;
        ChangeOp op = ChangeOp::Insert;
        Record* row = nullptr;            // insert, modify: the live row
        std::vector<Value> old;           // modify, delete: original values
        std::unique_ptr<Record> deleted;  // delete: the removed row, for undo
        bool frozen = false;              // sent: its content no longer follows the row
        std::vector<Value> sent;          // frozen insert, modify: the new values sent
    };
    std::string NewId();

    std::list<Entry> log_;
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> byRow_;
    std::string idPrefix_;  // drawn with the first change (NewId)
    std::uint64_t idCounter_ = 0;
    bool logChanges_ = true;
};

}  // namespace data
