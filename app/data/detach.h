#pragma once

#include "app/data/errors.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <utility>

namespace vudozor {

// Receives the failure of a task nobody waits for, while its owner still exists.
using FailureHandler = std::function<void(std::exception_ptr)>;

// Writes a failure of background work to the log, with its kind; every detached failure goes
// through here, whether or not an owner still takes it.
void logDetachedFailure(const char* what, std::exception_ptr error);

namespace detail {

template <typename T>
QCoro::Task<void> runDetached(QPointer<QObject> owner, bool owned, QCoro::Task<T> task, const char* what,
                              FailureHandler onFailure) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logDetachedFailure(what, failure);
    // An owner that is gone has no state left to show the failure in.
    if (onFailure && (!owned || owner)) onFailure(failure);
}

} // namespace detail

// Starts a task without waiting for it ("start without waiting"): start() is called here and gives
// the task, which then runs on by itself. A failure that escapes it is logged and handed to
// onFailure, but only while owner still exists (onFailure usually writes into the owner). `what`
// names the work in the log.
//
// The task is made inside, after the owner's guard: a task whose first step already ends the
// owner (a quit tearing the window down) must not leave a guard to be made from a dead object.
template <typename Start>
void detach(QObject* owner, const char* what, Start&& start, FailureHandler onFailure = {}) {
    QPointer<QObject> guard(owner);
    auto task = std::forward<Start>(start)();
    using T = typename decltype(task)::value_type;
    // The wrapper coroutine keeps running after its handle is dropped here; it owns the task.
    auto running =
        detail::runDetached<T>(std::move(guard), owner != nullptr, std::move(task), what, std::move(onFailure));
    Q_UNUSED(running);
}

} // namespace vudozor
