/*
 * Captures the session by reference, so zh() is asked afresh at every call.
 */
#include "app/ui/translate.h"

#include "app/data/session_info.h"

namespace vudozor {

Translate translateIn(const SessionInfo& session) {
    return [&session](const QString& zh, const QString& en) { return session.zh() ? zh : en; };
}

} // namespace vudozor
