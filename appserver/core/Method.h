#pragma once
// A remote method as the server runs it: the arguments in order (by-reference
// arguments are changed in place and travel back to the caller), a database
// session inside the call's transaction, and the result value or packet.
#include "remote/Result.h"

#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace appserver {

using Args = std::vector<nlohmann::json>;
using remote::Result;
using Handler = std::function<Result(soci::session&, Args&)>;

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
};

// A refusal meant for the user: the call's transaction is rolled back and the
// client receives {"ok":false,"error":what()}.
class MethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A refusal of one change of a change set, which the answer names by its id.
    MethodError(const std::string& message, std::string change)
        : std::runtime_error(message), change_(std::move(change)) {}
    const std::string& change() const noexcept { return change_; }

private:
    std::string change_;
};

// An argument that cannot be what the method takes (a wrong JSON type, not a
// change set or packet at all): the client receives a bad-request answer.
class ArgumentError : public MethodError {
public:
    using MethodError::MethodError;
};

// The remote data modules, each a list of methods.
std::vector<MethodDef> ger11400Methods();  // "Ger11400.rdmEntEstRecMerc"
std::vector<MethodDef> estoqueMethods();   // "Est.rdmEstoque" and "Est00000.rdmEstoque"

}  // namespace appserver
