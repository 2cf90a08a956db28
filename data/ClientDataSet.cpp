#include "data/ClientDataSet.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <unordered_set>

#include <unistd.h>

#include "data/Errors.h"
#include "data/Packet.h"

namespace data {

using nlohmann::json;

namespace {

// A random 64-bit prefix for each set. Reading the system's random source
// costs a few microseconds, so each thread seeds an engine from it once (and
// again in a forked child, which must not repeat its parent's prefixes).
std::uint64_t randomPrefix() {
    thread_local std::mt19937_64 engine;
    thread_local pid_t seededIn = 0;
    if (seededIn != getpid()) {
        std::random_device rd;
        std::seed_seq seed{rd(), rd(), rd(), rd()};
        engine.seed(seed);
        seededIn = getpid();
    }
    return engine();
}

}  // namespace

TClientDataSet::TClientDataSet() = default;

TClientDataSet::~TClientDataSet() = default;

std::string TClientDataSet::NewId() {
    // A random prefix makes change ids unique across sets and processes. It
    // is drawn with the set's first change: most sets only ever load and
    // show packets, and a set made just to read one answer pays nothing.
    if (idPrefix_.empty()) {
        const std::uint64_t r = randomPrefix();
        char buf[20];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(r));
        idPrefix_ = buf;
    }
    // One allocation: every row appended or changed takes an id.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, ++idCounter_).ptr;
    std::string id;
    id.reserve(idPrefix_.size() + 1 + static_cast<std::size_t>(end - digits));
    id.append(idPrefix_).append(1, '-').append(digits, end);
    return id;
}

json TClientDataSet::Data() const {
    CheckActive();
    const std::vector<FieldDesc> fields = FieldDescs();
    json rows = json::array();
    for (const auto& rec : Rows()) {
        json row = json::array();
        for (std::size_t i = 0; i < fields.size(); ++i) row.push_back(EncodeValue(rec->values[i], fields[i].type));
        rows.push_back(std::move(row));
    }
    return {{"fields", EncodeFields(fields)}, {"rows", std::move(rows)}};
}

void TClientDataSet::SetData(const json& packet) {
    Packet p = DecodePacket(packet);
    Replace(Prepare(std::move(p.fields), std::move(p.rows), true));
}

void TClientDataSet::SetDataText(const std::string& packet) { SetDataPacket(DecodePacketText(packet)); }

void TClientDataSet::SetDataPacket(Packet packet) {
    Replace(Prepare(std::move(packet.fields), std::move(packet.rows), true));
}

json TClientDataSet::Delta() const {
    CheckActive();
    const std::vector<FieldDesc> fields = FieldDescs();
    const auto encode = [&](const std::vector<Value>& values) {
        json row = json::array();
        for (std::size_t i = 0; i < fields.size(); ++i) row.push_back(EncodeValue(values[i], fields[i].type));
        return row;
    };
    json changes = json::array();
    for (const Entry& e : log_) {
        json c = {{"id", e.id}, {"op", ChangeOpName(e.op)}};
        if (e.op != ChangeOp::Insert) c["old"] = encode(e.old);
        // An entry not yet frozen reads the live row, so it carries the latest posted values; a
        // frozen one repeats what was copied when it was frozen.
        if (e.op != ChangeOp::Delete) c["new"] = encode(e.frozen ? e.sent : e.row->values);
        changes.push_back(std::move(c));
    }
    return {{"fields", EncodeFields(fields)}, {"changes", std::move(changes)}};
}

void TClientDataSet::FreezeChanges() {
    for (Entry& e : log_) {
        if (e.frozen) continue;
        e.frozen = true;
        if (e.op != ChangeOp::Delete) e.sent = e.row->values;
    }
    byRow_.clear();  // the next edit of any of these rows is a change of its own
}

void TClientDataSet::RowInserted(Record& r) {
    if (!logChanges_ && log_.empty()) return;
    log_.push_back(Entry{NewId(), ChangeOp::Insert, &r, {}, nullptr, false, {}});
    byRow_[r.id] = std::prev(log_.end());
}

void TClientDataSet::RowModified(Record& r, const std::vector<Value>& before) {
    if (const auto it = byRow_.find(r.id); it != byRow_.end()) {
        it->second->id = NewId();  // same entry, new content
        return;
    }
    if (!logChanges_ && log_.empty()) return;
    log_.push_back(Entry{NewId(), ChangeOp::Modify, &r, before, nullptr, false, {}});
    byRow_[r.id] = std::prev(log_.end());
}

void TClientDataSet::RowDeleted(std::unique_ptr<Record> r) {
    // A frozen change keeps pointing at the row for undo; the delete below
    // keeps the row alive.
    if (const auto it = byRow_.find(r->id); it != byRow_.end()) {
        const auto entry = it->second;
        byRow_.erase(it);
        if (entry->op == ChangeOp::Insert) {
            log_.erase(entry);  // inserted, then deleted: nothing to send
            return;
        }
        entry->op = ChangeOp::Delete;
        entry->id = NewId();
        entry->row = nullptr;
        entry->deleted = std::move(r);
        return;
    }
    if (!logChanges_ && log_.empty()) return;
    std::vector<Value> old = r->values;
    log_.push_back(Entry{NewId(), ChangeOp::Delete, nullptr, std::move(old), std::move(r), false, {}});
}

