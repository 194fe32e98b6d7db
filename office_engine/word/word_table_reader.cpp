/*
 * Builds WmlTable objects from WordprocessingML in one forward pass and later adds what the table
 * styles contribute. readTable, readRow and readCell hand the same reader down, and readCell calls
 * readTable again for nested tables. While reading, the context notes by table address which
 * tables have their own borders and which look flags they carry. applyTableStyles uses those notes
 * once the tables hang in the document's sections, then clears them, so it has to run after
 * reading and while the same table objects are alive. Formatting set directly on a table or cell
 * takes precedence over the style.
 */
#include "office_engine/word/word_table_reader.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/word/word_paragraph_reader.h"

#include <algorithm>
#include <set>

namespace kivo {

namespace {

// The same limit as WordTable::kMaxSpan, so a span stored by this reader passes through spanOf
// unchanged.
constexpr int kMaxGridSpan = 64;

// A missing value is not "no border": it compares unequal to both words and gives false. Callers
// that treat absence differently test for it themselves.
bool isNoBorder(const std::optional<std::u16string>& value) {
    return value == u"nil" || value == u"none";
}

bool isAuto(const std::u16string& value) {
    return asciiLower(value) == u"auto";
}

// The size is in eighths of a point, so 12 gives 1.5. Without the attribute there is no result and
// the caller keeps its width; a size that is no integer gives 0.5.
std::optional<double> borderWidth(const XmlPullReader& reader) {
    auto size = WordXml::w(reader, "sz");
    if (!size) return std::nullopt;
    auto eighths = WordXml::parseInteger(*size);
    return eighths ? double(*eighths) / 8 : 0.5;
}

} // namespace

std::shared_ptr<WmlTable> WordTableReader::readTable(WordReadContext& context, XmlPullReader& reader,
                                                     std::string_view part) {
    WordNestingGuard guard(context);
    // A table nested too deeply comes back as null, which callers have to check before storing it.
    if (guard.tooDeep(reader, part)) return nullptr;
    auto table = std::make_shared<WmlTable>();
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "tblStyle") {
            table->properties.styleId = WordXml::w(reader, "val");
        } else if (name == "tblBorders") {
            // Noted even if the edges turn out to be nil, so that a table which switches its
            // borders off does not get them back from its style.
            context.borderedTables.insert(table.get());
            readTblBorders(reader, table->properties);
        } else if (name == "tblLook") {
            context.tableLooks[table.get()] = readLook(reader);
        } else if (name == "bidiVisual") {
            table->properties.bidiVisual = true;
        } else if (name == "gridCol") {
            // A column without a usable width counts as 100, so the grid keeps one entry per
            // gridCol and later columns do not shift.
            table->grid.push_back(context.length(WordXml::w(reader, "w"), 20, "grid column width", part).value_or(100));
        } else if (name == "tr") {
            table->rows.push_back(readRow(context, reader, part));
        }
    });
    // Runs last because it needs both the style id and the finished rows. A nested table has
    // already had its own turn in the inner readTable call.
    applyTableStyleToCells(*table);
    return table;
}

std::shared_ptr<WmlTableRow> WordTableReader::readRow(WordReadContext& context, XmlPullReader& reader,
                                                      std::string_view part) {
    auto row = std::make_shared<WmlTableRow>();
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "cantSplit") {
            row->cantSplit = true;
        } else if (name == "trHeight") {
            if (auto height = context.length(WordXml::w(reader, "val"), 20, "row height", part)) row->height = *height;
        } else if (name == "tc") {
            row->cells.push_back(readCell(context, reader, part));
        }
    });
    return row;
}

