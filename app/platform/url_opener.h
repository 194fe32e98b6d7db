#pragma once

#include <QObject>
#include <QUrl>

namespace vudozor {

// Whether a link may leave the program: http and https with a host, and mailto. Everything
// else (file:, javascript:, custom schemes that start programs) is refused.
bool isOpenableUrl(const QUrl& url);

// Hands links to the desktop's browser or mail program.
class UrlOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Returns false without doing anything for a link that isOpenableUrl refuses, or when the
    // desktop could not open it.
    virtual bool open(const QUrl& url) = 0;
};

// Opens a link through the given opener; false when it is refused.
bool openLink(UrlOpener& urls, const QUrl& url);

class DesktopUrlOpener final : public UrlOpener {
    Q_OBJECT
public:
    using UrlOpener::UrlOpener;
    bool open(const QUrl& url) override;
};

} // namespace vudozor
