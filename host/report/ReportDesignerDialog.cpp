/*
 * Runs one report definition from its file to a finished PDF. Execute finds the name among the
 * listed definitions, loads it, lets the event handler fill the parameters, runs the query, then
 * passes the rows through BuildReportTable to RenderReportPdf. The two early exits, cancelled and
 * no rows, come before an output file is chosen, so neither creates a folder. A run that returns
 * is also stored in lastRun_; one that throws leaves the previous run there.
 */
#include "host/report/ReportDesignerDialog.h"

#include "host/report/PdfRenderer.h"
#include "host/report/ReportTable.h"
#include "host/services/Halvora.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace host {
namespace {

std::string Now(const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

// A relative value counts as unset, so the result never depends on the working directory: "cache"
// gives an empty path, "/var/cache" is kept.
std::filesystem::path FromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    std::filesystem::path p(value);
    return p.is_absolute() ? p : std::filesystem::path();
}

// A folder of the user's own: a real folder (not a link), owned by the user,
// that nobody else may write to.
void CheckPrivate(const std::filesystem::path& dir) {
    // lstat does not follow a link, so a link to a folder fails S_ISDIR. Mode 0755 passes; 0775
    // fails on the group write bit.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw tk::Exception("A pasta de saída dos relatórios '" + dir.string() + "' não é segura.");
}

// The part of a file name that comes from the definition's name.
std::string SafeFilePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        // Works on bytes, so an accented UTF-8 letter becomes two underscores: "GER114 é" gives
        // "GER114___".
        out += ok ? c : '_';
    }
    // The prefix covers an empty name and keeps a leading dot from making a hidden file: ".x"
    // gives "relatorio.x".
    return out.empty() || out.front() == '.' ? "relatorio" + out : out;
}

}  // namespace

TReportDesignerDialog::TReportDesignerDialog() : reportDir_(Halvora::Current().reports), module_(&dtmDBGeral()) {}

std::filesystem::path TReportDesignerDialog::OutputDir() const {
    if (!outputDir_.empty()) return outputDir_;
    if (auto cache = FromEnv("XDG_CACHE_HOME"); !cache.empty()) return cache / "goods-receipt" / "reports";
    if (auto home = FromEnv("HOME"); !home.empty()) return home / ".cache" / "goods-receipt" / "reports";
    // The user id keeps the folders of different users apart in the shared temporary folder.
    return std::filesystem::temp_directory_path() / ("goods-receipt-" + std::to_string(::geteuid())) / "reports";
}

std::vector<TReportEntry> TReportDesignerDialog::Reports() const { return FindReports(reportDir_, code_); }

std::filesystem::path TReportDesignerDialog::NewOutputFile(const std::string& name) const {
    const std::filesystem::path dir = OutputDir();
    std::error_code ec;
    // The same conditions that lead OutputDir to its last fallback; the two must change together.
    if (outputDir_.empty() && FromEnv("XDG_CACHE_HOME").empty() && FromEnv("HOME").empty()) {
        // In the shared temporary folder: the user's own folder, made private first.
        const std::filesystem::path mine = dir.parent_path();
        ::mkdir(mine.c_str(), 0700);
        // The result of mkdir is not looked at, since it also fails when an earlier run left the
        // folder; this check decides in both cases.
        CheckPrivate(mine);
    }
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        throw tk::Exception("Não foi possível criar a pasta de saída dos relatórios '" + dir.string() + "'.");
    // Applies to a folder set with SetOutputDir too: one that the group may write to is refused.
    CheckPrivate(dir);

    const std::string base = SafeFilePart(name) + "-" + Now("%Y%m%d-%H%M%S");
    // Two runs of one report within the same second differ by suffix: the first has none, the next
    // gets "-2", up to "-999".
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path file =
            dir / (base + (n == 1 ? std::string() : std::string("-").append(std::to_string(n))) + ".pdf");
        // symlink_status sees the link itself, so a dangling link also counts as a taken name. The
        // file is not created here.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return file;
    }
    throw tk::Exception("Não foi possível escolher um nome de arquivo na pasta '" + dir.string() + "'.");
}

TReportRun TReportDesignerDialog::Execute(const std::string& name) {
    const std::vector<TReportEntry> entries = Reports();
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const TReportEntry& e) { return e.name == name; });
    if (entry == entries.end())
        throw EReportNotFound("O relatório '" + name + "' não foi encontrado no diretório '" + reportDir_.string() +
                              "'.");
    const TReportDefinition definition = LoadReportDefinition(entry->file);
    const data::TDialect dialect = module_->Dialect();

    TReportParams params;
    for (const std::string& param : definition.ParamNames(dialect)) params.Add(param);
    bool cancel = false;
    if (OnBeforeGetQueryParams) OnBeforeGetQueryParams(params, cancel);

    TReportRun run;
    run.name = entry->name;
    // Values are read back by the definition's own names, so a parameter the handler added under
    // another name is ignored. One that is missing or null becomes nullopt.
    for (const std::string& param : definition.ParamNames(dialect)) {
        const data::TParam* p = params.Find(param);
        run.params.emplace_back(
            param, p != nullptr && !p->IsNull() ? std::optional<std::string>(p->AsString()) : std::nullopt);
    }
    // Tested after the values are copied, so a cancelled run still reports its parameters.
    if (cancel) {
        run.status = TReportRun::TStatus::Cancelled;
        return lastRun_ = run;
    }

    TADOIBQuery query(*module_);
    for (const auto d :
         {data::TDialect::Generic, data::TDialect::Oracle, data::TDialect::MSSQL, data::TDialect::InterBase}) {
        // The enum value is the index into the array, so the order of TDialect must match that of
        // the definition's texts.
        const std::string& text = definition.sql[static_cast<std::size_t>(d)];
        if (!text.empty()) query.SetSQL(d, {text});
    }
    for (const auto& [param, value] : run.params)
        if (value) query.ParamByName(param).SetAsString(*value);
    query.Open();
    run.rows = query.RecordCount();
    if (query.IsEmpty()) {
        run.status = TReportRun::TStatus::NoData;
        return lastRun_ = run;
    }

    const TReportTable table = BuildReportTable(definition, query, computed_);
    TReportHeader header;
    header.title = definition.title;
    header.issued = Now("%d/%m/%Y %H:%M");
    for (const auto& [param, value] : run.params)
        header.params.emplace_back(definition.LabelOf(param), value ? *value : std::string("\xE2\x80\x94"));
    run.output = NewOutputFile(entry->name);
    run.pages = RenderReportPdf(table, header, definition.landscape, run.output);
    // The document holds its own copies of the table and header, so a preview works after the
    // query is gone; copies of the run share it.
    run.document = std::make_shared<const TReportDocument>(TReportDocument{table, header, definition.landscape});
    run.status = TReportRun::TStatus::Done;
    return lastRun_ = run;
}

}  // namespace host
