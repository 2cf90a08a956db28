#pragma once
// A small item record set, shaped like the receipt screen's, for the tests.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/ClientDataSet.h"

namespace data::test {

inline void DeclareItemFields(TDataSet& ds) {
    ds.AddField("CDFILIAL", ftString, 4);
    ds.AddField("NRSEQITENTR", ftString, 4);
    ds.AddField("QTENTRMERC", ftFloat).SetDisplayFormat("#####0.000");
    ds.AddField("CDMARCA", ftString, 5);
    ds.AddField("DTLANCMOVI", ftDateTime);
}

// Rows of [branch, sequence, quantity, brand, date].
inline nlohmann::json ItemPacket(const std::vector<nlohmann::json>& rows) {
    nlohmann::json p = {{"fields",
                         {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                          {{"name", "NRSEQITENTR"}, {"type", "string"}, {"size", 4}},
                          {{"name", "QTENTRMERC"}, {"type", "float"}},
                          {{"name", "CDMARCA"}, {"type", "string"}, {"size", 5}},
                          {{"name", "DTLANCMOVI"}, {"type", "datetime"}}}},
                        {"rows", nlohmann::json::array()}};
    for (const auto& r : rows) p["rows"].push_back(r);
    return p;
}

inline nlohmann::json ThreeItems() {
    return ItemPacket({{"0001", "0001", 2.0, "00010", "2026-12-18T09:30:00"},
                       {"0001", "0002", 5.5, "00020", nullptr},
                       {"0001", "0003", 1.0, nullptr, nullptr}});
}

// Sequence numbers of the rows, in order, without moving the cursor.
inline std::vector<std::string> Seqs(TDataSet& ds) {
    std::vector<std::string> out;
    for (int i = 0; i < ds.ViewCount(); ++i)
        ds.WithViewRow(i, [&] { out.push_back(ds.FieldByName("NRSEQITENTR").AsString()); });
    return out;
}

}  // namespace data::test
