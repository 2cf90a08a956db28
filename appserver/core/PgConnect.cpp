#include "core/PgConnect.h"

#include "data/PgConnString.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace appserver {

std::string postgresConnectString(const std::string& uri, const std::string& password) {
    if (!data::IsPgUri(uri)) throw std::invalid_argument("not a postgresql:// URI");
    try {
        return data::PgConnectString(uri, password);
    } catch (const data::EPgConnString& e) {
        if (e.Reason() == data::EPgConnString::TReason::Password) {
            throw std::invalid_argument(
                "a password in the --db connection string is readable by every local user; give it with "
                "--db-password-file FILE (mode 0600) or in the PostgreSQL password file (PGPASSFILE or ~/.pgpass)");
        }
        throw std::invalid_argument("not a valid postgresql:// connection string" +
                                    (e.Detail().empty() ? std::string() : " (" + e.Detail() + ")"));
    }
}

std::string readPasswordFile(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read the password file " + file);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("the password file " + file + " is not a regular file");
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error("the password file " + file +
                                 " may be read or changed by other users; make it private, for example: chmod 600 " +
                                 file);
    }
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read the password file " + file);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw std::runtime_error("the password file " + file + " holds no password on its first line");
    return line;
}

}  // namespace appserver
