#pragma once
// A read-only query on the company database: one SQL text per dialect,
// string parameters by name (":P_NAME"; always bound, never spliced into the
// text), the result held in memory as a data set.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataSet.h"
#include "data/Database.h"

namespace data {

class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    bool IsNull() const { return null_; }
    const std::string& AsString() const { return value_; }
    void SetAsString(std::string v) {
        value_ = std::move(v);
        null_ = false;
    }
    void Clear() {
        value_.clear();
        null_ = true;
    }

private:
    std::string name_;
    std::string value_;
    bool null_ = true;
};

// The SQL text split into the statement that runs (each parameter replaced
// by its own placeholder) and the parameter names in order of appearance.
// Quoted text, quoted names, comments and "::" casts are left alone.
struct ParsedSql {
    std::string text;
    std::vector<std::string> params;
};
ParsedSql ParseSql(std::string_view sql);

// What the clerk is told when the company database fails a query; the
// driver's own text goes to the database log instead.
inline constexpr const char* kQueryFailed = "Falha ao consultar o banco de dados da empresa.";
// Where database failures are written (the process's standard error unless
// set); the text never holds the values bound to the query.
void SetDatabaseLog(std::function<void(const std::string&)> log);
void LogDatabaseFailure(const std::string& text);
// A driver's message without the values it lists as bound to the statement
// (`... with :a="x", :b=2`).
std::string WithoutBoundValues(std::string_view message);

class TSQLQuery : public TDataSet {
public:
    explicit TSQLQuery(TDatabase* db = nullptr) : db_(db) {}

    TDatabase* Database() const { return db_; }
    void SetDatabase(TDatabase* db) { db_ = db; }

    // The text of a dialect, as lines; they run joined by line breaks.
    void SetSQL(TDialect dialect, std::vector<std::string> lines);
    void SetSQL(std::vector<std::string> lines) { SetSQL(TDialect::Generic, std::move(lines)); }
    const std::vector<std::string>& SQL(TDialect dialect = TDialect::Generic) const;
    // The text for the database's dialect; the generic one when that is empty.
    std::string ActiveSQL() const;

    // Parameters of all the texts, matched without regard to case. A
    // parameter never set is bound as null.
    TParam& ParamByName(std::string_view name);
    const std::vector<std::unique_ptr<TParam>>& Params() const { return params_; }

    // Runs the query. With persistent fields each is matched by name
    // (without regard to case) to a result column and keeps its size and
    // label; a missing column, a value that does not convert or a text
    // longer than the field is refused with EDatabaseError. Without them the
    // fields come from the result.
    void Open() override;
    bool CanModify() const override { return false; }

private:
    void RebuildParams();

    TDatabase* db_ = nullptr;
    std::vector<std::string> sql_[4];
    std::vector<std::unique_ptr<TParam>> params_;
};

}  // namespace data
