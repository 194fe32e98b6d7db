/*
 * Carries copied content between the editors and the platform clipboard. A write keeps the full
 * payload in memory and hands the platform a reduced form of it as text, HTML and PNG, marked with
 * a token and a write count. A read returns the kept payload while that mark is still on the
 * clipboard; otherwise it builds a new one from what the platform holds, trying a picture first,
 * then HTML, then plain text. Helpers beside this split plain text into lines and cells and copy a
 * shape under a new id and position.
 */
#include "office_editor/core/office_clipboard.h"

#include "office_editor/core/office_clipboard_html.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/word/wml_clone.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRandomGenerator>

namespace kivo {

std::string_view toString(OfficeClipboardKind kind) {
    switch (kind) {
    case OfficeClipboardKind::empty: return "OfficeClipboardKind.empty";
    case OfficeClipboardKind::text: return "OfficeClipboardKind.text";
    case OfficeClipboardKind::richText: return "OfficeClipboardKind.richText";
    case OfficeClipboardKind::cells: return "OfficeClipboardKind.cells";
    case OfficeClipboardKind::shape: return "OfficeClipboardKind.shape";
    case OfficeClipboardKind::visual: return "OfficeClipboardKind.visual";
    }
    // Reached for a value that no case names, such as an integer cast to the enum.
    return "OfficeClipboardKind.empty";
}

std::string_view toString(OfficePasteMode mode) {
    switch (mode) {
    case OfficePasteMode::keepSource: return "OfficePasteMode.keepSource";
    case OfficePasteMode::mergeFormatting: return "OfficePasteMode.mergeFormatting";
    case OfficePasteMode::keepTextOnly: return "OfficePasteMode.keepTextOnly";
    }
    return "OfficePasteMode.keepSource";
}

// ---- Payload ---------------------------------------------------------------------------------

OfficeClipboardPayload OfficeClipboardPayload::fromPlain(std::u16string text) {
    if (text.empty()) return empty();
    OfficeClipboardPayload payload;
    payload.kind = OfficeClipboardKind::text;
    payload.plainText = std::move(text);
    return payload;
}

bool OfficeClipboardPayload::isEmpty() const {
    // Judged by content, not by `kind`. Paragraphs need the loop below, because a list of
    // paragraphs without a single span still counts as empty.
    if (!plainText.empty() || !wordBlocks.empty() || !cells.empty() || shape || visual) return false;
    for (const auto& spans : paragraphs)
        if (!spans.empty()) return false;
    return true;
}

std::vector<std::u16string> OfficeClipboardPayload::splitPlainLines(std::u16string_view text) {
    // Starts with one line, so an empty text gives one empty line and a text ending in a break
    // gives an empty last line.
    std::vector<std::u16string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A carriage return and line feed together make one break: "a\r\n\nb" gives "a", an
            // empty line and "b".
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    return lines;
}

std::vector<std::vector<std::u16string>> OfficeClipboardPayload::parseTsv(std::u16string_view text) {
    // Empty lines at the end are dropped, so "a\tb\n" is one row of two cells and not two rows.
    // Empty lines in the middle stay as rows with one empty cell.
    auto lines = splitPlainLines(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::vector<std::u16string>> rows;
    rows.reserve(lines.size());
    for (const auto& line : lines) {
        // A row begins with one cell and each tab opens another, so "a\t" has two cells, the
        // second empty.
        auto& row = rows.emplace_back(1);
        for (char16_t c : line) {
            if (c == u'\t')
                row.emplace_back();
            else
                row.back() += c;
        }
    }
    return rows;
}

// ---- Platform ----------------------------------------------------------------------------------

const QMimeData* QtOfficeClipboardPlatform::mimeData() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

void QtOfficeClipboardPlatform::setMimeData(std::unique_ptr<QMimeData> data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw StateError("no platform clipboard");
    clipboard->setMimeData(data.release()); // the clipboard owns it from here
}

// ---- Clipboard ---------------------------------------------------------------------------------

OfficeClipboard::OfficeClipboard(OfficeClipboardPlatform& platform) : platform_(platform) {
    // Drawn at random for each clipboard object, so a mark written by another running copy of the
    // program does not pass for this one's.
    token_ = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

void OfficeClipboard::write(OfficeClipboardPayload payload) {
    // The platform data made from it has no form for `shape`, so a shape reaches a later paste
    // through this kept payload.
    kept_ = std::make_shared<const OfficeClipboardPayload>(std::move(payload));
    auto data = mimeOf(*kept_);
    // The count makes each write's mark different, so data from an earlier write of this same
    // object is not taken for the payload kept now.
    data->setData(kOwnFormat, token_ + ':' + QByteArray::number(++writes_));
    platform_.setMimeData(std::move(data));
}

std::shared_ptr<const OfficeClipboardPayload> OfficeClipboard::read() const {
    const QMimeData* data = platform_.mimeData();
    if (!data) return std::make_shared<const OfficeClipboardPayload>();
    // Only while the platform still holds this very write: after another program wrote anything,
    // or nothing, no old copy of the editors comes back.
    if (kept_ && data->hasFormat(kOwnFormat) && data->data(kOwnFormat) == token_ + ':' + QByteArray::number(writes_))
        return kept_;
    return std::make_shared<const OfficeClipboardPayload>(payloadOf(*data));
}

namespace {

std::u16string toU16(const QString& text) {
    return text.toStdU16String();
}

// The text between the tags, read by hand: no expression engine over text that may hold lone
// surrogates, and linear in any input.
std::u16string withoutMarkup(const QString& html) {
    std::u16string out;
    bool inTag = false;
    for (QChar c : html) {
        // The brackets themselves are dropped with the tags: "<b>Hi</b>" leaves "Hi".
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            out += char16_t(c.unicode());
    }
    return out;
}

// The picture's bytes as PNG, or empty when they do not decode.
QByteArray pngOf(const OfficeVisual& visual) {
    if (!visual.imageBytes || visual.imageBytes->empty()) return {};
    // Wraps the bytes without copying them, so the picture must outlive every use of this array;
    // the reader is finished before the function returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(visual.imageBytes->data()),
                                                     qsizetype(visual.imageBytes->size()));
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The limit is in megabytes. An image that needs more memory to decode comes back null and is
    // treated like one that cannot be read.
    reader.setAllocationLimit(256);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

std::vector<std::vector<OfficeClipboardSpan>> spansOf(const std::vector<std::shared_ptr<WmlBlock>>& blocks) {
    std::vector<std::vector<OfficeClipboardSpan>> out;
    for (const auto& block : blocks)
        for (const auto& paragraph : WmlClone::paragraphsOf(block)) {
            // A paragraph gets its entry even when it holds no runs, so the list keeps one entry
            // per paragraph; inlines other than runs are passed over.
            auto& spans = out.emplace_back();
            for (const auto& item : paragraph->inlines)
                if (auto run = wmlAs<WmlRun>(item)) spans.push_back({run->text, *run->properties});
        }
    return out;
}

} // namespace

std::unique_ptr<QMimeData> OfficeClipboard::mimeOf(const OfficeClipboardPayload& payload) {
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromStdU16String(payload.plainText));
    // The MIME data holds one HTML form, so Word blocks take precedence over cells when a payload
    // has both.
    if (!payload.wordBlocks.empty())
        data->setHtml(OfficeClipboardHtml::fromBlocks(payload.wordBlocks));
    else if (!payload.cells.empty())
        data->setHtml(OfficeClipboardHtml::fromCells(payload.cells));
    if (payload.visual) {
        const QByteArray png = pngOf(*payload.visual);
        // A picture that does not decode leaves the PNG format out, and the text and HTML set
        // above still stand.
        if (!png.isEmpty()) data->setData("image/png", png);
    }
    return data;
}

OfficeClipboardPayload OfficeClipboard::payloadOf(const QMimeData& data) {
    // A picture wins over any text or HTML offered with it. When neither the toolkit's image nor
    // the PNG bytes decode, control falls through to the HTML and text below.
    if (data.hasFormat("image/png") || data.hasImage()) {
        QImage image = qvariant_cast<QImage>(data.imageData());
        if (image.isNull() && data.hasFormat("image/png")) image.loadFromData(data.data("image/png"), "PNG");
        if (!image.isNull()) {
            // Encoded anew, so the payload holds PNG bytes whatever image format the source
            // offered.
            QByteArray png;
            QBuffer out(&png);
            out.open(QIODevice::WriteOnly);
            image.save(&out, "PNG");
            // A picture of 400 by 200 pixels gets a size of 300 by 150 points.
            auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
            visual->imageBytes = std::make_shared<ByteBuffer>(png.begin(), png.end());
            // Points at 96 pixels per inch.
            visual->width = image.width() * 0.75;
            visual->height = image.height() * 0.75;
            OfficeClipboardPayload payload;
            payload.kind = OfficeClipboardKind::visual;
            payload.visual = std::move(visual);
            return payload;
        }
    }
    const std::u16string text = data.hasText() ? toU16(data.text()) : std::u16string();
    if (data.hasHtml()) {
        const QString html = data.html();
        if (auto blocks = OfficeClipboardHtml::toBlocks(html, kMaxHtmlBytes, kMaxHtmlDepth);
            blocks && !blocks->empty()) {
            OfficeClipboardPayload payload;
            payload.kind = OfficeClipboardKind::richText;
            // The source's own plain text is preferred; it is derived from the blocks when none
            // was offered.
            payload.plainText = text.empty() ? WmlClone::plainTextOf(*blocks) : text;
            payload.paragraphs = spansOf(*blocks);
            // A table also reaches the sheet editor as cells.
            for (const auto& block : *blocks) {
                const auto table = wmlAs<WmlTable>(block);
                if (!table) continue;
                for (const auto& row : table->rows) {
                    if (!row) continue;
                    auto& cells = payload.cells.emplace_back();
                    for (const auto& cell : row->cells) {
                        // Paragraphs are joined by a line feed once there is text before them: "a"
                        // and "b" give "a\nb", while an empty paragraph followed by "a" gives just
                        // "a". A null cell still yields an empty one, so the cells after it keep
                        // their columns.
                        std::u16string cellText;
                        if (cell)
                            for (const auto& block2 : cell->blocks)
                                for (const auto& p : WmlClone::paragraphsOf(block2))
                                    cellText += (cellText.empty() ? u"" : u"\n") + p->text();
                        OfficeClipboardCell c;
                        c.value = cellText;
                        c.text = cellText;
                        cells.push_back(std::move(c));
                    }
                }
                // Stops after the first table, so rows of separate tables are not run together
                // into one grid.
                break;
            }
            // Moved last, because the spans, the plain text and the cells above are all read from
            // these blocks.
            payload.wordBlocks = std::move(*blocks);
            return payload;
        }
        if (text.empty()) {
            // HTML that is too large or deep, and no text beside it: its text, read without markup.
            return OfficeClipboardPayload::fromPlain(withoutMarkup(html));
        }
    }
    // With no text either, this gives the empty payload.
    return OfficeClipboardPayload::fromPlain(text);
}

// An id of 0 keeps the source's id, and any other value replaces it.
std::shared_ptr<slide::PmlShape> cloneClipboardShape(const slide::PmlShape& shape, int64_t id, int64_t nudgeEmu) {
    // Only the shape's body and text are taken: its outline and bold type, its placement in a
    // layout, media and links stay with the source, so the copy starts with the plain defaults.
    auto out = std::make_shared<slide::PmlShape>(id == 0 ? shape.id : id, shape.name);
    out->preset = shape.preset;
    out->transform = shape.transform;
    // Shifts the copy right and down so that it does not cover its source exactly; at 12700 EMU to
    // the point, a nudge of 127000 moves it by 10 points each way.
    out->transform.x += nudgeEmu;
    out->transform.y += nudgeEmu;
    out->text = shape.text;
    out->fillColor = shape.fillColor;
    out->textColor = shape.textColor;
    out->path = shape.path;
    out->fontSizePt = shape.fontSizePt;
    out->rightToLeft = shape.rightToLeft;
    out->textAlign = shape.textAlign;
    // The visual and the table go through their own `copy()` instead of sharing the source's
    // pointer.
    if (shape.visual) out->visual = shape.visual->copy();
    if (shape.table) out->table = shape.table->copy();
    return out;
}

} // namespace kivo
