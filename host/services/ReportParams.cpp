/*
 * Keeps report parameters in the order they were added and finds them by a linear search on the
 * name.
 */
#include "host/services/ReportParams.h"

#include "base/Text.h"

#include "tk/Exceptions.h"

#include <algorithm>
#include <cctype>

namespace host {
// Adding "DATA" after "Data" returns the existing parameter, which keeps its first spelling.
data::TParam& TReportParams::Add(const std::string& name) {
    if (data::TParam* p = Find(name)) return *p;
    // Each parameter has its own allocation, so references handed out earlier survive growth of
    // the vector.
    params_.push_back(std::make_unique<data::TParam>(name));
    return *params_.back();
}

data::TParam* TReportParams::Find(std::string_view name) const {
    const auto it = std::find_if(params_.begin(), params_.end(),
                                 [&](const auto& p) { return base::EqualsNoCase(p->Name(), name); });
    return it == params_.end() ? nullptr : it->get();
}

data::TParam& TReportParams::ParamByName(std::string_view name) const {
    if (data::TParam* p = Find(name)) return *p;
    throw tk::Exception("Parâmetro '" + std::string(name) + "' não encontrado.");
}

}  // namespace host

namespace Qrddlgs {

bool ExistParam(const host::TReportParams& params, std::string_view name) { return params.Find(name) != nullptr; }

}  // namespace Qrddlgs
