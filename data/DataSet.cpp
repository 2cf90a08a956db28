#include "data/DataSet.h"

#include "base/ScopeExit.h"

#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "data/DataSource.h"
#include "data/Errors.h"
#include "data/Utf8.h"

namespace data {

// Exact-match look-up of rows by a list of key fields, kept in step with
// every post and delete so repeated locates in a growing set stay cheap.
struct TDataSet::LocateIndex {
    std::vector<int> fields;
    bool caseInsensitive = false;
    std::unordered_multimap<std::string, Record*> map;
    std::string probe;  // the key last looked up: its buffer serves the next look-up
};

namespace {

const char* const kClosed = "Não é possível executar esta operação em um conjunto de dados fechado.";
const char* const kNotEditing = "O conjunto de dados não está em modo de edição ou inserção.";
const char* const kEmpty = "Não é possível executar esta operação em um conjunto de dados vazio.";
const char* const kReadOnly = "Não é possível modificar um conjunto de dados somente leitura.";

// One key part in a form where equal values give equal text. Null and empty
// text are the same key, as they are the same to a user. Written straight
// into the key: its length, ':', a kind letter and the value's text.
void AppendPiece(std::string& key, char kind, std::string_view text) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, text.size() + 1);
    key.append(digits, r.ptr);
    key += ':';
    key += kind;
    key.append(text);
}

template <class Number>
void AppendNumber(std::string& key, char kind, Number n) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, n);
    AppendPiece(key, kind, std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

bool HasUpperOrWide(std::string_view s) {
    for (const char c : s)
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Text types stand for one another and an integer may widen to a float, but a float is not taken
// for an integer field.
bool Compatible(TFieldType from, TFieldType to) {
    return from == to || (IsStringType(from) && IsStringType(to)) || (from == ftInteger && to == ftFloat);
}

std::string_view TrimName(std::string_view s) { return base::Trim(s, " "); }

}  // namespace

void AppendLocateKey(std::string& key, const Value& v, TFieldType type, bool ci) {
    if (IsStringType(type)) {
        if (v.IsNull()) return AppendPiece(key, 's', {});
        const std::string& text = v.Str();
        if (ci && HasUpperOrWide(text)) return AppendPiece(key, 's', FoldCase(text));
        return AppendPiece(key, 's', text);
    }
    switch (v.GetKind()) {
        case Value::Kind::Null: return AppendPiece(key, 'n', {});
        case Value::Kind::Float: {
            double d = v.Float();
            if (d == 0) d = 0;  // -0 and 0 are one key
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            return AppendNumber(key, 'f', bits);
        }
        case Value::Kind::Integer: return AppendNumber(key, 'i', v.Int());
        case Value::Kind::Boolean: return AppendPiece(key, 'b', v.Bool() ? "1" : "0");
        case Value::Kind::DateTime: return AppendNumber(key, 'd', v.Date().Millis());
        case Value::Kind::String: return AppendPiece(key, 's', v.Str());
    }
}

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // Sources may outlive the set, so their back pointers are cleared.
    sources_.Each([](TDataSource* s) { s->dataSet_ = nullptr; });
}

// --- fields ---------------------------------------------------------------

TField& TDataSet::AddField(std::string name, TFieldType type, int size) {
    if (Active()) throw EDatabaseError("Não é possível incluir campos em um conjunto de dados aberto.");
    if (name.empty()) throw EDatabaseError("Campo sem nome.");
    if (!persistent_) {  // fields taken from an earlier load give way
        fields_.clear();
        fieldPtrs_.clear();
        persistent_ = true;
    }
    if (FindField(name)) throw EDatabaseError("Campo '" + name + "' repetido.");
    if (!IsStringType(type)) size = 0;
    else if (size <= 0) size = 20;  // a text field declared without size holds 20
    const int index = static_cast<int>(fields_.size());
    fields_.push_back(std::make_unique<TField>(TField::Key{}, *this, std::move(name), type, size, index));
    RebuildFieldMap();
    return *fields_.back();
}

void TDataSet::ClearFields() {
    if (Active()) throw EDatabaseError("Não é possível remover campos de um conjunto de dados aberto.");
    fields_.clear();
    persistent_ = false;
    RebuildFieldMap();
}

