// Exception types of the toolkit.
#pragma once

#include <stdexcept>
#include <string>

namespace tk {

// Ends the current user action silently: the dispatch point swallows it.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abandonada."; }
};

// Throws EAbort.
[[noreturn]] void Abort();

// A failure whose message is meant for the user (shown by the dispatch point).
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An operation not allowed in the component's current state.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// Bad component names and ownership errors.
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

// Malformed bitmap data.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A masked edit left with required positions missing.
class EMaskError : public Exception {
public:
    using Exception::Exception;
};

// Failures of a scripted (headless) session. They are test failures, not user
// errors: the dispatch point lets them through so they reach the test.
class ScriptFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A modal form opened (or stayed open) with no script step left.
class ScriptExhausted : public ScriptFailure {
public:
    using ScriptFailure::ScriptFailure;
};

// A scripted input that cannot be delivered (no such button, no modal open...).
class ScriptError : public ScriptFailure {
public:
    using ScriptFailure::ScriptFailure;
};

}  // namespace tk
