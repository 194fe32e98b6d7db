#pragma once

#include "app/local/local_location.h"

#include <QString>
#include <QUrl>

namespace vudozor {

// The local runtime's settings, each with its built-in value as default. The environment can
// change them (a test service, a mirror of the Node.js site); every value keeps its own check:
// Node.js archives are still verified against a digest, only its value can be replaced.
struct LocalSettings {
    // Where Node.js releases are downloaded from: `<site>/dist/v24.22.1/<archive>`.
    QUrl nodeSite = QUrl(QStringLiteral("https://nodejs.org"));
    // The published SHA-256 of each platform's Node.js archive, lower-case hex.
    QString nodeDigestWindows = QStringLiteral("d2046d28c2c3dcd211ac5145c0bf30e2047ef9dfb306693c8c6e2eccd8b95fa5");
    QString nodeDigestMacos = QStringLiteral("89c682593d76cd44233fa53b1563264e7de9cbb189cad169135c5b4fadfbc0a7");
    QString nodeDigestLinux = QStringLiteral("eb6728e77c576a35162c122c45ccadf224d89ff00abc8dae46cc2897c6002d7c");
    // The two origins of the node.json migration: a pairing made against the bare-domain web
    // origin is moved to the API origin.
    QString apiOrigin = QStringLiteral("https://api.vudozor.invalid");
    QString webOrigin = QStringLiteral("https://vudozor.invalid");
    // Room each folder must have.
    FolderSpace space;

    QString nodeDigest(LocalPlatform platform) const;

    // The defaults, with what the environment sets: VUDOZOR_NODE_SITE, VUDOZOR_NODE_SHA256 (this
    // platform's digest), VUDOZOR_API_ORIGIN, VUDOZOR_WEB_ORIGIN, VUDOZOR_RUNTIME_SPACE and
    // VUDOZOR_DATA_SPACE (bytes). A value that does not read is ignored.
    static LocalSettings fromEnvironment(LocalPlatform platform);
};

} // namespace vudozor
