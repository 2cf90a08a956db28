#pragma once
// The glue between the HTTP runtime and the remote methods: every call runs
// on a pooled session inside one database transaction.
#include "core/Method.h"
#include "core/Options.h"
#include "core/SessionPool.h"

#include "remote/Server.h"

#include <functional>
#include <vector>

namespace appserver {

// Runs the handler in one transaction: commits when it returns, rolls back
// when it throws. A MethodError (a refusal) leaves as it came with the
// session kept; anything else leaves as it came once the session is
// repaired. Writers on SQLite share a transaction with the writers that
// arrive with them, each in a savepoint of its own (see GroupCommit);
// readers never wait for one (see CallTransaction).
Result runCall(SessionPool& pool, const Handler& fn, Args& args, Access access = Access::Write);
// A method's call as the server runs it: a writer with a Prepare step is
// prepared on this thread first, then only its Work runs as the writer.
Result runCall(SessionPool& pool, const MethodDef& method, Args& args);
// The same for a writer with a Prepare step, which only reads its arguments.
Result runPrepared(SessionPool& pool, const MethodDef& method, const Args& args);

// The HTTP runtime's options for serving this configuration. Reads the token
// file and checks that the TLS key is private; throws remote::AccessError
// when either cannot be used.
remote::ServerOptions serverOptions(const Config& config);

// "4 threads, https, token required": how the server listens, for the log.
std::string servingSummary(const Config& config, const remote::ServerOptions& options);

// Adds every method to the server; the pool must outlive the server.
void serveMethods(remote::Server& server, SessionPool& pool, const std::vector<MethodDef>& methods);

// Raises the soft limit of open files to `wanted` where the hard limit
// allows; what falls short, as a warning, or "".
std::string raiseOpenFileLimit(std::size_t wanted);

// A log sink that writes each request as one timestamped line on stderr.
std::function<void(const remote::RequestLog&)> stderrRequestLog();

// One timestamped line on stderr, written by a background writer without
// holding up the caller; nothing queued is lost on a clean stop.
void logLine(const std::string& text);

}  // namespace appserver
