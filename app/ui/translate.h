#pragma once

#include <QString>

#include <functional>

namespace vudozor {

class SessionInfo;

// Picks the Chinese or the English half of a text pair (the client's `tr`).
using Translate = std::function<QString(const QString& zh, const QString& en)>;

// The pairs worded in the session's language at the moment of each call, so a view that words
// its texts again after a change of language gets the new one. The session outlives the callback.
Translate translateIn(const SessionInfo& session);

} // namespace vudozor