void TDataSet::RebuildFieldMap() {
    fieldPtrs_.clear();
    fieldPtrs_.reserve(fields_.size());
    locateNames_.clear();
    locateFields_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        fields_[i]->index_ = static_cast<int>(i);
        fieldPtrs_.push_back(fields_[i].get());
    }
}

TField& TDataSet::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError("Índice de campo fora do intervalo: " + std::to_string(index) + ".");
    return *fieldPtrs_[static_cast<std::size_t>(index)];
}

TField* TDataSet::FindField(std::string_view name) const {
    for (TField* f : fieldPtrs_)
        if (SameName(f->FieldName(), name)) return f;
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
    if (TField* f = FindField(name)) return *f;
    throw EDatabaseError("Campo '" + std::string(name) + "' não encontrado.");
}

std::vector<FieldDesc> TDataSet::FieldDescs() const {
    std::vector<FieldDesc> out;
    out.reserve(fieldPtrs_.size());
    for (const TField* f : fieldPtrs_) out.push_back({f->FieldName(), f->DataType(), f->Size()});
    return out;
}

// --- state ----------------------------------------------------------------

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError(kClosed);
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) throw EDatabaseError(kReadOnly);
}

void TDataSet::Open() {
    if (Active()) return;
    if (fields_.empty()) throw EDatabaseError("Não há campos definidos para abrir o conjunto de dados.");
    Replace(Prepare(FieldDescs(), {}));
}

void TDataSet::Close() {
    if (!Active()) return;
    // Runs while the records still exist, because a derived set may hold pointers to them.
    RowsDiscarded();
    rows_.clear();
    editBuf_.clear();
    DropIndexes();
    cur_ = -1;
    eof_ = bof_ = true;
    modified_ = false;
    state_ = dsInactive;
    Notify(Event::StateChange);
}

TDataSet::Prepared TDataSet::Prepare(std::vector<FieldDesc> fields, std::vector<Row> rows, bool textsFit) const {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].size() != fields.size())
            throw EDatabaseError("Linha " + std::to_string(r + 1) + ": número de valores errado.");
    Prepared p;
    if (!persistent_) {
        p.fields = std::move(fields);
        p.rows = std::move(rows);
        return p;
    }
    std::vector<std::size_t> column(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TField& f = *fields_[i];
        const auto it = std::find_if(fields.begin(), fields.end(),
                                     [&](const FieldDesc& d) { return SameName(d.name, f.FieldName()); });
        if (it == fields.end()) throw EDatabaseError("Os dados recebidos não têm o campo '" + f.FieldName() + "'.");
        if (!Compatible(it->type, f.DataType()))
            throw EDatabaseError("Campo '" + f.FieldName() + "': o tipo recebido \"" + FieldTypeName(it->type) +
                                 "\" não corresponde ao tipo \"" + FieldTypeName(f.DataType()) + "\" do campo.");
        column[i] = static_cast<std::size_t>(it - fields.begin());
    }
    // Sent in the set's own field order and types, a row whose texts fit is
    // taken as it is.
    bool sameLayout = fields.size() == fields_.size();
    for (std::size_t i = 0; i < fields_.size() && sameLayout; ++i)
        sameLayout = column[i] == i && fields[i].type == fields_[i]->DataType();
    // A text within its size in the packet fits a field at least as large.
    bool allFit = sameLayout && textsFit;
    for (std::size_t i = 0; i < fields_.size() && allFit; ++i) {
        const int size = fields_[i]->Size();
        allFit = !IsStringType(fields_[i]->DataType()) || size <= 0 || (fields[i].size > 0 && fields[i].size <= size);
    }
    const auto fitsAsIs = [&](const Row& row) {
        if (allFit) return true;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const TField& f = *fields_[i];
            const Value& v = row[i];
            if (IsStringType(f.DataType()) && !v.IsNull() && f.Size() > 0 &&
                v.Str().size() > static_cast<std::size_t>(f.Size()) &&
                Utf8Length(v.Str()) > static_cast<std::size_t>(f.Size()))
                return false;
        }
        return true;
    };
    p.rows.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (sameLayout && fitsAsIs(rows[r])) {
            p.rows.push_back(std::move(rows[r]));
            continue;
        }
        Row out(fields_.size());
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const TField& f = *fields_[i];
            Value& v = rows[r][column[i]];
            const bool sameType = fields[column[i]].type == f.DataType() ||
                                  (IsStringType(f.DataType()) && IsStringType(fields[column[i]].type));
            const bool fits = !IsStringType(f.DataType()) || v.IsNull() || f.Size() <= 0 ||
                              v.Str().size() <= static_cast<std::size_t>(f.Size()) ||
                              Utf8Length(v.Str()) <= static_cast<std::size_t>(f.Size());
            if (sameType && fits) {
                out[i] = std::move(v);
                continue;
            }
            try {
                out[i] = f.Coerce(v);
            } catch (const EDatabaseError& e) {
                throw EDatabaseError("Linha " + std::to_string(r + 1) + ": " + e.what());
            }
        }
        p.rows.push_back(std::move(out));
    }
    return p;
}

