#pragma once
// A connection to the company database, naming the SQL dialect that the
// queries on it use.
#include <memory>
#include <string>

namespace soci {
class session;
}

namespace data {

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

private:
    std::string connection_;
    TDialect dialect_;
    std::unique_ptr<soci::session> session_;
};

}  // namespace data
