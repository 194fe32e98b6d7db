#pragma once

// Processor time of this process, for hang guards and reports in tests: unlike the wall clock it
// does not grow while a busy machine runs other work, so a loaded machine cannot fail a check.

#include <time.h>

namespace kivo::testing {

inline double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace kivo::testing
