/*
 * Turns the icon given in an extension's entry into a small widget that shows a picture, a short
 * text or a symbol. ExtensionIconSource::of() sorts the entry by kind; the constructor decodes a
 * data address at once and fetches a web address in a coroutine, and both pass their bytes to
 * extensionPicture(). paintEvent() and shownSymbol() follow the same order: picture, text, nothing
 * while fetching, then a symbol.
 */
#include "app/features/automation/extension_icon.h"

#include "app/data/detach.h"
#include "app/data/json.h"
#include "app/data/web_images.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/icons.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

namespace vudozor {

ExtensionIconSource ExtensionIconSource::of(const Json& entry) {
    ExtensionIconSource out;
    // value() throws on anything that is not an object, so such an entry is treated as one without
    // fields.
    const Json category = entry.is_object() ? entry.value("category", Json()) : Json();
    if (category.is_string() && category.get<std::string>() == "development") out.symbol = "code";
    const Json icon = entry.is_object() ? entry.value("icon", Json()) : Json();
    if (!icon.is_string()) return out;
    const QString text = QString::fromStdString(icon.get<std::string>());
    if (text.startsWith(QLatin1String("data:image/"))) {
        out.kind = Kind::data;
        out.text = text;
        return out;
    }
    if (text.startsWith(QLatin1String("https://"))) {
        out.url = QUrl(text);
        // Looks at the path alone, so "/a.SVG?v=2" still counts as SVG.
        out.kind = out.url.path().toLower().endsWith(QLatin1String(".svg")) ? Kind::webSvg : Kind::webBitmap;
        return out;
    }
    // Counts code points, not UTF-16 units, so an emoji that takes two units counts as one. Longer
    // text, such as an address of another scheme, falls back to the symbol.
    if (text.toUcs4().size() <= 8) {
        out.kind = Kind::text;
        out.text = text;
    }
    return out;
}

// Splits the address at its first comma into header and data, and returns nothing if it is
// malformed or decodes to more than maxBytes.
std::optional<DataUri> DataUri::decode(const QString& uri, qsizetype maxBytes) {
    if (!uri.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0) return std::nullopt;
    const QStringList header = uri.mid(5, comma - 5).split(QLatin1Char(';'));
    DataUri out;
    out.mimeType = header.value(0).trimmed().toLower();
    // The type may be left out, as in "data:,hi", and then means plain text.
    if (out.mimeType.isEmpty()) out.mimeType = QStringLiteral("text/plain");
    // Counts only as the last part after the type: "image/png;base64" qualifies, a lone "base64"
    // does not.
    const bool base64 =
        header.size() > 1 && header.last().trimmed().compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0;
    const QStringView data = QStringView(uri).mid(comma + 1);
    // Either form decodes to at most as many bytes as it has characters (Base64 to three quarters).
    if (data.size() > (base64 ? maxBytes / 3 * 4 + 4 : maxBytes * 3)) return std::nullopt;
    // Done for both forms, so Base64 data that has its plus signs written as "%2B" decodes too.
    const QByteArray raw = QByteArray::fromPercentEncoding(data.toLatin1());
    if (base64) {
        const auto decoded = QByteArray::fromBase64Encoding(raw.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        out.bytes = *decoded;
    } else {
        out.bytes = raw;
    }
    // The check before decoding is only rough: with a limit of 300 it lets 404 Base64 characters
    // through, which can give 303 bytes.
    if (out.bytes.size() > maxBytes) return std::nullopt;
    return out;
}

// Draws or decodes the bytes at the screen's real resolution and returns a null pixmap on any
// failure, which callers take as the sign to show something else.
QPixmap extensionPicture(const QByteArray& bytes, bool svg, int size, qreal devicePixelRatio) {
    if (bytes.isEmpty()) return {};
    // Rounded up so the picture is not short of pixels: 24 at a ratio of 1.25 gives 30.
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QImage image;
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid()) return {};
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would show wherever the drawing leaves gaps.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, side, side));
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The declared size is checked before any pixel is decoded.
        const QSize declared = reader.size();
        // Widened before multiplying, since 70000 by 70000 does not fit an int. An image that does
        // not tell its size is refused as well.
        if (!declared.isValid() || qint64(declared.width()) * declared.height() > ExtensionIcon::kMaxPixels) return {};
        // The limit is given in megabytes, reckoned at four bytes a pixel.
        reader.setAllocationLimit(int(ExtensionIcon::kMaxPixels * 4 / (1024 * 1024)));
        reader.setScaledSize(declared.scaled(side, side, Qt::KeepAspectRatio));
        image = reader.read();
        if (image.isNull()) return {};
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