std::shared_ptr<WmlTableCell> WordTableReader::readCell(WordReadContext& context, XmlPullReader& reader,
                                                        std::string_view part) {
    auto cell = std::make_shared<WmlTableCell>();
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "gridSpan") {
            int64_t span = context.wholeNumber(WordXml::w(reader, "val"), "grid span", part).value_or(1);
            // A span out of range is reported and then clamped: 0 becomes 1 and 100 becomes 64. A
            // missing value counts as 1 without a report. The clamp works on 64 bits before the
            // cast, so a huge number cannot wrap round.
            if (span < 1 || span > kMaxGridSpan)
                context.issue(OfficeIssueCode::invalidAttribute,
                              "grid span " + std::to_string(span) + " is outside 1..64", part);
            cell->gridSpan = int(std::clamp<int64_t>(span, 1, kMaxGridSpan));
        } else if (name == "vMerge") {
            // A vMerge element without a value means continuation, so anything other than
            // "restart" joins the cell above.
            cell->vMerge = WordXml::w(reader, "val") == u"restart" ? WmlVMerge::restart : WmlVMerge::cont;
        } else if (name == "tcBorders") {
            readTcBorders(reader, *cell);
        } else if (name == "shd") {
            auto fill = WordXml::w(reader, "fill");
            // Absent, automatic and white fills leave fillColor unset, and applyTableStyles treats
            // such a cell as having no fill of its own.
            if (fill && !fill->empty() && !isAuto(*fill) && asciiLower(*fill) != u"ffffff")
                cell->fillColor = std::move(fill);
        } else if (name == "p" && WordXml::isMain(reader)) {
            context.addParagraph(cell->blocks, WordParagraphReader::readParagraph(context, reader, part));
        } else if (name == "oMathPara" || name == "oMath") {
            cell->blocks.push_back(WordParagraphReader::readEquation(reader));
        } else if (name == "tbl" && WordXml::isMain(reader)) {
            if (auto table = readTable(context, reader, part)) cell->blocks.push_back(std::move(table));
        }
    });
    return cell;
}

// The model has one border setting for the whole table, so the edges are folded together: one
// visible edge turns borders on, and each later visible edge overwrites width and colour where it
// gives them. An automatic colour leaves the earlier one in place.
void WordTableReader::readTblBorders(XmlPullReader& reader, WmlTableProps& props) {
    wordScan(reader, [&] {
        if (isNoBorder(WordXml::w(reader, "val"))) return;
        if (auto width = borderWidth(reader)) props.borderWidth = *width;
        auto color = WordXml::w(reader, "color");
        if (color && !color->empty() && !isAuto(*color)) props.borderColor = std::move(color);
        props.showBorders = true;
    });
}

void WordTableReader::readTcBorders(XmlPullReader& reader, WmlTableCell& cell) {
    wordScan(reader, [&] {
        auto value = WordXml::w(reader, "val");
        // Three states are kept apart: no value leaves the edge unspecified, nil or none switches
        // it off, and any other value switches it on.
        std::optional<bool> flag = !value ? std::nullopt : std::optional<bool>(!isNoBorder(value));
        std::string_view name = reader.localName();
        if (name == "top")
            cell.borderTop = flag;
        else if (name == "bottom")
            cell.borderBottom = flag;
        else if (name == "left")
            cell.borderLeft = flag;
        else if (name == "right")
            cell.borderRight = flag;
    });
}

WordTableLook WordTableReader::readLook(const XmlPullReader& reader) {
    // The starting bits have 0x0020 set and 0x0200 clear, so a look without a usable value has a
    // styled first row and banded rows.
    int64_t bits = 0x04A0;
    if (auto value = WordXml::w(reader, "val")) {
        int64_t parsed = 0;
        // More than 8 digits, an empty text or a character that is not hexadecimal discards the
        // whole value, and the starting bits stay.
        bool ok = !value->empty() && value->size() <= 8;
        for (char16_t c : *value) {
            int digit = hexDigitValue(c);
            if (digit < 0)
                ok = false;
            else
                parsed = parsed * 16 + digit;
        }
        if (ok) bits = parsed;
    }
    WordTableLook look;
    // For 0620 both 0x0020 and 0x0200 are set, giving a styled first row and no banding. The
    // separate attributes are read afterwards, so they override the bits.
    look.firstRow = (bits & 0x0020) != 0;
    bool noHBand = (bits & 0x0200) != 0;
    auto flag = [](const std::u16string& text) { return text == u"1" || text == u"true"; };
    if (auto firstRow = WordXml::w(reader, "firstRow")) look.firstRow = flag(*firstRow);
    if (auto value = WordXml::w(reader, "noHBand")) noHBand = flag(*value);
    look.bandedRows = !noHBand;
    return look;
}

