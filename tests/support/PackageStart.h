#pragma once
// The package started in-process for tests and benchmarks as the host starts
// it: through its own Initialize (after a Finalize, so that each start is a
// fresh load and forgets screens destroyed without being closed).
#include "ger11400/module/Package.h"

namespace test_support {

inline void StartPackage() {
    Finalize();
    Initialize();
}

}  // namespace test_support
