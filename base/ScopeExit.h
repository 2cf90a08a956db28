#pragma once
// Runs an action when the scope ends, however it ends (return or exception):
// the one guard for restoring a flag, a counter or a cursor.
#include <utility>

namespace base {

template <class F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F action_;
};

}  // namespace base