ExtensionIcon::ExtensionIcon(const Json& entry, WebImages* images, QWidget* parent)
    : QWidget(parent), source_(ExtensionIconSource::of(entry)) {
    setObjectName(QStringLiteral("extension-icon"));
    using Kind = ExtensionIconSource::Kind;
    if (source_.kind == Kind::data) {
        // An address that does not decode shows the category's symbol, as a missing icon does.
        if (const auto data = DataUri::decode(source_.text, kMaxBytes))
            picture_ = extensionPicture(data->bytes, data->mimeType == QLatin1String("image/svg+xml"), 24,
                                        devicePixelRatioF());
        if (picture_.isNull()) source_.kind = Kind::symbol;
    } else if (source_.kind == Kind::webSvg || source_.kind == Kind::webBitmap) {
        if (images) {
            // Set before the coroutine starts, because a fetch that finishes without waiting
            // clears it at once.
            fetching_ = true;
            const bool svg = source_.kind == Kind::webSvg;
            detach(this, "extension icon", [this, images, svg] {
                // The inner lambda captures nothing and gets all it needs as parameters, which are
                // copied into the coroutine; captures would be lost with the lambda while the
                // fetch is still waiting.
                return [](QPointer<ExtensionIcon> self, WebImages* images, QUrl url, bool svg) -> QCoro::Task<void> {
                    QByteArray bytes;
                    try {
                        // A failed fetch leaves bytes empty, which gives a null picture and so
                        // sets failed_ below.
                        bytes = co_await images->fetch(url, kMaxBytes);
                    } catch (...) {}
                    if (!self) co_return;
                    self->fetching_ = false;
                    self->picture_ = extensionPicture(bytes, svg, 24, self->devicePixelRatioF());
                    self->failed_ = self->picture_.isNull();
                    self->updateGeometry();
                    self->update();
                }(QPointer<ExtensionIcon>(this), images, source_.url, svg);
            });
        } else {
            // Without a loader a web icon counts as failed from the start.
            failed_ = true;
        }
    }
    // The size does not depend on the picture, so the layout does not jump when one arrives.
    setFixedSize(sizeHint());
}

QSize ExtensionIcon::sizeHint() const {
    return QSize(32, 32);
}

QString ExtensionIcon::shownSymbol() const {
    if (!picture_.isNull() || showsText() || fetching_) return {};
    // Only web icons can fail in this sense; a data address that does not decode keeps the
    // category's symbol.
    if (failed_) return QStringLiteral("extension");
    return QString::fromLatin1(source_.symbol);
}

void ExtensionIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    if (!picture_.isNull()) {
        // Centred in the box: at 32 by 32 the picture covers 4 to 28 both ways.
        const QRectF target(box.center().x() - 12, box.center().y() - 12, 24, 24);
        painter.drawPixmap(target, picture_, QRectF(picture_.rect()));
        return;
    }
    if (showsText()) {
        painter.setFont(uiFont(20));
        painter.setPen(toneOf(this).ink);
        painter.drawText(box, Qt::AlignCenter, source_.text);
        return;
    }
    // Left blank, so no symbol flashes up before the picture.
    if (fetching_) return;
    const QString symbol = shownSymbol();
    paintIcon(painter, box, Icon::named(symbol.toStdString()), failed_ ? 32 : 24, toneOf(this).secondary);
}

} // namespace vudozor
