#include "modules/AppliedChanges.h"

#include "modules/DateTime.h"
#include "modules/Sql.h"

#include <chrono>
#include <ctime>

namespace appserver {
namespace {

std::string now() {
    using namespace std::chrono;
    const auto at = system_clock::now();
    const std::time_t t = system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    DateTime dt;
    dt.year = local.tm_year + 1900;
    dt.month = local.tm_mon + 1;
    dt.day = local.tm_mday;
    dt.hour = local.tm_hour;
    dt.minute = local.tm_min;
    dt.second = local.tm_sec;
    dt.millisecond = static_cast<int>(duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000);
    return canonical(dt);
}

}  // namespace

bool AppliedChanges::claim(const std::string& id) {
    if (claimed_.contains(id)) return true;
    // The insert itself is the check: it waits for a concurrent call that
    // inserted the same id and finds it there once that call commits.
    const long long added = sql::exec(db_,
                                      "INSERT INTO ALTERAPLICADA (IDALTERACAO, DTAPLICACAO) VALUES (:a, :b) "
                                      "ON CONFLICT DO NOTHING",
                                      sql::Params().text(id).text(now()));
    if (added == 0) return false;
    claimed_.insert(id);
    return true;
}

}  // namespace appserver
