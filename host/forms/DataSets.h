#pragma once
// Record sets a form makes findable by name (the automation driver reads
// them), whether or not a data-aware control shows them. The form registers
// its own members; the registry only points at them.
#include "data/DataSet.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

class TDataSetRegistry {
public:
    virtual ~TDataSetRegistry() = default;

    // Names are unique without regard to case; a null set or a name already
    // taken is refused (tk::EInvalidOperation).
    void RegisterDataSet(const std::string& name, data::TDataSet* dataSet);
    // The record set registered under name (any case), or nullptr.
    data::TDataSet* FindDataSet(std::string_view name) const;
    // Forgets them all: a form calls it when its record sets are about to go.
    void ClearDataSets() { dataSets_.clear(); }
    const std::vector<std::pair<std::string, data::TDataSet*>>& DataSets() const { return dataSets_; }

private:
    std::vector<std::pair<std::string, data::TDataSet*>> dataSets_;
};

}  // namespace host
