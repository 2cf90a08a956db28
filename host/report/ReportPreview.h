#pragma once
// The desktop's report preview. A platform with a display sets one: after a
// run, "Visualizar" shows the pages there instead of only naming the PDF.
#include "host/report/ReportDesignerDialog.h"

#include <functional>

namespace host {

using TReportPreviewer = std::function<void(const TReportRun& run)>;

// An empty function takes the preview away again.
void SetReportPreviewer(TReportPreviewer previewer);
const TReportPreviewer& ReportPreviewer();

}  // namespace host
