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

// Processor seconds a single hostile or corpus input may take before a test counts it as hung: a
// wide margin over what the engine's budgets allow (well under a second optimised; unoptimised
// sanitizer builds run the same budgets some thirty times slower). The verdicts of such tests come
// from the budgets and counts; this only stops a hang.
inline unsigned hangGuardSeconds() {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    return 60;
#else
    return 900;
#endif
}

} // namespace kivo::testing
