#pragma once

// runLimited for work that paints or opens with Qt in the child. The raster engine and image
// conversions hand parts of large fills to Qt's global thread pool; a child forked while the pool
// keeps idle threads inherits a pool that believes in threads the child does not have, and waits
// for them forever (using no processor time, so the hang guard never fires). The pool's threads
// are ended before the fork, so the child starts its own.

#include "tests/office_engine/support/limited_run.h"

#include <QThreadPool>

namespace kivo::testing {

inline LimitedRun runLimitedWithQt(const std::function<std::string()>& work, unsigned cpuSeconds,
                                   size_t memoryBytes = size_t(3) << 30) {
    QThreadPool::globalInstance()->waitForDone();
    return runLimited(work, cpuSeconds, memoryBytes);
}

} // namespace kivo::testing