void TClientDataSet::RowsDiscarded() {
    log_.clear();
    byRow_.clear();
}

void TClientDataSet::MergeChangeLog() {
    log_.clear();
    byRow_.clear();
    // The present row order becomes the one that a later CancelUpdates sorts back to.
    if (Active()) RenumberSeq();
}

void TClientDataSet::CancelUpdates() {
    if (!Active()) return;
    // An open edit is dropped first, so the rows hold posted values alone when the log is undone.
    if (State() == dsEdit || State() == dsInsert) Cancel();
    if (log_.empty()) return;
    std::unordered_set<const Record*> inserted;
    std::vector<std::unique_ptr<Record>> restored;
    // Latest first: a row with changes on top of a frozen one ends with the
    // values it had before the earliest.
    for (auto e = log_.rbegin(); e != log_.rend(); ++e) {
        // A frozen insert with a delete on top is met as the delete first, which brings the record
        // back into restored; its insert then marks it for removal.
        if (e->op == ChangeOp::Insert) inserted.insert(e->row);
        else if (e->op == ChangeOp::Modify) e->row->values = e->old;
        else {
            e->deleted->values = e->old;
            restored.push_back(std::move(e->deleted));
        }
    }
    log_.clear();
    byRow_.clear();
    std::vector<std::unique_ptr<Record>> rows = TakeRows();
    for (auto& r : rows) restored.push_back(std::move(r));
    std::erase_if(restored, [&](const auto& r) { return inserted.count(r.get()) > 0; });
    // seq survives deletion: with row 1 of 0, 1, 2 deleted, restored holds 1, 0, 2 here and sorts
    // back to 0, 1, 2.
    std::stable_sort(restored.begin(), restored.end(), [](const auto& a, const auto& b) { return a->seq < b->seq; });
    RestoreRows(std::move(restored));
}

std::vector<const std::vector<Value>*> TClientDataSet::PendingNewValues() const {
    std::vector<const std::vector<Value>*> rows;
    for (const Entry& e : log_)
        if (e.op != ChangeOp::Delete) rows.push_back(e.frozen ? &e.sent : &e.row->values);
    return rows;
}

const std::vector<Value>* TClientDataSet::ChangeRow(const std::string& id) const {
    for (const Entry& e : log_)
        if (e.id == id) return e.op == ChangeOp::Insert ? &e.row->values : &e.old;
    return nullptr;
}

bool TClientDataSet::ResolveChange(const std::string& id, const std::optional<std::vector<Value>>& server) {
    CheckActive();
    CheckBrowseMode();
    const auto entry = std::find_if(log_.begin(), log_.end(), [&](const Entry& e) { return e.id == id; });
    if (entry == log_.end()) return false;
    if (server && server->size() != static_cast<std::size_t>(FieldCount()))
        throw EDatabaseError("A linha do servidor tem um número de valores errado.");
    // Every change of that row goes: those on top of it rest on what the
    // server no longer holds.
    const Record* row = entry->op == ChangeOp::Delete ? entry->deleted.get() : entry->row;
    // Holds the record past the erase below, since row is still read and compared afterwards.
    std::unique_ptr<Record> gone;  // the row, when a delete held it
    for (auto e = log_.begin(); e != log_.end();) {
        if (e->row != row && e->deleted.get() != row) {
            ++e;
            continue;
        }
        if (e->deleted) gone = std::move(e->deleted);
        e = log_.erase(e);
    }
    byRow_.erase(row->id);
    std::vector<std::unique_ptr<Record>> rows = TakeRows();
    if (gone) {
        if (server) {
            gone->values = *server;
            rows.push_back(std::move(gone));
            // seq puts the returning row back where it stood among the others.
            std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->seq < b->seq; });
        }
    } else if (server) {
        for (auto& r : rows)
            if (r.get() == row) r->values = *server;
    } else {
        std::erase_if(rows, [&](const auto& r) { return r.get() == row; });
    }
    RestoreRows(std::move(rows));
    return true;
}

void TClientDataSet::CreateDataSet() {
    if (FieldCount() == 0 || !HasPersistentFields())
        throw EDatabaseError("Não há campos definidos para criar o conjunto de dados.");
    Replace(Prepare(FieldDescs(), {}));
}

void TClientDataSet::EmptyDataSet() {
    CheckActive();
    CheckBrowseMode();
    // Clears the log too, through RowsDiscarded.
    ClearRows();
}

void TClientDataSet::Open() {
    if (Active()) return;
    // Stricter than the base: fields left over from an earlier packet do not suffice.
    if (!HasPersistentFields()) throw EDatabaseError("Não há dados para abrir o conjunto de dados.");
    CreateDataSet();
}

}  // namespace data
