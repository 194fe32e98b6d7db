/*
 * Picks the Node.js digest for a platform and builds the settings by laying environment variables
 * over the built-in defaults, keeping a default whenever its variable is unset or fails its check.
 */
#include "app/local/local_settings.h"

#include <QRegularExpression>

namespace vudozor {

QString LocalSettings::nodeDigest(LocalPlatform platform) const {
    switch (platform) {
    case LocalPlatform::windows: return nodeDigestWindows;
    case LocalPlatform::macos: return nodeDigestMacos;
    case LocalPlatform::linux: return nodeDigestLinux;
    }
    return {};
}

LocalSettings LocalSettings::fromEnvironment(LocalPlatform platform) {
    LocalSettings s;
    const QUrl site(qEnvironmentVariable("VUDOZOR_NODE_SITE"));
    if (site.isValid() && (site.scheme() == QLatin1String("https") || site.scheme() == QLatin1String("http")) &&
        !site.host().isEmpty())
        s.nodeSite = site;
    // \A and \z demand exactly 64 hex digits, where $ would also let a trailing newline through.
    // Lower-casing first lets an upper-case digest pass and keeps the stored form lower-case.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    const QString digest = qEnvironmentVariable("VUDOZOR_NODE_SHA256").toLower();
    if (hex.match(digest).hasMatch()) {
        switch (platform) {
        case LocalPlatform::windows: s.nodeDigestWindows = digest; break;
        case LocalPlatform::macos: s.nodeDigestMacos = digest; break;
        case LocalPlatform::linux: s.nodeDigestLinux = digest; break;
        }
    }
    for (auto [name, target] :
         {std::pair{"VUDOZOR_API_ORIGIN", &s.apiOrigin}, std::pair{"VUDOZOR_WEB_ORIGIN", &s.webOrigin}}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) *target = value;
    }
    for (auto [name, target] :
         {std::pair{"VUDOZOR_RUNTIME_SPACE", &s.space.runtime}, std::pair{"VUDOZOR_DATA_SPACE", &s.space.data}}) {
        bool ok = false;
        const qlonglong value = qEnvironmentVariable(name).toLongLong(&ok);
        // Unset or non-numeric text leaves ok false, and a negative number is refused, so either
        // keeps the default; 0 is accepted.
        if (ok && value >= 0) *target = value;
    }
    return s;
}

} // namespace vudozor
