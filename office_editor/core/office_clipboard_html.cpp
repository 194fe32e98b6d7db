/*
 * Turns Word blocks and cells into clipboard HTML, and clipboard HTML back into Word blocks.
 * Writing walks the blocks recursively and appends to one string, which document() then wraps in
 * fragment markers. Reading checks the size, cuts out the marked fragment, checks its nesting and
 * lets QTextDocument parse it; a second walk over Qt's frames, tables and text blocks builds new
 * paragraphs, tables and pictures. Both walks carry a depth counter held to kMaxBlockDepth, and
 * the functions share no mutable state.
 */
#include "office_editor/core/office_clipboard_html.h"

#include "office_editor/core/office_clipboard.h"
#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_clone.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>

namespace kivo {

namespace {

// Nested tables and frames deeper than the document model keeps are passed over.
constexpr int kMaxBlockDepth = WmlBlockCursor::kMaxDepth;

QString hexColour(std::u16string_view rgb) {
    return QStringLiteral("#") + QString::fromStdU16String(std::u16string(rgb));
}

// Builds the inline CSS for one run. Every underline kind other than none becomes a plain
// underline, and a colour that is not six characters long is left out, so the receiving program
// uses its own.
QString spanStyle(const WmlRunProps& props) {
    QStringList style;
    if (props.bold) style << "font-weight:bold";
    if (props.italic) style << "font-style:italic";
    // Underline and strike are joined into one text-decoration, because a second declaration of
    // the same CSS property would replace the first.
    QStringList decoration;
    if (props.underline != WmlUnderline::none) decoration << "underline";
    if (props.strike) decoration << "line-through";
    if (!decoration.isEmpty()) style << "text-decoration:" + decoration.join(' ');
    // Quotes are removed from the font name, since one of them would end the quoted CSS string
    // early.
    if (!props.asciiFont.empty())
        style << "font-family:'" + QString::fromStdU16String(props.asciiFont).remove('\'').remove('"') + "'";
    // Sizes are held in half-points, so 21 is written as 10.5pt.
    style << QStringLiteral("font-size:%1pt").arg(props.halfPoints / 2.0);
    if (props.color.size() == 6) style << "color:" + hexColour(props.color);
    if (auto rgb =
            WmlHighlight::toRgb(props.highlight ? std::optional<std::u16string_view>(*props.highlight) : std::nullopt))
        style << "background-color:" + hexColour(*rgb);
    if (props.vertAlign == WmlVertAlign::superscript) style << "vertical-align:super";
    if (props.vertAlign == WmlVertAlign::subscript) style << "vertical-align:sub";
    return style.join(';');
}

QString alignOf(WmlJustification justification) {
    switch (justification) {
    case WmlJustification::center: return "center";
    case WmlJustification::right: return "right";
    case WmlJustification::justify: return "justify";
    default: return "left";
    }
}

// Writes one paragraph with its margin set to 0, so that the receiver's default paragraph spacing
// is not added. Inlines other than runs and breaks write nothing here.
void writeParagraph(const WmlParagraph& paragraph, QString& out) {
    out += "<p style=\"margin:0;text-align:" + alignOf(paragraph.properties->justification) + "\">";
    bool any = false;
    for (const auto& item : paragraph.inlines) {
        if (auto run = wmlAs<WmlRun>(item)) {
            if (run->text.empty()) continue;
            // The style is escaped as well as the text, because it stands inside a double-quoted
            // attribute.
            out += "<span style=\"" + spanStyle(*run->properties).toHtmlEscaped() + "\">" +
                   QString::fromStdU16String(run->text).toHtmlEscaped() + "</span>";
            any = true;
        } else if (item && item->inlineKind == WmlInlineKind::break_) {
            out += "<br>";
        }
    }
    // Without any text the paragraph would collapse to no height, so a <br> holds its line open. A
    // paragraph with just one break gets a second <br> and thus shows two lines.
    if (!any) out += "<br>";
    out += "</p>";
}

// Declared ahead because writeBlock and writeBlocks call each other for the blocks inside table
// cells.
void writeBlocks(const WmlBlockList& blocks, QString& out, int depth);

void writeBlock(const std::shared_ptr<WmlBlock>& block, QString& out, int depth) {
    // Null blocks are skipped, and the depth test ends the recursion through nested tables.
    if (!block || depth > kMaxBlockDepth) return;
    if (auto paragraph = wmlAs<WmlParagraph>(block)) {
        writeParagraph(*paragraph, out);
        return;
    }
    if (auto table = wmlAs<WmlTable>(block)) {
        out += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse:collapse\">";
        for (const auto& row : table->rows) {
            if (!row) continue;
            out += "<tr>";
            for (const auto& cell : row->cells) {
                if (!cell) continue;
                out += cell->gridSpan > 1 ? QStringLiteral("<td colspan=\"%1\">").arg(cell->gridSpan) : QString("<td>");
                writeBlocks(cell->blocks, out, depth + 1);
                out += "</td>";
            }
            out += "</tr>";
        }
        out += "</table>";
        return;
    }
    // Contents, frames and the rest: their paragraphs.
    for (const auto& paragraph : WmlClone::paragraphsOf(block)) writeParagraph(*paragraph, out);
}

void writeBlocks(const WmlBlockList& blocks, QString& out, int depth) {
    for (const auto& block : blocks) writeBlock(block, out, depth);
}

// The markers must match the ones fragmentOf searches for; they tell a receiver which part of the
// page was copied.
QString document(const QString& body) {
    return "<html><head><meta charset=\"utf-8\"></head><body><!--StartFragment-->" + body +
           "<!--EndFragment--></body></html>";
}

// ---- Reading -----------------------------------------------------------------------------------

// Qt's HTML reader with every outside resource refused: no file, no network address, no style
// sheet is ever loaded.
class ClosedTextDocument : public QTextDocument {
protected:
    // An empty QVariant tells Qt that the resource is not available, whatever its type or address.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Gives six upper-case hex digits without '#', the form hexColour puts its '#' in front of. Alpha
// is dropped: red 255, green 165, blue 0 becomes FFA500.
std::u16string rgbOf(const QColor& colour) {
    return QString::asprintf("%02X%02X%02X", colour.red(), colour.green(), colour.blue()).toStdU16String();
}

// HTML font sizes 1 to 7, which Qt keeps as an adjustment around size 3.
double pointsOfAdjustment(int adjustment) {
    static constexpr double kSizes[] = {8, 10, 12, 14, 18, 24, 36};
    // The shift by 2 puts adjustment 0 at index 2, which is 12 points; 1 gives 14. Values below -2
    // or above 4 take the nearest end of the table.
    return kSizes[std::clamp(adjustment + 2, 0, 6)];
}

// Maps Qt's character format to run properties. What the format does not set keeps the WmlRunProps
// default, which is why size, font and colours are assigned under a condition.
std::shared_ptr<WmlRunProps> propsOf(const QTextCharFormat& format) {
    auto props = std::make_shared<WmlRunProps>();
    props->bold = format.fontWeight() >= QFont::DemiBold;
    props->italic = format.fontItalic();
    props->underline = format.fontUnderline() ? WmlUnderline::single : WmlUnderline::none;
    props->strike = format.fontStrikeOut();
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.front().isEmpty()) {
        props->asciiFont = families.front().toStdU16String();
        props->csFont = props->asciiFont;
    }
    double points = 0;
    if (format.hasProperty(QTextFormat::FontPointSize))
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontSizeAdjustment))
        points = pointsOfAdjustment(format.intProperty(QTextFormat::FontSizeAdjustment));
    // Points become half-points, rounded and held to 2 through 3276: 10.5 points gives 21, and 0.3
    // points gives 2 instead of 1. Zero, negative, infinite and NaN sizes leave the default.
    if (points > 0 && std::isfinite(points)) props->halfPoints = std::clamp(int(std::lround(points * 2)), 2, 3276);
    // NoBrush means that the HTML named no colour; reading the brush anyway would turn "unset"
    // into an explicit colour.
    if (format.foreground().style() != Qt::NoBrush) props->color = rgbOf(format.foreground().color());
    if (format.background().style() != Qt::NoBrush) props->highlight = rgbOf(format.background().color());
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) props->vertAlign = WmlVertAlign::superscript;
    if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) props->vertAlign = WmlVertAlign::subscript;
    return props;
}

