#include "modules/AppliedChanges.h"

#include "core/Method.h"
#include "modules/DateTime.h"
#include "modules/Sql.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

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

// SHA-256 of the text, in hex: a client cannot make other content match a
// recorded digest.
std::string digest(const std::string& text) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), hash, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 of a change failed");
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[hash[i] >> 4];
        out += hex[hash[i] & 0xF];
    }
    return out;
}

}  // namespace

AppliedChanges::Claim AppliedChanges::claimOf(const std::string& id, const std::string& content,
                                              const std::string& caller) {
    // Without a caller the digest is the content's alone, as recorded
    // before callers were told apart. An identity has one length and a
    // content holds no NUL, so no pair of them can read as another.
    return {id, digest(caller.empty() ? content : caller + '\0' + content), now()};
}

bool AppliedChanges::claim(const std::string& id, const std::string& content) {
    if (claimed_.contains(id)) return true;
    return claim(claimOf(id, content, caller_));
}

bool AppliedChanges::claim(const Claim& change) {
    const std::string& id = change.id;
    const std::string& mine = change.digest;
    if (claimed_.contains(id)) return true;
    // The insert itself is the check: it waits for a concurrent call that
    // inserted the same id and finds it there once that call commits.
    const long long added =
        sql::exec(db_,
                  "INSERT INTO ALTERAPLICADA (IDALTERACAO, DTAPLICACAO, HSCONTEUDO) VALUES (:a, :b, :c) "
                  "ON CONFLICT DO NOTHING",
                  sql::Params().text(id).text(change.at).text(mine));
    if (added > 0) {
        claimed_.insert(id);
        return true;
    }
    const auto rows = sql::select(db_, "SELECT HSCONTEUDO FROM ALTERAPLICADA WHERE IDALTERACAO = :a",
                                  sql::Params().text(id), {sql::Col::Text});
    // Ids recorded before digests were kept carry none: skipped as before.
    if (rows.empty() || rows[0][0].is_null() || rows[0][0].get<std::string>() == mine) return false;
    throw MethodError("A alteração " + id +
                      " já foi gravada com outro conteúdo ou por outro cliente e não é aplicada de novo; "
                      "nada foi gravado. Verifique a entrega.");
}

}  // namespace appserver
