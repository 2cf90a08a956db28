/*
 * Switches SIGPIPE from its default action to being ignored, process-wide and at most once,
 * however many threads call in; other dispositions are kept.
 */
#include "remote/Signals.h"

#include <csignal>
#include <mutex>

namespace remote {

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

}  // namespace remote