// A picture from a data: address; anything else (a file, a network address) is dropped unread.
std::shared_ptr<WmlVisual> pictureOf(const QTextImageFormat& format) {
    const QString name = format.name();
    if (!name.startsWith("data:", Qt::CaseInsensitive)) return nullptr;
    const qsizetype comma = name.indexOf(',');
    // The header before the first comma has to end in ";base64", as in "data:image/png;base64";
    // percent-encoded data is turned down.
    if (comma < 0 || !name.left(comma).endsWith(";base64", Qt::CaseInsensitive)) return nullptr;
    // With AbortOnBase64DecodingErrors one invalid character rejects the picture; by default Qt
    // would skip it and return altered bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(name.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return nullptr;
    QBuffer buffer;
    buffer.setData(*decoded);
    QImageReader reader(&buffer);
    // The limit is in megabytes and applies to the decoded image, so a small file that unpacks to
    // a huge bitmap fails to read.
    reader.setAllocationLimit(256);
    const QSize size = reader.size();
    // The full decode only proves that the data is a readable picture; the result is discarded and
    // the encoded bytes are stored below.
    if (!size.isValid() || reader.read().isNull()) return nullptr;
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->imageBytes = std::make_shared<ByteBuffer>((*decoded).begin(), (*decoded).end());
    // A size given in the HTML wins over the picture's own. The factor 0.75 turns pixels at 96 per
    // inch into points at 72 per inch: 200 pixels become 150 points.
    visual->width = format.width() > 0 ? format.width() * 0.75 : size.width() * 0.75;
    visual->height = format.height() > 0 ? format.height() * 0.75 : size.height() * 0.75;
    return std::make_shared<WmlVisual>(std::move(visual));
}

