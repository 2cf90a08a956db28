#pragma once
// The server's database: schema creation and migration, demo data.
#include <soci/soci.h>

#include <cstddef>
#include <string>

namespace appserver {

enum class Dialect { SQLite, PostgreSQL };

Dialect dialectOf(soci::session& db);

// Creates the tables on an empty database and brings an older one up to the
// current version; safe to run at every start.
void migrate(soci::session& db);

// Loads the deterministic demo data set (a no-op when it is already there).
void loadDemo(soci::session& db);

struct LargeDataSize {
    std::size_t products = 100000;
    std::size_t afs = 10000;
    std::size_t itemsPerAf = 10;
};
// Fills an empty, migrated database with a large generated data set for
// benchmarks.
void loadLarge(soci::session& db, const LargeDataSize& size);

}  // namespace appserver