void TDataSet::Replace(Prepared p) {
    if (Active()) {
        RowsDiscarded();
        editBuf_.clear();
        cur_ = -1;
        state_ = dsInactive;
        Notify(Event::StateChange);
    }
    if (!persistent_) {
        std::vector<std::unique_ptr<TField>> next;
        next.reserve(p.fields.size());
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            const FieldDesc& d = p.fields[i];
            // Keep the field object of the same name and type, so that handlers
            // and references set on it survive a reload; a reload of the same
            // layout finds it at its own place.
            const auto same = [&d](const std::unique_ptr<TField>& f) {
                return f && f->DataType() == d.type && SameName(f->FieldName(), d.name);
            };
            auto it = i < fields_.size() && same(fields_[i]) ? fields_.begin() + static_cast<std::ptrdiff_t>(i)
                                                             : std::find_if(fields_.begin(), fields_.end(), same);
            if (it != fields_.end()) {
                (*it)->size_ = d.size;
                next.push_back(std::move(*it));
            } else {
                next.push_back(
                    std::make_unique<TField>(TField::Key{}, *this, d.name, d.type, d.size, static_cast<int>(i)));
            }
        }
        fields_ = std::move(next);
        RebuildFieldMap();
    }
    DropIndexes();
    // The records of the rows replaced take the new rows' values: a reload
    // allocates a record only for each row more than the last load had.
    std::vector<std::unique_ptr<Record>> records = std::move(rows_);
    rows_.clear();
    rows_.reserve(p.rows.size());
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        auto rec = i < records.size() ? std::move(records[i]) : std::make_unique<Record>();
        rec->values = std::move(p.rows[i]);
        rec->id = nextId_++;
        rec->pos = i;
        rec->seq = i;
        rows_.push_back(std::move(rec));
    }
    nextSeq_ = rows_.size();
    state_ = dsBrowse;
    modified_ = false;
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    Notify(Event::StateChange);
    Notify(Event::DataSetChange);
    if (!rows_.empty() && AfterScroll) AfterScroll(*this);
}

void TDataSet::ClearRows() {
    CheckActive();
    RowsDiscarded();
    rows_.clear();
    DropIndexes();
    cur_ = -1;
    eof_ = bof_ = true;
    modified_ = false;
    const bool wasEditing = Editing();
    editBuf_.clear();
    state_ = dsBrowse;
    if (wasEditing) Notify(Event::StateChange);
    Notify(Event::DataSetChange);
}

// Hands the records over with their seq values; the set is left without rows until RestoreRows
// sets pos, cursor and flags again.
std::vector<std::unique_ptr<TDataSet::Record>> TDataSet::TakeRows() {
    DropIndexes();
    cur_ = -1;
    return std::move(rows_);
}

void TDataSet::RestoreRows(std::vector<std::unique_ptr<Record>> rows) {
    rows_ = std::move(rows);
    Renumber(0);
    DropIndexes();
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    Notify(Event::DataSetChange);
}

void TDataSet::RenumberSeq() {
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->seq = i;
    nextSeq_ = rows_.size();
}

// Rows before from keep their place, so an insert or delete at pos renumbers the tail alone.
void TDataSet::Renumber(std::size_t from) {
    for (std::size_t i = from; i < rows_.size(); ++i) rows_[i]->pos = i;
}

// The order matters: a row shown through WithViewRow wins over the edit buffer, and the buffer
// over the stored row. Null means there is no current row.
const std::vector<Value>* TDataSet::CurrentBuffer() const {
    if (viewOverride_) return viewOverride_;
    if (Editing()) return &editBuf_;
    if (cur_ >= 0 && cur_ < static_cast<int>(rows_.size())) return &rows_[static_cast<std::size_t>(cur_)]->values;
    return nullptr;
}

