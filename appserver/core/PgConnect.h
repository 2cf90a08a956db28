#pragma once
// PostgreSQL connection strings. The SOCI backend reads its connect string as
// keyword=value pairs and mangles a postgresql:// URI, so URIs are turned into
// the keyword form first.
#include <string>

namespace appserver {

// "postgresql://user:pw@host:5432/name?sslmode=require" ->
// "host=host port=5432 user=user password=pw dbname=name sslmode=require".
// Percent-escapes are decoded; values with spaces or quotes are quoted.
// Throws std::invalid_argument for text that is not such a URI.
std::string postgresKeywords(const std::string& uri);

}  // namespace appserver
