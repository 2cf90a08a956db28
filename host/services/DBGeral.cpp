/*
 * Keeps the process-wide database module and fills the per-dialect queries that run on it.
 * Pointing the module at a database and connecting are separate steps.
 */
#include "host/services/DBGeral.h"

#include "host/services/Halvora.h"

namespace host {

TdtmDBGeral::TdtmDBGeral() = default;

void TdtmDBGeral::Open(const Settings& settings) { Open(settings.database); }

void TdtmDBGeral::Open(const std::string& connection) {
    // Read before the connection string changes and put back after it, so a dialect chosen through
    // SetDialect survives the reopening.
    const data::TDialect dialect = adcGeral_.Dialect();
    adcGeral_.SetConnectionString(connection);
    adcGeral_.SetDialect(dialect);
}

void TdtmDBGeral::Connect() { adcGeral_.Open(); }

void TdtmDBGeral::Close() { adcGeral_.Close(); }

TdtmDBGeral& dtmDBGeral() {
    static TdtmDBGeral module;
    // The static initialiser runs Open once, on the first call; later calls leave the connection
    // as it is.
    static const bool opened = (module.Open(Halvora::Current()), true);
    (void)opened;
    return module;
}

TADOIBQuery::TADOIBQuery(TdtmDBGeral& module) : data::TSQLQuery(&module.adcGeral()) {}

void TADOIBQuery::SetAllSQL(const std::vector<std::string>& lines) {
    for (const auto d :
         {data::TDialect::Generic, data::TDialect::Oracle, data::TDialect::MSSQL, data::TDialect::InterBase})
        SetSQL(d, lines);
}

}  // namespace host
