#pragma once
// The schema's SQL text as migrate() runs it, for the documentation and its
// test.
#include "db/Schema.h"

#include <string>

namespace appserver {

// Every statement of every migration for the dialect, in order, each ended
// by ";" and a blank line.
std::string schemaScript(Dialect d);

// The newest schema version this server knows.
int schemaVersion();

}  // namespace appserver
