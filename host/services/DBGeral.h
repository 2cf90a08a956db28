#pragma once
// The host's data module with the company database connection, and the
// per-dialect query the screens use for their read-only look-ups.
#include "host/services/Settings.h"

#include "data/Database.h"
#include "data/SQLQuery.h"

#include <string>
#include <vector>

namespace host {

class TdtmDBGeral;

// The transaction of the InterBase-style connection: the look-ups are
// read-only, so it is active exactly while its database is connected.
class TIBTransaction {
public:
    explicit TIBTransaction(data::TDatabase& db) : db_(db) {}
    data::TDatabase& DefaultDatabase() const { return db_; }
    bool Active() const { return db_.Connected(); }

private:
    data::TDatabase& db_;
};

// One company database connection serves every dialect: adcGeral is its
// name as an ADO connection, dtbGeral as an InterBase database (the same
// connection), ibtGeral the latter's transaction. The dialect follows the
// database: SQLite and PostgreSQL take the generic SQL text.
class TdtmDBGeral {
public:
    TdtmDBGeral();
    TdtmDBGeral(const TdtmDBGeral&) = delete;
    TdtmDBGeral& operator=(const TdtmDBGeral&) = delete;

    // Points the connection at the settings' company database (closing an
    // open one); it connects at the first query or at Connect().
    void Open(const Settings& settings);
    void Open(const std::string& connection);
    // Connects now; throws data::EDatabaseError with a message for the user.
    void Connect();
    void Close();
    bool Connected() const { return adcGeral_.Connected(); }

    data::TDatabase& adcGeral() { return adcGeral_; }
    data::TDatabase& dtbGeral() { return adcGeral_; }
    TIBTransaction& ibtGeral() { return ibtGeral_; }

    data::TDialect Dialect() const { return adcGeral_.Dialect(); }
    // For a company database whose server speaks another dialect.
    void SetDialect(data::TDialect dialect) { adcGeral_.SetDialect(dialect); }

private:
    data::TDatabase adcGeral_;
    TIBTransaction ibtGeral_{adcGeral_};
};

// The process-wide data module, pointed at Halvora::Current()'s database
// on first use (the shell opens it again after reading its settings).
TdtmDBGeral& dtmDBGeral();

// A read-only query on dtmDBGeral holding one SQL text per dialect; Open runs
// the text of the connection's dialect (the generic one, SQL, when that
// dialect's text is empty). Parameters are strings, always bound.
class TADOIBQuery : public data::TSQLQuery {
public:
    explicit TADOIBQuery(TdtmDBGeral& module = dtmDBGeral());

    const std::vector<std::string>& SQL() const { return data::TSQLQuery::SQL(data::TDialect::Generic); }
    const std::vector<std::string>& SQL_ORACLE() const { return data::TSQLQuery::SQL(data::TDialect::Oracle); }
    const std::vector<std::string>& SQL_MSSQL() const { return data::TSQLQuery::SQL(data::TDialect::MSSQL); }
    const std::vector<std::string>& SQL_IB() const { return data::TSQLQuery::SQL(data::TDialect::InterBase); }
    void SetSQL_ORACLE(std::vector<std::string> lines) { SetSQL(data::TDialect::Oracle, std::move(lines)); }
    void SetSQL_MSSQL(std::vector<std::string> lines) { SetSQL(data::TDialect::MSSQL, std::move(lines)); }
    void SetSQL_IB(std::vector<std::string> lines) { SetSQL(data::TDialect::InterBase, std::move(lines)); }
    // The same text for the four dialects.
    void SetAllSQL(const std::vector<std::string>& lines);
};

}  // namespace host
