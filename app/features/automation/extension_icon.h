#pragma once

#include "app/data/json.h"

#include <QByteArray>
#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class WebImages;

// Where an extension's picture comes from, by its `icon` text (first match wins): an embedded
// "data:image/" address, an https address (SVG when its path ends in ".svg" in any case), a short
// text of at most 8 code points (an emoji) or, for anything else, a symbol by category.
struct ExtensionIconSource {
    enum class Kind { data, webSvg, webBitmap, text, symbol };
    Kind kind = Kind::symbol;
    QString text;
    QUrl url;
    // The symbol's name: "code" for the "development" category, "auto_awesome" otherwise.
    const char* symbol = "auto_awesome";

    static ExtensionIconSource of(const Json& entry);
};

// An RFC 2397 address decoded: its media type (lower case, without parameters; "text/plain" when
// absent) and its bytes. None for a malformed address, or one whose bytes would pass maxBytes.
struct DataUri {
    QString mimeType;
    QByteArray bytes;

    static std::optional<DataUri> decode(const QString& uri, qsizetype maxBytes);
};

// A square picture of `size` logical pixels drawn from bytes: SVG or any bitmap format Qt reads.
// A picture that declares more than kMaxPixels, or that cannot be read, gives a null pixmap; the
// decoder never allocates past its limit.
QPixmap extensionPicture(const QByteArray& bytes, bool svg, int size, qreal devicePixelRatio = 1.0);

// The small picture of an extension (`ExtensionIcon`): the decoded picture, the fetched one, the
// text or the symbol. A picture that cannot be had shows the generic extension symbol at 32.
class ExtensionIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 4096LL * 4096;

    ExtensionIcon(const Json& entry, WebImages* images, QWidget* parent = nullptr);

    const ExtensionIconSource& source() const { return source_; }
    // What is shown now: a picture, the text, or the symbol (and which).
    bool showsPicture() const { return !picture_.isNull(); }
    bool showsText() const { return source_.kind == ExtensionIconSource::Kind::text; }
    QString shownSymbol() const;
    // A fetch is under way.
    bool fetching() const { return fetching_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> fetch(QUrl url, bool svg);

    ExtensionIconSource source_;
    QPixmap picture_;
    bool failed_ = false;
    bool fetching_ = false;
};

} // namespace vudozor
