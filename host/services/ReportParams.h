#pragma once
// The query parameters of a report definition, as the report dialog hands
// them to its before-get-query-params handler, and the check for one.
#include "data/SQLQuery.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Parameters by name; names match without regard to letter case.
class TReportParams {
public:
    // Adds a parameter (null) or returns the one of that name.
    data::TParam& Add(const std::string& name);
    data::TParam* Find(std::string_view name) const;
    // Throws tk::Exception "Parâmetro 'X' não encontrado." when absent.
    data::TParam& ParamByName(std::string_view name) const;
    std::size_t Count() const { return params_.size(); }
    data::TParam& Items(std::size_t index) const { return *params_.at(index); }
    void Clear() { params_.clear(); }

private:
    std::vector<std::unique_ptr<data::TParam>> params_;
};

}  // namespace host

namespace Qrddlgs {

// True when the report's query has a parameter of that name.
bool ExistParam(const host::TReportParams& params, std::string_view name);

}  // namespace Qrddlgs