// --- navigation -----------------------------------------------------------

void TDataSet::Scroll(const std::function<void()>& move) {
    CheckActive();
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(*this);
    // The move runs after the post and BeforeScroll, both of which may change rows, so it reads
    // the row count afresh.
    move();
    Notify(Event::Scroll);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
    Scroll([this] {
        cur_ = rows_.empty() ? -1 : 0;
        bof_ = true;
        eof_ = rows_.empty();
    });
}

void TDataSet::Last() {
    Scroll([this] {
        cur_ = static_cast<int>(rows_.size()) - 1;
        eof_ = true;
        bof_ = rows_.empty();
    });
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// Landing on the last row does not set eof_; trying to pass it does. With 5 rows and cur_ 3, a
// step of 1 gives cur_ 4 with eof_ false, and the next one keeps 4 and sets it. Moving back works
// the same way with bof_ at row 0.
void TDataSet::MoveBy(int distance) {
    Scroll([this, distance] {
        const int n = static_cast<int>(rows_.size());
        if (n == 0) {
            cur_ = -1;
            eof_ = bof_ = true;
            return;
        }
        if (cur_ < 0) cur_ = 0;
        if (distance > 0) {
            eof_ = cur_ + distance >= n;
            cur_ = eof_ ? n - 1 : cur_ + distance;
            bof_ = false;
        } else if (distance < 0) {
            bof_ = cur_ + distance < 0;
            cur_ = bof_ ? 0 : cur_ + distance;
            eof_ = false;
        }
    });
}

// Counts from 1; 0 means no row. During an insert it is the place the new row will take.
int TDataSet::RecNo() const {
    if (state_ == dsInsert) return static_cast<int>(insertPos_) + 1;
    return cur_ + 1;
}

void TDataSet::SetRecNo(int recNo) {
    if (recNo < 1 || recNo > RecordCount()) return;
    Scroll([this, recNo] {
        // Capped again because posting an open edit or BeforeScroll may have changed the count
        // checked above.
        cur_ = std::min(recNo, RecordCount()) - 1;
        eof_ = bof_ = false;
    });
}

// --- editing --------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (!Editing()) return;
    // Gives sources the chance to write pending input into the buffer, which may set modified_, so
    // it comes before the test. An untouched edit is cancelled and logs no change.
    UpdateRecord();
    if (modified_) Post();
    else Cancel();
}

void TDataSet::UpdateRecord() {
    if (Editing()) Notify(Event::UpdateData);
}

void TDataSet::Append() { BeginInsert(true); }
void TDataSet::Insert() { BeginInsert(false); }

