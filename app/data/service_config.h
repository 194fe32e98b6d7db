#pragma once

#include <QUrl>

namespace vudozor {

// The service origin: the build's constant, or VUDOZOR_SERVICE_URL when set (development, tests).
QUrl serviceOrigin();

// Throws ArgumentError("A trusted HTTPS Relay is required") unless origin is https, or plain
// http on this computer (127.0.0.1 or localhost).
void requireTrustedOrigin(const QUrl& origin);

} // namespace vudozor