WmlJustification justificationOf(Qt::Alignment alignment) {
    if (alignment & Qt::AlignHCenter) return WmlJustification::center;
    if (alignment & Qt::AlignRight) return WmlJustification::right;
    if (alignment & Qt::AlignJustify) return WmlJustification::justify;
    return WmlJustification::left;
}

// Turns one Qt text block into a paragraph followed by its pictures. Pictures are blocks of their
// own here, so text, picture, text becomes one paragraph with both texts and then the picture.
void readBlock(const QTextBlock& block, std::vector<std::shared_ptr<WmlBlock>>& out) {
    auto paragraph = std::make_shared<WmlParagraph>();
    paragraph->properties->justification = justificationOf(block.blockFormat().alignment());
    std::vector<std::shared_ptr<WmlVisual>> pictures;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            if (auto picture = pictureOf(format.toImageFormat())) pictures.push_back(std::move(picture));
            continue;
        }
        const auto props = propsOf(format);
        // A line break inside the paragraph comes as U+2028.
        const QStringList pieces = fragment.text().remove(QChar(0xFFFC)).split(QChar(0x2028));
        // Each separator becomes a break between its pieces. An empty piece adds no run but its
        // break stays, so two separators in a row give two breaks.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) paragraph->inlines.push_back(std::make_shared<WmlBreak>(WmlBreakType::textWrapping));
            if (!pieces[i].isEmpty())
                paragraph->inlines.push_back(std::make_shared<WmlRun>(pieces[i].toStdU16String(), props->copy()));
        }
    }
    // White space of the HTML source at a paragraph's edges shows in no browser: it goes. (A
    // non-breaking space is U+00A0 and stays.)
    for (auto it = paragraph->inlines.rbegin(); it != paragraph->inlines.rend(); ++it) {
        // Goes backwards from the last inline. A run that held only spaces is emptied and the
        // search moves on to the one before it; a break or any remaining text ends it.
        auto run = wmlAs<WmlRun>(*it);
        if (!run) break;
        while (!run->text.empty() && run->text.back() == u' ') run->text.pop_back();
        if (!run->text.empty()) break;
    }
    for (auto& item : paragraph->inlines) {
        auto run = wmlAs<WmlRun>(item);
        if (!run) break;
        // For a run of nothing but spaces find_first_not_of returns npos, which min() turns into
        // the run's size, so the whole text is erased.
        run->text.erase(0, std::min(run->text.find_first_not_of(u' '), run->text.size()));
        if (!run->text.empty()) break;
    }
    // Emptied runs are removed only now, because erasing them inside the loops above would
    // invalidate their iterators.
    std::erase_if(paragraph->inlines, [](const std::shared_ptr<WmlInline>& item) {
        auto run = wmlAs<WmlRun>(item);
        return run && run->text.empty();
    });
    // A paragraph keeps at least one run, here an empty one that carries the block's character
    // format.
    if (paragraph->inlines.empty())
        paragraph->inlines.push_back(std::make_shared<WmlRun>(u"", propsOf(block.charFormat())));
    out.push_back(std::move(paragraph));
    for (auto& picture : pictures) out.push_back(std::move(picture));
}

