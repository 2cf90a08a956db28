/*
 * Gives one test a PostgreSQL database under a name that runs side by side do not share, by
 * swapping the database name inside the base URL. Creating and dropping both go through a short
 * session on the base database, since PostgreSQL cannot drop the database a session is connected
 * to.
 */
#include "tests/support/PgDatabase.h"

#include "core/PgConnect.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace test_support {

namespace {

// postgresql://user@host:port/NAME?query -> the same with another NAME.
std::string withDatabase(const std::string& url, const std::string& name) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) throw std::invalid_argument("GR_TEST_PG is not a postgresql:// URL");
    const auto slash = url.find('/', scheme + 3);
    const auto query = url.find('?', scheme + 3);
    const std::string head = url.substr(0, slash == std::string::npos ? std::min(query, url.size()) : slash);
    const std::string tail = query == std::string::npos ? "" : url.substr(query);
    return head + "/" + name + tail;
}

std::string freshName() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    // The pid keeps processes apart, the counter calls within one process, and the random part
    // names left by an earlier run with the same pid.
    return "gr_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000);
}

}  // namespace

std::optional<std::string> postgresUrl() {
    const char* url = std::getenv("GR_TEST_PG");
    if (url == nullptr || *url == '\0') return std::nullopt;
    return std::string(url);
}

PgDatabase::PgDatabase(const std::string& baseUrl) : baseUrl_(baseUrl), name_(freshName()) {
    url_ = withDatabase(baseUrl_, name_);
    soci::session admin(soci::postgresql, appserver::postgresConnectString(baseUrl_));
    // The name is ours (letters, digits, '_'), never outside input.
    admin << "CREATE DATABASE " + name_;
}

PgDatabase::~PgDatabase() {
    try {
        soci::session admin(soci::postgresql, appserver::postgresConnectString(baseUrl_));
        admin << "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)";
    } catch (...) {
        // The cluster is thrown away after the run anyway.
    }
}

}  // namespace test_support
