/*
 * Filters links by scheme before the desktop sees them: DesktopUrlOpener::open asks isOpenableUrl
 * first, so a refused link never reaches QDesktopServices.
 */
#include "app/platform/url_opener.h"

#include <QDesktopServices>

namespace vudozor {

bool isOpenableUrl(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    // A mailto link has no host; its address is the path, so a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return false;
}

bool openLink(UrlOpener& urls, const QUrl& url) {
    return urls.open(url);
}

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!isOpenableUrl(url)) return false;
    return QDesktopServices::openUrl(url);
}

} // namespace vudozor