bool WordTableReader::tableStyleLooksGrid(const std::optional<std::u16string>& id) {
    // A table without a style id counts as grid-like. Callers that need a real style, as
    // applyTableStyles does for its fallback borders, must test the id as well.
    if (!id || id->empty()) return true;
    // The decision rests on the id's spelling alone: GridTable4 and ListTable3 match by substring
    // and TableGrid by prefix, while LightShading does not match.
    std::u16string name = asciiLower(*id);
    return name == u"tablegrid" || name == u"tablenormal" || name.find(u"grid") != std::u16string::npos ||
           name.find(u"listtable") != std::u16string::npos || name.starts_with(u"table");
}

void WordTableReader::applyTableStyleToCells(WmlTable& table) {
    if (!tableStyleLooksGrid(table.properties.styleId)) return;
    for (const auto& row : table.rows)
        for (const auto& cell : row->cells)
            for (const auto& block : cell->blocks) {
                auto paragraph = wmlAs<WmlParagraph>(block);
                if (!paragraph) continue;
                WmlParagraphProps& props = *paragraph->properties;
                // Replaces spacing that the paragraph did not set itself: no space after and
                // single line spacing. A line spacing under a rule other than auto_ is kept even
                // if it was not explicit.
                if (!props.explicitSpacingAfter) props.spacingAfter = 0;
                if (!props.explicitLineSpacing && props.lineSpacingRule == WmlLineSpacingRule::auto_)
                    props.lineSpacing = 1.0;
            }
}

// Reads the styles part as a flat stream of events and tracks its position in a few variables: the
// style being collected, whether it is a table style, the open conditional section and whether the
// reader is inside tblBorders. A style is stored when its end tag arrives, and a repeated id
// replaces the earlier one.
WordTableStyles WordTableReader::readAll(XmlPullReader& reader) {
    WordTableStyles styles;
    std::optional<std::u16string> id;
    WordTableStyle current;
    bool isTable = false;
    std::optional<std::u16string> conditional;
    bool inBorders = false;
    while (reader.next()) {
        XmlEventType type = reader.eventType();
        std::string_view name = reader.localName();
        if (type == XmlEventType::endElement) {
            if (name == "tblStylePr")
                conditional.reset();
            else if (name == "tblBorders")
                inBorders = false;
            else if (name == "style") {
                if (isTable && id) styles[*id] = current;
                isTable = false;
                id.reset();
            }
            continue;
        }
        if (type != XmlEventType::startElement) continue;
        if (name == "style") {
            // The state is reset in full here, so nothing from the previous style can leak into
            // this one.
            current = WordTableStyle();
            isTable = WordXml::w(reader, "type") == u"table";
            id = WordXml::w(reader, "styleId");
            conditional.reset();
            inBorders = false;
            continue;
        }
        if (!isTable) continue;
        if (name == "basedOn") {
            current.basedOn = WordXml::w(reader, "val");
        } else if (name == "tblStylePr") {
            // An empty element has no content the condition could apply to, so it must not open
            // one that would then cover the elements after it.
            if (!reader.isEmptyElement()) conditional = WordXml::w(reader, "type");
        } else if (name == "tblBorders") {
            // Borders inside a conditional section apply to part of the table, so they do not
            // count as the table's borders.
            if (conditional) continue;
            // hasBorders with no borderColor is a meaningful state: the style defines borders but
            // none is visible. applyTableStyles then hides the borders.
            current.hasBorders = true;
            inBorders = !reader.isEmptyElement();
        } else if (inBorders) {
            auto value = WordXml::w(reader, "val");
            // The first visible edge decides for the whole table, and borderColor doubles as the
            // mark that it was found. That is why an automatic or missing colour is stored as
            // black and not left unset.
            if (!value || isNoBorder(value) || current.borderColor) continue;
            auto color = WordXml::w(reader, "color");
            current.borderColor = color && !color->empty() && !isAuto(*color) ? *color : u"000000";
            auto size = WordXml::w(reader, "sz");
            auto eighths = size ? WordXml::parseInteger(*size) : std::nullopt;
            current.borderWidth = eighths ? double(*eighths) / 8 : 0.5;
        } else if (name == "shd" && (conditional == u"firstRow" || conditional == u"band1Horz")) {
            auto fill = WordXml::w(reader, "fill");
            if (!fill || fill->empty() || isAuto(*fill)) continue;
            (conditional == u"firstRow" ? current.firstRowFill : current.bandFill) = std::move(fill);
        }
    }
    return styles;
}

