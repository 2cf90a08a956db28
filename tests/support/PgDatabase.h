#pragma once
// A PostgreSQL database of its own for one test, created in the cluster that
// GR_TEST_PG names and dropped afterwards, so tests can run side by side.
#include <optional>
#include <string>

namespace test_support {

// GR_TEST_PG, or nothing when PostgreSQL tests are not wanted (GTEST_SKIP).
std::optional<std::string> postgresUrl();

class PgDatabase {
public:
    // Creates an empty database next to the one `baseUrl` names.
    explicit PgDatabase(const std::string& baseUrl);
    ~PgDatabase();  // drops it, closing its sessions
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const std::string& url() const noexcept { return url_; }
    const std::string& name() const noexcept { return name_; }

private:
    std::string baseUrl_;
    std::string name_;
    std::string url_;
};

}  // namespace test_support
