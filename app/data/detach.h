#pragma once

#include <qcoro/qcorotask.h>

namespace vudozor {

// Lets a started task run on without anyone waiting for it ("start without waiting"). A task
// started this way deals with its own failures; a failure that still escapes stays inside the
// dropped task.
template <typename T>
void detach(QCoro::Task<T> task) {
    (void)task;
}

} // namespace vudozor