void readFrame(QTextFrame::iterator it, std::vector<std::shared_ptr<WmlBlock>>& out, int depth);

// Builds a table row by row from Qt's grid. cellAt returns the same cell for every position it
// spans, so its own row and column tell whether a position is its origin or merely covered.
std::shared_ptr<WmlTable> readTable(QTextTable& source, int depth) {
    auto table = std::make_shared<WmlTable>();
    // Columns past the 64th are not read, and at least one column is assumed so that the width
    // division below has a divisor.
    const int columns = std::clamp(source.columns(), 1, 64);
    for (int r = 0; r < source.rows(); ++r) {
        auto row = std::make_shared<WmlTableRow>();
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = source.cellAt(r, c);
            if (!cell.isValid() || cell.column() != c) continue; // covered by a cell spanning columns
            std::vector<std::shared_ptr<WmlBlock>> blocks;
            // A cell spanning rows is read only at its first row; reading it again would repeat
            // its content in each row below.
            if (cell.row() == r) readFrame(cell.begin(), blocks, depth + 1);
            if (blocks.empty())
                blocks.push_back(std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{
                    std::make_shared<WmlRun>(u"", std::make_shared<WmlRunProps>())}));
            // A cell spanning rows 0 and 1 gives restart with the content in row 0, and cont with
            // one empty paragraph in row 1. A cell in a single row gives none.
            auto made = std::make_shared<WmlTableCell>(WmlBlockList(std::move(blocks)), std::nullopt,
                                                       std::clamp(cell.columnSpan(), 1, 64),
                                                       cell.rowSpan() > 1 && cell.row() == r ? WmlVMerge::restart
                                                       : cell.row() != r                     ? WmlVMerge::cont
                                                                                             : WmlVMerge::none);
            row->cells.push_back(std::move(made));
        }
        table->rows.push_back(std::move(row));
    }
    // HTML column widths are not taken over: 468.0 is shared out equally, so three columns get 156
    // each.
    table->grid.assign(size_t(columns), 468.0 / columns);
    return table;
}

// Walks a frame's children in document order. The iterator yields either a child frame or a text
// block, and child frames at the depth limit are passed over with all they contain.
void readFrame(QTextFrame::iterator it, std::vector<std::shared_ptr<WmlBlock>>& out, int depth) {
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (depth >= kMaxBlockDepth) continue;
            // QTextTable is itself a QTextFrame, so it has to be tested first; walked as a plain
            // frame, its rows and columns would be lost.
            if (auto* table = qobject_cast<QTextTable*>(child))
                out.push_back(readTable(*table, depth));
            else
                readFrame(child->begin(), out, depth + 1);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (block.isValid()) readBlock(block, out);
    }
}

// A break or other inline that is not a run counts as content, so a paragraph holding just a line
// break is not empty.
bool isEmptyParagraph(const std::shared_ptr<WmlBlock>& block) {
    auto paragraph = wmlAs<WmlParagraph>(block);
    return paragraph && paragraph->text().empty() &&
           std::none_of(paragraph->inlines.begin(), paragraph->inlines.end(),
                        [](const auto& item) { return item && item->inlineKind != WmlInlineKind::run; });
}

} // namespace

QString OfficeClipboardHtml::fromBlocks(const std::vector<std::shared_ptr<WmlBlock>>& blocks) {
    QString body;
    for (const auto& block : blocks) writeBlock(block, body, 0);
    return document(body);
}