// Follows basedOn from the style up to its root, then merges back down so that nearer styles win.
// An unknown id gives nothing; an unknown base just ends the chain.
std::optional<WordTableStyle> WordTableReader::resolve(std::u16string_view id, const WordTableStyles& styles) {
    std::vector<const WordTableStyle*> chain;
    std::set<std::u16string> visited;
    std::u16string next(id);
    while (true) {
        auto found = styles.find(next);
        // Inserting into visited fails for an id already seen, which ends a chain of styles based
        // on each other.
        if (found == styles.end() || !visited.insert(next).second) break;
        chain.push_back(&found->second);
        if (!found->second.basedOn || found->second.basedOn->empty()) break;
        next = *found->second.basedOn;
    }
    if (chain.empty()) return std::nullopt;
    WordTableStyle merged = *chain.back();
    // Starts just below the root, which is already in merged, and runs down to index 0: a chain of
    // 3 visits 1 and then 0.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        const WordTableStyle& style = *chain[i];
        WordTableStyle child = style;
        child.hasBorders = style.hasBorders || merged.hasBorders;
        // Border colour and width are inherited as a pair, and just when the style defines no
        // borders itself. Filling in a missing colour alone would make borders visible again that
        // the child switched off.
        if (!style.hasBorders) {
            child.borderColor = merged.borderColor;
            child.borderWidth = merged.borderWidth;
        }
        if (!child.firstRowFill) child.firstRowFill = merged.firstRowFill;
        if (!child.bandFill) child.bandFill = merged.bandFill;
        merged = std::move(child);
    }
    return merged;
}

void WordTableReader::applyTableStyles(WordReadContext& context) {
    WordTableStyles styles;
    // Without a styles part the map stays empty, and tables can still get the fallback borders
    // chosen by their style id.
    if (PackagePart* part =
            WordXml::partByType(context.package, context.mainPart, "/relationships/styles", "/word/styles.xml")) {
        auto reader = XmlPullReader::fromUtf8(part->bytes());
        styles = readAll(reader);
    }
    for (const auto& section : context.document->sections) {
        walkTables(section->blocks, [&](WmlTable& table) {
            WmlTableProps& props = table.properties;
            std::optional<WordTableStyle> style;
            if (props.styleId) style = resolve(*props.styleId, styles);
            if (!context.borderedTables.count(&table)) {
                if (style && style->hasBorders) {
                    props.showBorders = style->borderColor.has_value();
                    if (style->borderColor) {
                        props.borderColor = style->borderColor;
                        props.borderWidth = style->borderWidth;
                    }
                } else if (props.styleId && tableStyleLooksGrid(props.styleId)) {
                    if (!props.borderColor) props.borderColor = u"000000";
                    props.borderWidth = 0.5;
                }
            }
            if (!style) return;
            WordTableLook look;
            if (auto found = context.tableLooks.find(&table); found != context.tableLooks.end()) look = found->second;
            for (size_t i = 0; i < table.rows.size(); ++i) {
                std::optional<std::u16string> fill;
                if (i == 0 && look.firstRow) {
                    fill = style->firstRowFill;
                } else {
                    // Bands are counted from the first row after a styled one. With a first row,
                    // rows 1, 3 and 5 get the band fill; without it, rows 0, 2 and 4 do.
                    size_t band = look.firstRow ? i - 1 : i;
                    if (look.bandedRows && band % 2 == 0) fill = style->bandFill;
                }
                if (!fill) continue;
                for (const auto& cell : table.rows[i]->cells)
                    if (!cell->fillColor) cell->fillColor = fill;
            }
        });
    }
    context.borderedTables.clear();
    context.tableLooks.clear();
}

// Calls the action on a table before going into its cells, so an outer table is handled before
// those nested in it. Each level of table or frame adds one to the depth.
void WordTableReader::walkTables(const WmlBlockList& blocks, const std::function<void(WmlTable&)>& action, int depth) {
    // Reading skips content nested deeper than the cap, so this walk stays within it.
    if (depth > 2 * kWordMaxNesting + 2) return;
    for (const auto& block : blocks) {
        if (auto table = wmlAs<WmlTable>(block)) {
            action(*table);
            for (const auto& row : table->rows)
                for (const auto& cell : row->cells) walkTables(cell->blocks, action, depth + 1);
        } else if (auto frame = wmlAs<WmlFrame>(block)) {
            walkTables(frame->blocks, action, depth + 1);
        }
    }
}

} // namespace kivo
