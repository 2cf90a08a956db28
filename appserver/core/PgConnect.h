#pragma once
// PostgreSQL connection strings as the server takes them: read by libpq (see
// data/PgConnString.h), with the operator's messages in the server's words.
#include <string>

namespace appserver {

// The text for a SOCI session on a postgresql:// URI (see
// data::PgConnectString), with `password` (from --db-password-file) added. Throws std::invalid_argument
// with a message that repeats nothing of the URI: for a password in it, or
// text libpq cannot read.
std::string postgresConnectString(const std::string& uri, const std::string& password = {});

// The password in FILE (its first line): the file must be a regular file
// that only its owner may read or change (mode 0600 or stricter). Throws
// std::runtime_error with a clear message otherwise.
std::string readPasswordFile(const std::string& file);

}  // namespace appserver
