#include "core/Modules.h"

#ifdef GR_HAVE_MODULES
#include "db/Schema.h"
#endif

namespace appserver {

#ifdef GR_HAVE_MODULES

std::vector<MethodDef> installedMethods() {
    std::vector<MethodDef> all = ger11400Methods();
    for (MethodDef& m : estoqueMethods()) all.push_back(std::move(m));
    return all;
}

void prepareDatabase(soci::session& db, bool demo) {
    migrate(db);
    if (demo) loadDemo(db);
}

#else

// Built before the remote data modules exist: only the runtime's own methods.
std::vector<MethodDef> installedMethods() {
    return {};
}

void prepareDatabase(soci::session&, bool) {}

#endif

}  // namespace appserver