void TDataSet::BeginInsert(bool append) {
    CheckActive();
    CheckCanModify();
    CheckBrowseMode();
    if (BeforeInsert) BeforeInsert(*this);
    if (BeforeScroll) BeforeScroll(*this);
    // A before-handler may have started an edit, which is settled here.
    if (state_ != dsBrowse) CheckBrowseMode();
    // The place is taken after the before-events, which may move the cursor.
    const int before = cur_;
    if (append) {
        insertPos_ = rows_.size();
        cur_ = static_cast<int>(rows_.size()) - 1;
    } else {
        // Insert goes in front of the current row, at 0 in an empty set; append goes behind the
        // last.
        insertPos_ = cur_ < 0 ? 0 : static_cast<std::size_t>(cur_);
    }
    editBuf_.assign(fields_.size(), Value());
    state_ = dsInsert;
    modified_ = false;
    eof_ = bof_ = false;
    Notify(Event::StateChange);
    if (OnNewRecord) {
        // A failing handler takes the insert back: buffer, state and cursor are reset, then the
        // error goes on to the caller.
        try {
            OnNewRecord(*this);
        } catch (...) {
            editBuf_.clear();
            state_ = dsBrowse;
            cur_ = before;
            bof_ = cur_ <= 0;
            eof_ = rows_.empty();
            Notify(Event::StateChange);
            Notify(Event::DataSetChange);
            throw;
        }
    }
    modified_ = false;  // defaults set by OnNewRecord are no user change
    Notify(Event::DataSetChange);
    if (AfterInsert) AfterInsert(*this);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Edit() {
    CheckActive();
    if (Editing()) return;
    if (rows_.empty()) {
        Insert();
        return;
    }
    CheckCanModify();
    if (BeforeEdit) BeforeEdit(*this);
    // BeforeEdit may have moved the set to another state or emptied it.
    if (state_ != dsBrowse || cur_ < 0) return;
    editBuf_ = rows_[static_cast<std::size_t>(cur_)]->values;
    state_ = dsEdit;
    modified_ = false;
    Notify(Event::StateChange);
    if (AfterEdit) AfterEdit(*this);
}

// Reads the edit buffer, so it is called before Post moves the buffer away. Empty text counts as
// missing; 0 and false do not.
void TDataSet::CheckRequired() const {
    for (const TField* f : fieldPtrs_) {
        if (!f->Required()) continue;
        const Value& v = editBuf_[static_cast<std::size_t>(f->Index())];
        if (v.IsNull() || (v.GetKind() == Value::Kind::String && v.Str().empty()))
            throw EDatabaseError("Campo '" + f->DisplayLabel() + "' deve ser informado.");
    }
}

void TDataSet::Post() {
    CheckActive();
    // Sources write pending input first, so BeforePost and CheckRequired see it. An error from
    // CheckRequired leaves the edit open with its buffer intact.
    UpdateRecord();
    if (!Editing()) return;
    if (BeforePost) BeforePost(*this);
    if (!Editing()) return;  // the handler ended the edit itself
    CheckRequired();
    if (state_ == dsInsert) {
        auto rec = std::make_unique<Record>();
        rec->values = std::move(editBuf_);
        rec->id = nextId_++;
        rec->seq = nextSeq_++;
        const std::size_t pos = std::min(insertPos_, rows_.size());
        // rec is moved into rows_ next; the reference stays valid because the record itself does
        // not move.
        Record& r = *rec;
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(rec));
        Renumber(pos);
        cur_ = static_cast<int>(pos);
        IndexAdd(r);
        RowInserted(r);
    } else {
        Record& r = *rows_[static_cast<std::size_t>(cur_)];
        // The old values are kept for two uses: finding the index entry filed under them, and
        // telling RowModified what the row held.
        std::vector<Value> before = std::move(r.values);
        r.values = std::move(editBuf_);
        IndexRemove(r, before);
        IndexAdd(r);
        RowModified(r, before);
    }
    editBuf_.clear();
    state_ = dsBrowse;
    modified_ = false;
    eof_ = bof_ = false;
    Notify(Event::StateChange);
    Notify(Event::DataSetChange);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
    CheckActive();
    if (!Editing()) return;
    if (BeforeCancel) BeforeCancel(*this);
    if (!Editing()) return;
    editBuf_.clear();
    state_ = dsBrowse;
    modified_ = false;
    bof_ = cur_ <= 0;
    eof_ = rows_.empty();
    Notify(Event::StateChange);
    Notify(Event::DataSetChange);
    if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
    CheckActive();
    // The new row is not stored yet, so deleting it is a cancel.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (rows_.empty()) throw EDatabaseError(kEmpty);
    CheckCanModify();
    if (BeforeDelete) BeforeDelete(*this);
    if (BeforeScroll) BeforeScroll(*this);
    // The handlers may have emptied the set or begun an insert; the row to delete is read from
    // cur_ after them.
    if (rows_.empty() || cur_ < 0 || state_ == dsInsert) return;
    const bool wasEditing = Editing();
    editBuf_.clear();
    state_ = dsBrowse;
    modified_ = false;
    const auto pos = static_cast<std::size_t>(cur_);
    std::unique_ptr<Record> rec = std::move(rows_[pos]);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos));
    Renumber(pos);
    // rec->values are the posted ones, under which the row is indexed; what a dropped edit buffer
    // held does not matter.
    IndexRemove(*rec, rec->values);
    // The cursor falls on the following row, or on the new last one: with 3 rows, deleting at cur_
    // 2 leaves 1, and deleting at 0 keeps 0.
    if (cur_ >= static_cast<int>(rows_.size())) cur_ = static_cast<int>(rows_.size()) - 1;
    eof_ = rows_.empty();
    bof_ = rows_.empty();
    // Ownership passes to the hook, which may keep the record for undo.
    RowDeleted(std::move(rec));
    if (wasEditing) Notify(Event::StateChange);
    Notify(Event::DataSetChange);
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::SetFieldValue(TField& field, const Value& v) {
    CheckActive();
    if (!Editing()) throw EDatabaseError(kNotEditing);
    if (field.ReadOnly()) throw EDatabaseError("O campo '" + field.DisplayLabel() + "' não pode ser modificado.");
    Value next = field.Coerce(v);
    if (field.OnValidate) {
        // Points at a local, so it is reset on the normal path and on the throwing one before next
        // goes away.
        field.validating_ = &next;
        try {
            field.OnValidate(field);
        } catch (...) {
            field.validating_ = nullptr;
            throw;
        }
        field.validating_ = nullptr;
        if (!Editing()) return;  // the handler cancelled the edit
    }
    editBuf_[static_cast<std::size_t>(field.Index())] = std::move(next);
    modified_ = true;
    if (field.OnChange) field.OnChange(field);
    Notify(Event::FieldChange, &field);
}

