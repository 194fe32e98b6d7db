/*
 * Logs the failure of a task nobody awaits as one warning, with the kind and text that
 * classifyFailure gives it.
 */
#include "app/data/detach.h"

#include <QLoggingCategory>

namespace vudozor {

namespace {
Q_LOGGING_CATEGORY(detachedWork, "vudozor.background")
}

void logDetachedFailure(const char* what, std::exception_ptr error) {
    const Failure failure = classifyFailure(error);
    qCWarning(detachedWork).noquote() << what << "failed (" << failureKindName(failure.kind) << "):" << failure.text;
}

} // namespace vudozor
