#pragma once
// A remote method as the server runs it: the arguments in order (by-reference
// arguments are changed in place and travel back to the caller), a database
// session inside the call's transaction, and the result value or packet.
#include "remote/MethodError.h"
#include "remote/Result.h"

#include <soci/soci.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace appserver {

using Args = std::vector<nlohmann::json>;
using remote::Result;
using Handler = std::function<Result(soci::session&, Args&)>;
// A writer's database part, made by its Prepare step: runs inside the call's
// transaction with what the step read from the arguments.
using Work = std::function<Result(soci::session&)>;
// A writer's part that needs no database (reading and checking its arguments,
// the content digests of its changes): runs on the caller's own thread before
// the call waits for the write turn, so that SQLite's one writer at a time
// spends its turn on the database alone. Throws a refusal as the method would.
// It only reads the arguments: a prepared writer changes none, so the server
// neither keeps a copy of them to compare nor sends any back.
using Prepare = std::function<Work(const Args&)>;

// What a method does to the database. Readers run side by side and never wait
// for a writer; a method that writes anything must be declared a writer. A
// ReadFirst method runs as a reader and, when it finds it must write, throws
// NeedsWriter before changing anything; it is then run again as a writer
// with the arguments it was called with. A ReadOne method is a reader that
// runs one statement: that statement reads one committed snapshot by itself,
// so no transaction statements go around it.
enum class Access { Read, Write, ReadFirst, ReadOne };

class NeedsWriter : public std::exception {
public:
    const char* what() const noexcept override { return "the call must run as a writer"; }
};

struct MethodDef {
    std::string module;  // "Ger11400.rdmEntEstRecMerc"
    std::string method;  // "GetNumero"
    std::size_t argc;    // exact number of arguments the method takes
    Handler fn;
    Access access = Access::Write;
    // Writers only: when set, the server prepares each call with it outside
    // the transaction and runs only the Work inside; `fn` is the same method
    // in one piece (prepare, then work), for callers that hold a session.
    Prepare prepare = {};
};

// A writer in two steps: the definition's `fn` runs both in the caller's
// transaction, the server runs the first before it and the second inside.
inline MethodDef preparedWriter(std::string module, std::string method, std::size_t argc, Prepare prepare) {
    Handler whole = [prepare](soci::session& db, Args& args) { return prepare(args)(db); };
    return {std::move(module), std::move(method), argc, std::move(whole), Access::Write, std::move(prepare)};
}

// Refusals are the protocol's own types (remote/MethodError.h): a
// MethodError is a refusal for the user, an ArgumentError an argument that
// cannot be what the method takes. The HTTP front end decides their status.
using remote::ArgumentError;
using remote::MethodError;

// The refusal for a writer kept waiting past the database's lock timeout by
// another's write (SQLite's write lock held by another process, a row lock,
// a deadlock victim): nothing was written and the clerk may try again.
inline constexpr const char* kWriteConflictMessage =
    "Outro usuário está gravando ao mesmo tempo; nada foi gravado. Tente novamente.";

// The remote data modules, each a list of methods.
std::vector<MethodDef> ger11400Methods();  // "Ger11400.rdmEntEstRecMerc"
std::vector<MethodDef> estoqueMethods();   // "Est.rdmEstoque" and "Est00000.rdmEstoque"

}  // namespace appserver