// Writes each cell's text field, escaped, so a cell with a formula gives the formula and not its
// value. No rows give an empty table.
QString OfficeClipboardHtml::fromCells(const std::vector<std::vector<OfficeClipboardCell>>& cells) {
    QString body = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse:collapse\">";
    for (const auto& row : cells) {
        body += "<tr>";
        for (const auto& cell : row) body += "<td>" + QString::fromStdU16String(cell.text).toHtmlEscaped() + "</td>";
        body += "</tr>";
    }
    return document(body + "</table>");
}

// Without a start marker the whole input is returned; with a start but no end marker, everything
// after the start.
QString OfficeClipboardHtml::fragmentOf(const QString& html) {
    static const QString start = "<!--StartFragment-->";
    static const QString end = "<!--EndFragment-->";
    const qsizetype from = html.indexOf(start, 0, Qt::CaseInsensitive);
    if (from < 0) return html;
    const qsizetype to = html.indexOf(end, from + start.size(), Qt::CaseInsensitive);
    if (to < 0) return html.mid(from + start.size());
    return html.mid(from + start.size(), to - from - start.size());
}

// Scans the tags without building a tree, so that depth can be judged before Qt's parser sees the
// input: "<div><b>x</b><i>" gives 2.
int OfficeClipboardHtml::nestingDepth(const QString& html, int cap) {
    // Elements that never hold others, so an unclosed one does not count as nesting.
    static const QStringList kVoid = {"area", "base", "br",    "col",    "embed", "hr",  "img", "input",
                                      "link", "meta", "param", "source", "track", "wbr", "p",   "li"};
    int depth = 0, deepest = 0;
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (html[i] != u'<') continue;
        // Tags inside a comment are skipped. An unclosed comment or tag ends the scan with the
        // depth found so far.
        if (html.mid(i, 4) == "<!--") {
            const qsizetype close = html.indexOf("-->", i + 4);
            if (close < 0) break;
            i = close + 2;
            continue;
        }
        const qsizetype close = html.indexOf(u'>', i + 1);
        if (close < 0) break;
        const bool closing = i + 1 < n && html[i + 1] == u'/';
        const bool selfClosing = html[close - 1] == u'/';
        qsizetype nameStart = i + (closing ? 2 : 1), nameEnd = nameStart;
        while (nameEnd < close && html[nameEnd].isLetterOrNumber()) ++nameEnd;
        const QString name = html.mid(nameStart, nameEnd - nameStart).toLower();
        i = close;
        // "<!DOCTYPE html>" falls out here, because '!' is no letter and leaves the name empty.
        if (name.isEmpty() || html[nameStart - 1] == u'!') continue;
        if (closing) {
            // The floor of 0 keeps stray closing tags from driving the count negative and hiding
            // the nesting that follows.
            if (!kVoid.contains(name)) depth = std::max(0, depth - 1);
            continue;
        }
        if (selfClosing || kVoid.contains(name)) continue;
        deepest = std::max(deepest, ++depth);
        // Stops at cap + 1, which is enough for a caller that only asks whether the cap was
        // passed.
        if (deepest > cap) return deepest;
    }
    return deepest;
}

// Returns nullopt when a limit refuses the input, but an empty list when the HTML was read and
// held nothing to keep; callers can tell the two apart.
std::optional<std::vector<std::shared_ptr<WmlBlock>>> OfficeClipboardHtml::toBlocks(const QString& html,
                                                                                    qsizetype maxBytes, int maxDepth) {
    if (html.size() > maxBytes) return std::nullopt;
    const QString fragment = fragmentOf(html);
    // This has to come before setHtml, so that markup nested too deeply is never parsed.
    if (nestingDepth(fragment, maxDepth) > maxDepth) return std::nullopt;
    ClosedTextDocument document;
    document.setHtml(fragment);
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    readFrame(document.rootFrame()->begin(), blocks, 0);
    // Qt closes a document with an empty paragraph (after a table, always): it was not copied.
    while (!blocks.empty() && isEmptyParagraph(blocks.back())) blocks.pop_back();
    return blocks;
}

} // namespace kivo
