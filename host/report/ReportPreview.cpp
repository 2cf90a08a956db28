/*
 * Keeps the process's one preview function in a static built on first use, empty until one is set.
 */
#include "host/report/ReportPreview.h"

#include <utility>

namespace host {
namespace {

TReportPreviewer& slot() {
    static TReportPreviewer previewer;
    return previewer;
}

}  // namespace

void SetReportPreviewer(TReportPreviewer previewer) { slot() = std::move(previewer); }

const TReportPreviewer& ReportPreviewer() { return slot(); }

}  // namespace host
