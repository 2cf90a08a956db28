#include "core/Modules.h"

#include "db/Schema.h"

namespace appserver {

std::vector<MethodDef> installedMethods() {
    std::vector<MethodDef> all = ger11400Methods();
    for (MethodDef& m : estoqueMethods()) all.push_back(std::move(m));
    return all;
}

void prepareDatabase(soci::session& db, bool demo) {
    migrate(db);
    if (demo) loadDemo(db);
}

}  // namespace appserver
