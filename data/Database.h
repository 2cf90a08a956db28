#pragma once
// A connection to the company database, naming the SQL dialect that the
// queries on it use.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace soci {
class session;
}

namespace data {

struct TPreparedStatement;

// SQLite and PostgreSQL both take the generic text.
enum class TDialect { Generic, Oracle, MSSQL, InterBase };
enum class TBackend { SQLite, PostgreSQL };

class TDatabase {
public:
    // "sqlite:PATH", "postgresql://..." (or "postgres://...") or a libpq
    // "key=value ..." string. Nothing connects until Open or the first query.
    explicit TDatabase(std::string connection = {}, TDialect dialect = TDialect::Generic);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const std::string& ConnectionString() const { return connection_; }
    void SetConnectionString(std::string connection);  // closes an open connection
    TDialect Dialect() const { return dialect_; }
    void SetDialect(TDialect d) { dialect_ = d; }
    // Throws EDatabaseError for a connection string of no known form.
    TBackend Backend() const;

    // Throws EDatabaseError with a message for the user; the message never
    // repeats the connection string (it may hold a password).
    void Open();
    void Close();
    bool Connected() const { return session_ != nullptr; }
    soci::session& Session();  // opens when needed

    // The statement for `sql` (with `params` positional parameters), opening
    // the connection when needed. A query run again and again is prepared
    // once: the statement stays with the connection until it closes.
    TPreparedStatement& Prepared(const std::string& sql, std::size_t params);
    // Drops a kept statement (one whose run failed may be left half way).
    void Forget(const std::string& sql);

private:
    std::string connection_;
    TDialect dialect_;
    std::unique_ptr<soci::session> session_;
    // Declared after the session: destroyed before it.
    std::unordered_map<std::string, std::unique_ptr<TPreparedStatement>> statements_;
};

}  // namespace data
