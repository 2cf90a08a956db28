#pragma once
// What this build of the appserver serves and how it prepares its database.
#include "core/Method.h"

#include <soci/soci.h>

#include <vector>

namespace appserver {

// Every remote method of every remote data module in the build.
std::vector<MethodDef> installedMethods();

// Creates or migrates the schema; loads the demo data when asked.
void prepareDatabase(soci::session& db, bool demo);

}  // namespace appserver
