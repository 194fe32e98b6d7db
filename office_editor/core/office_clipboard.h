#pragma once

#include "office_engine/sheet/model/sml_value.h"
#include "office_engine/sheet/model/sml_worksheet.h"
#include "office_engine/visual/office_visual.h"
#include "office_engine/word/wml_block.h"
#include "office_engine/word/wml_run_props.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace kivo {

namespace slide {
class PmlShape;
}

enum class OfficeClipboardKind { empty, text, richText, cells, shape, visual };
std::string_view toString(OfficeClipboardKind kind);

enum class OfficePasteMode { keepSource, mergeFormatting, keepTextOnly };
std::string_view toString(OfficePasteMode mode);

struct OfficeClipboardSpan {
    std::u16string text;
    WmlRunProps props;
};

struct OfficeClipboardCell {
    sheet::SmlValue value;
    std::optional<std::u16string> formula;
    sheet::SmlCellType type = sheet::SmlCellType::string;
    std::u16string text; // the formula when there is one, else the value as text
};

// What one copy in any of the editors put on the clipboard, structured. Blocks, shape and visual
// are deep copies owned by the payload, so it can be pasted any number of times.
struct OfficeClipboardPayload {
    OfficeClipboardKind kind = OfficeClipboardKind::empty;
    std::u16string plainText;
    std::vector<std::vector<OfficeClipboardSpan>> paragraphs;
    std::vector<std::vector<OfficeClipboardCell>> cells;
    std::vector<std::shared_ptr<WmlBlock>> wordBlocks;
    std::shared_ptr<slide::PmlShape> shape;
    std::shared_ptr<OfficeVisual> visual;

    static OfficeClipboardPayload fromPlain(std::u16string text);
    static OfficeClipboardPayload empty() { return {}; }

    bool isEmpty() const;
    bool hasCells() const { return !cells.empty(); }
    bool hasWordBlocks() const { return !wordBlocks.empty(); }
    bool hasRichText() const {
        return kind == OfficeClipboardKind::richText && (!wordBlocks.empty() || !paragraphs.empty());
    }

    // CR LF and lone CR count as LF; "" is one empty line and a trailing LF a trailing empty line.
    static std::vector<std::u16string> splitPlainLines(std::u16string_view text);
    // Rows of cell texts: lines without the trailing empty ones, each split at TAB.
    static std::vector<std::vector<std::u16string>> parseTsv(std::u16string_view text);
};

// A copy of a slide shape for the clipboard or a paste: `id` 0 keeps the shape's id; moved by
// `nudgeEmu` right and down; visual and table copied deeply. The outline, bold type, group, layout
// placement, media and links are not copied: a pasted shape has no outline, plain type, and
// never joins the group of its source.
std::shared_ptr<slide::PmlShape> cloneClipboardShape(const slide::PmlShape& shape, int64_t id = 0,
                                                     int64_t nudgeEmu = 127000);

// The platform's clipboard, as the editors' clipboard reaches it. Qt's clipboard is synchronous:
// reading and writing complete at the call.
class OfficeClipboardPlatform {
public:
    virtual ~OfficeClipboardPlatform() = default;
    // What the clipboard holds now, or null; valid until the next write.
    virtual const QMimeData* mimeData() const = 0;
    // Takes the data over; may throw when the platform refuses it.
    virtual void setMimeData(std::unique_ptr<QMimeData> data) = 0;
};

// The desktop's clipboard through QGuiApplication.
class QtOfficeClipboardPlatform : public OfficeClipboardPlatform {
public:
    const QMimeData* mimeData() const override;
    void setMimeData(std::unique_ptr<QMimeData> data) override;
};

// The editors' one clipboard, created by the composition root and shared by the three editors: it
// keeps the last payload this process wrote, structured, and gives other programs its plain text,
// HTML for rich text and cells, and PNG for a picture. A read gets the kept payload back only while
// the platform still holds what this process wrote; otherwise what another program wrote, as a
// picture, rich text from HTML, or plain text.
class OfficeClipboard {
public:
    // The private format that marks this process's writes.
    static constexpr const char* kOwnFormat = "application/x-kivo-office-clipboard";
    // HTML past these limits is pasted as its plain text.
    static constexpr qsizetype kMaxHtmlBytes = 32 * 1024 * 1024;
    static constexpr int kMaxHtmlDepth = 256;

    explicit OfficeClipboard(OfficeClipboardPlatform& platform);

    // The last payload written by this process, or null.
    const std::shared_ptr<const OfficeClipboardPayload>& kept() const { return kept_; }

    // Keeps the payload, then puts it on the platform clipboard. A platform failure propagates
    // after the payload was kept.
    void write(OfficeClipboardPayload payload);
    // Never fails; an unreadable clipboard reads as empty.
    std::shared_ptr<const OfficeClipboardPayload> read() const;

    // What the payload gives other programs.
    static std::unique_ptr<QMimeData> mimeOf(const OfficeClipboardPayload& payload);
    // What another program's data gives the editors.
    static OfficeClipboardPayload payloadOf(const QMimeData& data);

private:
    OfficeClipboardPlatform& platform_;
    std::shared_ptr<const OfficeClipboardPayload> kept_;
    // Unique to this clipboard and write, so that data another process or an older write left
    // behind never passes for the kept payload.
    QByteArray token_;
    uint64_t writes_ = 0;
};

} // namespace kivo