// --- locate ---------------------------------------------------------------

void TDataSet::DropIndexes() { indexes_.clear(); }

namespace {
std::string KeyOf(const std::vector<Value>& values, const std::vector<int>& fields, const std::vector<TField*>& defs,
                  bool ci) {
    std::string key;
    key.reserve(16 * fields.size());  // one allocation for a usual key, not one per doubling
    for (const int f : fields)
        AppendLocateKey(key, values[static_cast<std::size_t>(f)], defs[static_cast<std::size_t>(f)]->DataType(), ci);
    return key;
}
}  // namespace

void TDataSet::IndexAdd(Record& r) {
    for (auto& ix : indexes_) ix->map.emplace(KeyOf(r.values, ix->fields, fieldPtrs_, ix->caseInsensitive), &r);
}

// Takes the values the row was filed under, since after an edit r.values already holds the new
// ones. Among rows with the same key, the entry with this record's address is removed.
void TDataSet::IndexRemove(Record& r, const std::vector<Value>& values) {
    for (auto& ix : indexes_) {
        auto [b, e] = ix->map.equal_range(KeyOf(values, ix->fields, fieldPtrs_, ix->caseInsensitive));
        for (auto it = b; it != e; ++it)
            if (it->second == &r) {
                ix->map.erase(it);
                break;
            }
    }
}

int TDataSet::FindRow(const std::vector<int>& fields, const std::vector<Value>& values, TLocateOptions options) {
    const bool ci = (options & loCaseInsensitive) != 0;
    bool partial = false;
    if (options & loPartialKey)
        for (const int f : fields)
            partial = partial || IsStringType(fieldPtrs_[static_cast<std::size_t>(f)]->DataType());
    if (partial) {
        std::vector<std::string> wanted(fields.size());
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const Value& v = values[k];
            if (IsStringType(fieldPtrs_[static_cast<std::size_t>(fields[k])]->DataType()))
                wanted[k] = v.IsNull() ? std::string() : (ci ? FoldCase(v.Str()) : v.Str());
        }
        for (const auto& rec : rows_) {
            bool all = true;
            for (std::size_t k = 0; k < fields.size() && all; ++k) {
                const Value& have = rec->values[static_cast<std::size_t>(fields[k])];
                if (IsStringType(fieldPtrs_[static_cast<std::size_t>(fields[k])]->DataType())) {
                    const std::string text = have.IsNull() ? std::string() : (ci ? FoldCase(have.Str()) : have.Str());
                    all = text.compare(0, wanted[k].size(), wanted[k]) == 0;
                } else {
                    all = have == values[k];
                }
            }
            if (all) return static_cast<int>(rec->pos);
        }
        return -1;
    }
    LocateIndex* ix = nullptr;
    for (auto& candidate : indexes_)
        if (candidate->fields == fields && candidate->caseInsensitive == ci) ix = candidate.get();
    if (!ix) {
        auto built = std::make_unique<LocateIndex>();
        built->fields = fields;
        built->caseInsensitive = ci;
        built->map.reserve(rows_.size());
        for (const auto& rec : rows_) built->map.emplace(KeyOf(rec->values, fields, fieldPtrs_, ci), rec.get());
        ix = built.get();
        indexes_.push_back(std::move(built));
    }
    std::string& key = ix->probe;
    key.clear();
    for (std::size_t k = 0; k < fields.size(); ++k)
        AppendLocateKey(key, values[k], fieldPtrs_[static_cast<std::size_t>(fields[k])]->DataType(), ci);
    auto [b, e] = ix->map.equal_range(key);
    int best = -1;
    for (auto it = b; it != e; ++it)
        if (best < 0 || static_cast<int>(it->second->pos) < best) best = static_cast<int>(it->second->pos);
    return best;
}

