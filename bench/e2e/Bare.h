#pragma once
// The bare limits the actions are measured against, in the same run: the SQL
// of an action with every statement prepared once and kept, straight through
// the sqlite3 C API or libpq (as the server keeps its statements), and a
// one-route echo server and client on the same HTTP libraries and settings
// as the appserver and its client (Boost.Beast, cpp-httplib).
#include "remote/Client.h"

#include <memory>
#include <string>
#include <vector>

namespace e2e {

// One database connection with its prepared statements. Statements use $1,
// $2, ... for their values, on both databases.
class BareSql {
public:
    // "sqlite:FILE" (opened as the server opens it: WAL, synchronous=FULL,
    // the busy wait) or a PostgreSQL URL.
    explicit BareSql(const std::string& database);
    ~BareSql();
    BareSql(const BareSql&) = delete;
    BareSql& operator=(const BareSql&) = delete;

    // Runs a query and reads every value of every row (SQLite: as the type it
    // is stored as; PostgreSQL: its text, as the server gets it); answers the
    // number of values read.
    std::size_t query(const std::string& sql, const std::vector<std::string>& values = {});
    // Runs a statement that answers no rows.
    void exec(const std::string& sql, const std::vector<std::string>& values = {});
    bool postgres() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A server of one route that answers every request with the answer a no-op
// call gets, on the appserver's HTTP library with its settings.
class EchoServer {
public:
    explicit EchoServer(int threads);  // threads: unused, one per connection
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A client with the appserver client's settings: one keep-alive connection.
class EchoClient {
public:
    explicit EchoClient(int port);
    ~EchoClient();
    EchoClient(const EchoClient&) = delete;
    EchoClient& operator=(const EchoClient&) = delete;
    void roundTrip();  // throws when the answer is not the echo

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
