#pragma once
// A query statement kept prepared on one open database connection: the
// parameters are bound to `values` and `nulls` (filled before each run), the
// current result row arrives in `row`. Internal to the data layer.
#include <cstddef>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace data {

struct TPreparedStatement {
    TPreparedStatement(soci::session& session, const std::string& sql, std::size_t params)
        : values(params), nulls(params, soci::i_ok), statement(Bind(session, sql)) {}
    TPreparedStatement(const TPreparedStatement&) = delete;
    TPreparedStatement& operator=(const TPreparedStatement&) = delete;

    std::vector<std::string> values;
    std::vector<soci::indicator> nulls;
    soci::row row;
    soci::statement statement;

private:
    // The binds point into this object, which therefore never moves.
    soci::statement Bind(soci::session& session, const std::string& sql) {
        soci::details::prepare_temp_type prep = (session.prepare << sql);
        for (std::size_t i = 0; i < values.size(); ++i) prep, soci::use(values[i], nulls[i]);
        prep, soci::into(row);
        return soci::statement(prep);
    }
};

}  // namespace data
