#pragma once
// The field list of the receipt screen's item record set, as a change set of
// items carries it; the benchmarks build their item change sets on it.
#include <nlohmann/json.hpp>

namespace bench {

inline nlohmann::json itemFields() {
    using nlohmann::json;
    const auto s = [](const char* n, int size) { return json{{"name", n}, {"type", "string"}, {"size", size}}; };
    return json::array({s("CDFILIAL", 4), s("NRENTREGA", 10), s("NRSEQITENTR", 4), s("CDARVPROD", 20),
                        s("CDPRODUTO", 10), s("NMPRODUTO", 50), s("SGUNIDADE", 10),
                        json{{"name", "QTENTRMERC"}, {"type", "float"}}, s("CDMARCA", 5), s("NRLOTEESTQ", 20),
                        s("CDALMOXARIFE", 6), s("CDLOCALESTOQ", 6), s("NRSUBLOTE", 4), s("IDSTATUSENTR", 1),
                        s("NMMARCA", 20), json{{"name", "DTLANCMOVI"}, {"type", "datetime"}}, s("CDFILIMOVI", 4)});
}

}  // namespace bench
