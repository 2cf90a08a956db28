#pragma once
// Failures a method handler throws on purpose. Both reach the caller as a
// failed result carrying what(); nothing the call did is kept.
#include <stdexcept>
#include <string>

namespace remote {

// A refusal meant for the user: answered HTTP 200 {"ok":false,"error":what()}.
class MethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A refusal of one change of a change set: the answer also carries
    // "change": its id.
    MethodError(const std::string& message, std::string change)
        : std::runtime_error(message), change_(std::move(change)) {}
    const std::string& change() const noexcept { return change_; }

private:
    std::string change_;
};

// Arguments that cannot be what the method takes (wrong type or shape):
// answered HTTP 400 with the same body.
class ArgumentError : public MethodError {
public:
    using MethodError::MethodError;
};

}  // namespace remote
