/*
 * Keeps named pointers to record sets in a list searched linearly; registering searches it first,
 * and a refusal throws before the list changes.
 */
#include "host/forms/DataSets.h"

#include "data/Utf8.h"
#include "tk/Exceptions.h"

namespace host {

void TDataSetRegistry::RegisterDataSet(const std::string& name, data::TDataSet* dataSet) {
    // A stored null would make a nullptr from FindDataSet ambiguous between registered and absent.
    if (dataSet == nullptr) throw tk::EInvalidOperation("Registro '" + name + "' sem conjunto de dados.");
    if (name.empty()) throw tk::EInvalidOperation("Um conjunto de dados registrado precisa de nome.");
    if (FindDataSet(name) != nullptr) throw tk::EInvalidOperation("Já existe um registro chamado '" + name + "'.");
    dataSets_.emplace_back(name, dataSet);
}

data::TDataSet* TDataSetRegistry::FindDataSet(std::string_view name) const {
    for (const auto& [registered, dataSet] : dataSets_)
        if (data::SameName(registered, name)) return dataSet;
    return nullptr;
}

}  // namespace host
