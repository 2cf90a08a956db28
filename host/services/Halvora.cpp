#include "host/services/Halvora.h"

#include "host/services/DBGeral.h"

#include <stdexcept>

namespace Halvora {
namespace {

host::Settings& settings() {
    static host::Settings current;
    return current;
}

// The product tree code as the product table stores it: group, subgroup and
// item, "01.01.000001", literals kept in the text.
constexpr const char* kPictArvoreProduto = "99.99.999999;1; ";

}  // namespace

void Configure(const host::Settings& s) {
    settings() = s;
    host::TdtmDBGeral& module = host::dtmDBGeral();
    if (module.adcGeral().ConnectionString() != s.database) module.Open(s);
}
const host::Settings& Current() { return settings(); }

std::string WebURL() { return settings().serverHost; }
int WebPort() { return settings().serverPort; }
bool ModuFili() { return settings().branchMode; }
std::string FiliProc() { return settings().branch; }

std::string DBPict(int type) {
    if (type == 0) return kPictArvoreProduto;
    throw std::invalid_argument("no edit picture of type " + std::to_string(type));
}

}  // namespace Halvora
