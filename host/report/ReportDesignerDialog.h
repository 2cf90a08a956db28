#pragma once
// The host's report designer dialog: finds the report definitions of a
// report code in the report directory and runs one. Running reads the
// definition, hands the query's parameters to OnBeforeGetQueryParams, runs
// the query on the company database with the values set there (always
// bound), and renders the rows to a PDF file in the output folder.
#include "data/Utf8.h"
#include "host/report/PdfRenderer.h"
#include "host/report/ReportDefinition.h"
#include "host/report/ReportTable.h"
#include "host/services/DBGeral.h"
#include "host/services/ReportParams.h"

#include "tk/Component.h"
#include "tk/Exceptions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// No definition of that name in the report directory.
class EReportNotFound : public tk::Exception {
public:
    using tk::Exception::Exception;
};

struct TReportRun {
    enum class TStatus { Done, Cancelled, NoData };
    TStatus status = TStatus::Done;
    std::string name;              // the definition run
    std::filesystem::path output;  // the PDF (Done only)
    int pages = 0;
    int rows = 0;
    // The query's parameters with the values they were given (nothing: null).
    std::vector<std::pair<std::string, std::optional<std::string>>> params;
    // What was drawn into the PDF, for a preview (Done only).
    std::shared_ptr<const TReportDocument> document;
};

class TReportDesignerDialog : public tk::TComponent {
public:
    using TBeforeGetQueryParamsEvent = std::function<void(TReportParams& Params, bool& Cancel)>;

    TReportDesignerDialog();
    std::string_view ClassName() const override { return "TReportDesignerDialog"; }

    // The report code whose definitions are listed ("GER114").
    const std::string& ReportCode() const { return code_; }
    void SetReportCode(std::string code) { code_ = std::move(code); }
    // The folder of the definitions; the host setting "reports" by default.
    const std::filesystem::path& ReportDir() const { return reportDir_; }
    void SetReportDir(std::filesystem::path dir) { reportDir_ = std::move(dir); }
    // Where the PDF files go. By default $XDG_CACHE_HOME/goods-receipt/reports
    // (~/.cache/... without it), else a folder of the user's own in the
    // temporary folder. Created when needed.
    std::filesystem::path OutputDir() const;
    void SetOutputDir(std::filesystem::path dir) { outputDir_ = std::move(dir); }
    // The company database the queries run on (dtmDBGeral() by default).
    TdtmDBGeral& DataModule() const { return *module_; }
    void SetDataModule(TdtmDBGeral& module) { module_ = &module; }

    // The definitions of ReportCode() in ReportDir().
    std::vector<TReportEntry> Reports() const;

    // Runs the definition called `name` (a TReportEntry::name): only the
    // files of the report directory are candidates, so a name is never
    // taken as a path. Throws EReportNotFound when there is none,
    // EReportDefinition when it is malformed, and the database's or the
    // renderer's failures.
    TReportRun Execute(const std::string& name);
    // The last run (status Cancelled before the first).
    const TReportRun& LastRun() const { return lastRun_; }

    // Fired before the query runs, with its parameters (all null) and Cancel
    // false; set values with ParamByName(...).SetAsString, or Cancel to stop.
    TBeforeGetQueryParamsEvent OnBeforeGetQueryParams;

    // A column that the application works out from each result row (by its
    // field name, any letter case) instead of reading it from the query.
    void SetComputedColumn(const std::string& field, std::function<std::string(const data::TDataSet&)> compute) {
        computed_[data::UpperName(field)] = std::move(compute);
    }

private:
    std::filesystem::path NewOutputFile(const std::string& name) const;

    std::string code_;
    std::filesystem::path reportDir_;
    std::filesystem::path outputDir_;
    TdtmDBGeral* module_;
    TComputedColumns computed_;
    TReportRun lastRun_{TReportRun::TStatus::Cancelled, {}, {}, 0, 0, {}, {}};
};

}  // namespace host
