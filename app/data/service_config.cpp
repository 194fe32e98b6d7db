/*
 * Chooses the service's address and, as a separate step that serviceOrigin does not take itself,
 * checks an address's scheme and host.
 */
#include "app/data/service_config.h"

#include "app/data/errors.h"

#include <QtGlobal>

#ifndef VUDOZOR_SERVICE_ORIGIN
#define VUDOZOR_SERVICE_ORIGIN "https://service.vudozor.invalid"
#endif

namespace vudozor {

QUrl serviceOrigin() {
    // A variable that is set but empty counts as not set.
    const QByteArray overridden = qgetenv("VUDOZOR_SERVICE_URL");
    return QUrl(QString::fromUtf8(overridden.isEmpty() ? QByteArray(VUDOZOR_SERVICE_ORIGIN) : overridden));
}

// The port and path are not looked at.
void requireTrustedOrigin(const QUrl& origin) {
    const QString scheme = origin.scheme().toLower();
    const QString host = origin.host().toLower();
    if (scheme == QLatin1String("https") && !host.isEmpty()) return;
    if (scheme == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")))
        return;
    throw ArgumentError(QStringLiteral("A trusted HTTPS Relay is required"));
}

} // namespace vudozor