bool TDataSet::Locate(std::string_view keyFields, const std::vector<Value>& values, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    if (locateFields_.empty() || keyFields != locateNames_) {
        std::vector<int> fields;
        std::size_t start = 0;
        while (start <= keyFields.size()) {
            const std::size_t end = std::min(keyFields.find(';', start), keyFields.size());
            fields.push_back(FieldByName(TrimName(keyFields.substr(start, end - start))).Index());
            start = end + 1;
        }
        locateFields_ = std::move(fields);
        locateNames_ = keyFields;
    }
    const std::vector<int>& fields = locateFields_;
    if (fields.size() != values.size())
        throw EDatabaseError("A busca tem " + std::to_string(fields.size()) + " campos e " +
                             std::to_string(values.size()) + " valores.");
    std::vector<Value> wanted;
    wanted.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const TField& f = *fieldPtrs_[static_cast<std::size_t>(fields[k])];
        try {
            wanted.push_back(ConvertValue(values[k], f.DataType()));
        } catch (const EDatabaseError& e) {
            throw EDatabaseError("Campo '" + f.FieldName() + "': " + e.what());
        }
    }
    const int row = FindRow(fields, wanted, options);
    if (row < 0) return false;
    if (BeforeScroll) BeforeScroll(*this);
    cur_ = std::min(row, static_cast<int>(rows_.size()) - 1);
    eof_ = bof_ = false;
    Notify(Event::Scroll);
    if (AfterScroll) AfterScroll(*this);
    return true;
}

// --- controls -------------------------------------------------------------

void TDataSet::DisableControls() {
    if (disableCount_ == 0) disableState_ = state_;
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    // Events withheld meanwhile are not replayed: there is one state event if the state differs
    // from the one noted at the start, and one DataSetChange for the rest.
    if (disableState_ != state_) Notify(Event::StateChange);
    if (state_ != dsInactive) Notify(Event::DataSetChange);
}

void TDataSet::Notify(Event e, TField* field) {
    if (disableCount_ > 0) return;
    sources_.Each([&](TDataSource* s) { s->Deliver(static_cast<int>(e), field); });
}

void TDataSet::FocusControl(TField& field) {
    sources_.Any([&](TDataSource* s) { return s->FocusControl(field); });
}

void TDataSet::AttachSource(TDataSource* s) { sources_.Attach(s); }

void TDataSet::DetachSource(TDataSource* s) { sources_.Detach(s); }

// Views count the row being inserted as well: 3 stored rows show as 4.
int TDataSet::ViewCount() const { return RecordCount() + (state_ == dsInsert ? 1 : 0); }

int TDataSet::ViewIndex() const {
    if (state_ == dsInsert) return static_cast<int>(insertPos_);
    return cur_;
}

void TDataSet::WithViewRow(int i, const std::function<void()>& f) {
    if (i < 0 || i >= ViewCount()) throw EDatabaseError("Linha " + std::to_string(i + 1) + " fora do intervalo.");
    const std::vector<Value>* buf = nullptr;
    if (state_ == dsInsert) {
        const auto ip = static_cast<int>(insertPos_);
        // With 3 rows and insertPos_ 1, views 0 to 3 show row 0, the buffer, row 1 and row 2.
        buf = i == ip ? &editBuf_ : &rows_[static_cast<std::size_t>(i < ip ? i : i - 1)]->values;
    } else if (state_ == dsEdit && i == cur_) {
        buf = &editBuf_;
    } else {
        buf = &rows_[static_cast<std::size_t>(i)]->values;
    }
    // Set up before the override and puts the former one back, so nested calls and an exception
    // from f do not leave a stale row in viewOverride_.
    const base::ScopeExit restore([this, saved = viewOverride_] { viewOverride_ = saved; });
    viewOverride_ = buf;
    f();
}

// Copies the stored rows; an edit in progress is not included.
Packet TDataSet::Contents() const {
    Packet p;
    p.fields = FieldDescs();
    p.rows.reserve(rows_.size());
    for (const auto& r : rows_) p.rows.push_back(r->values);
    return p;
}

}  // namespace data
