#pragma once
// Failures a method handler throws on purpose. Both reach the caller as a
// failed result carrying what(); nothing the call did is kept.
#include <stdexcept>

namespace remote {

// A refusal meant for the user: answered HTTP 200 {"ok":false,"error":what()}.
class MethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments that cannot be what the method takes (wrong type or shape):
// answered HTTP 400 with the same body.
class ArgumentError : public MethodError {
public:
    using MethodError::MethodError;
};

}  // namespace remote
