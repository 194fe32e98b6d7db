/*
 * Reads an opened spreadsheet package into an SmlWorkbook. Shared strings and styles are loaded
 * first, because cells are resolved against both while their sheet is parsed; the workbook part
 * then yields the list of sheets, and the sheets are filled in that order from their own parts,
 * drawings, tables and extras. Defined names come last, since their sheet indexes are checked
 * against the finished list. XML is pulled forward event by event, so an element's attributes have
 * to be taken before its content is read. One Context goes through the whole run, carrying the
 * part name for issues and the text budget that the cells share.
 */
#include "office_engine/sheet/serial/sheet_deserializer.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/formula/formula_ref_shift.h"
#include "office_engine/sheet/serial/relationship_namespace.h"
#include "office_engine/sheet/serial/sheet_drawing_io.h"
#include "office_engine/sheet/shared_strings/shared_string_table.h"
#include "office_engine/sheet/styles/sml_style_sheet.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <algorithm>
#include <unordered_map>

namespace kivo::sheet {

namespace {

// Column-width assignments one sheet may make: every column a few dozen times over. A part that
// asks for more (many `col` elements each spanning the sheet) stops growing there.
constexpr int64_t kColumnAssignmentBudget = int64_t(kMaxCol + 1) * 64;

// An attribute's value as UTF-8: a view into the source when it holds no reference, else decoded.
class Attr {
public:
    // Matches on the local name alone, so a prefix on the attribute makes no difference, and the
    // first match wins. A call replaces what the previous one found: a view taken from this object
    // must be used up before the next `find` on it.
    bool find(const XmlPullReader& reader, std::string_view local) {
        for (const auto& a : reader.attributes()) {
            if (a.isNamespaceDeclaration || a.local(reader.source()) != local) continue;
            if (a.hasEntity) {
                // The decoded text has no place in the source, so the object keeps it and the view
                // points at that copy.
                owned_ = utf16ToUtf8(a.decodedValue(reader.source()));
                view_ = owned_;
            } else {
                view_ = a.rawValue(reader.source());
            }
            return true;
        }
        // Clears the old view on a miss, so that the value of an earlier attribute cannot be taken
        // for this one.
        view_ = {};
        return false;
    }
    std::string_view view() const { return view_; }

private:
    std::string_view view_;
    std::string owned_;
};

// Returns a copy, unlike Attr, so several attributes can be held at once and kept after the reader
// has moved on. An absent attribute gives nullopt, while one that is present but empty gives an
// empty string.
std::optional<std::string> attrText(const XmlPullReader& reader, std::string_view local) {
    Attr a;
    if (!a.find(reader, local)) return std::nullopt;
    return std::string(a.view());
}

// Anything else counts as false, the empty string included; "TRUE" and "True" are accepted.
bool isTrue(std::string_view v) {
    return v == "1" || equalsIgnoringAsciiCase(v, "true");
}

// An `sqref` is a list of areas parted by spaces, and the model keeps one area per rule. For "
// A1:B2 C3" the start is 1 and the next space is at 6, which gives "A1:B2". A list of nothing but
// spaces gives an empty view.
std::string_view firstOfList(std::string_view sqref) {
    size_t start = sqref.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    size_t end = sqref.find(' ', start);
    return sqref.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace

// A cell holds at most this many code units of text, as in the spreadsheet program.
constexpr size_t kMaxCellText = 32767;
// Text that the cells of one workbook may hold in all, in code units. Shared strings are copied
// into every cell that refers to them, so a small part can ask for gigabytes.
constexpr int64_t kWorkbookTextBudget = int64_t(1) << 27;

// State shared by the reading of one workbook. It is passed by reference, because a copy would
// have a text budget of its own.
struct SheetDeserializer::Context {
    // May be null when the caller wants no issues; nothing here owns the list.
    std::vector<OfficeIssue>* issues;
    // The part being read, copied into every issue reported here. It has to be set before a part
    // is parsed, or its warnings name the part read before it.
    std::string part;
    int64_t textLeft = kWorkbookTextBudget;

    // A cell's text, cut at the cell limit and charged to the workbook's budget.
    std::u16string cellText(std::u16string_view text) {
        // The cut comes before the charge, so a text of 40000 units costs 32767; the charge comes
        // before the copy, so text beyond the budget is never copied.
        text = text.substr(0, kMaxCellText);
        charge(text.size());
        return std::u16string(text);
    }
    // The budget is 134217728 units: 4096 cells of full length fit, and the next one throws.
    // Spending it to exactly zero is still allowed. Calls must stay outside `attempt`, which would
    // catch this exception and turn the end of the read into a mere warning.
    void charge(size_t units) {
        textLeft -= int64_t(units);
        if (textLeft < 0) throw FormatException("The workbook's cells hold more text than can be read");
    }

    void report(const std::string& message) {
        if (!issues) return;
        issues->push_back({OfficeIssueCode::invalidAttribute, OfficeIssueSeverity::warning, message, part, false});
    }

    // Runs a parse of one attribute; a format error skips what it belongs to, with an issue.
    template <typename F>
    bool attempt(F&& parse) {
        // Catches format errors alone; other exceptions pass through. Whatever `parse` had changed
        // before it threw stays changed, so callers act on the target only when this returns true
        // or let the parse do its single store last.
        try {
            parse();
            return true;
        } catch (const FormatException& e) {
            report(e.message());
            return false;
        }
    }
};

// Gathers the character data and CDATA inside the current element, that of nested elements
// included. It moves the reader past the content, so attributes still needed must be copied out
// first. On any event but a start tag it returns empty and leaves the reader where it is.
std::u16string SheetDeserializer::elementText(XmlPullReader& reader) {
    std::u16string text;
    if (reader.eventType() != XmlEventType::startElement) return text;
    if (reader.isEmptyElement()) {
        reader.next();
        return text;
    }
    // At an end tag the depth has already dropped. If this element starts at depth 3, the end of a
    // child reports 3 and goes on, while its own end reports 2 and stops the loop.
    const int depth = reader.depth();
    while (reader.next()) {
        auto type = reader.eventType();
        if (type == XmlEventType::characters || type == XmlEventType::cdata)
            text += reader.text();
        else if (type == XmlEventType::endElement && reader.depth() < depth)
            break;
    }
    return text;
}

// Joins the text of the `t` elements alone, so the white space between runs is left out. Two runs
// whose `t` hold "ab" and "cd" give "abcd".
std::u16string SheetDeserializer::readInlineString(XmlPullReader& reader) {
    std::u16string text;
    if (reader.isEmptyElement()) {
        reader.next();
        return text;
    }
    const int depth = reader.depth();
    // Above zero while the reader is inside a `t`; an empty `t` has no text and is not counted.
    int inText = 0;
    while (reader.next()) {
        auto type = reader.eventType();
        if (type == XmlEventType::startElement) {
            // A phonetic run has a `t` of its own, which would otherwise be mixed into the visible
            // text.
            if (reader.localName() == "rPh")
                reader.skip();
            else if (reader.localName() == "t" && !reader.isEmptyElement())
                ++inText;
        } else if (type == XmlEventType::endElement) {
            if (reader.depth() < depth) break;
            if (reader.localName() == "t" && inText > 0) --inText;
        } else if ((type == XmlEventType::characters || type == XmlEventType::cdata) && inText > 0) {
            text += reader.text();
        }
    }
    return text;
}

namespace {

// Comparing the end of the type accepts the transitional and the Strict form alike, as they differ
// in what comes before the suffix. The length test must come first: with a shorter type the
// subtraction would wrap around. External targets never match, since they are not parts of the
// package.
bool hasTypeSuffix(const PackageRelationship& rel, std::string_view suffix) {
    return rel.targetMode == RelationshipTargetMode::internal && rel.type.size() >= suffix.size() &&
           rel.type.compare(rel.type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The part the first relationship of `relationships` of this type names, when it exists;
// otherwise the part under the usual fixed name (which may be missing too).
PackagePart* partByRelationship(OpcPackage& package, const RelationshipCollection* relationships,
                                std::string_view typeSuffix, const char* fixedName) {
    // Null when there is no workbook part; the look-up then goes by the fixed name alone.
    if (relationships) {
        for (const PackageRelationship& rel : relationships->relationships) {
            if (!hasTypeSuffix(rel, typeSuffix)) continue;
            // Only the first relationship of the type is tried. If its part does not exist the
            // loop ends and the fixed name gets its chance, not a later relationship.
            if (PackagePart* part = package.getPart(relationships->resolve(rel))) return part;
            break;
        }
    }
    return package.getPart(fixedName);
}

} // namespace

SmlWorkbook SheetDeserializer::read(OpcPackage& package, std::vector<OfficeIssue>* issues) {
    Context context{issues, {}};
    // The package says where its workbook is; writers that name their parts otherwise are read
    // the same way, and the usual name serves packages without the relationship.
    PackagePart* workbookPart =
        partByRelationship(package, &package.rootRelationships(), "/relationships/officeDocument", "/xl/workbook.xml");
    const RelationshipCollection* workbookRelationships =
        workbookPart ? &package.relationshipsFor(workbookPart->name()) : nullptr;
    SharedStringTable strings;
    if (PackagePart* part = partByRelationship(package, workbookRelationships, "/relationships/sharedStrings",
                                               "/xl/sharedStrings.xml")) {
        ByteView bytes = part->bytes();
        strings = SharedStringTable::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Stays null when there is no style part or when it cannot be parsed; readSheet then sets no
    // colours, alignment or fonts on the cells.
    std::shared_ptr<SmlStyleSheet> styles;
    if (PackagePart* part =
            partByRelationship(package, workbookRelationships, "/relationships/styles", "/xl/styles.xml")) {
        // Without a theme part this stays nullopt, which the style parser can tell from a theme
        // that has no entries.
        std::optional<std::vector<std::string>> theme;
        if (PackagePart* themePart =
                partByRelationship(package, workbookRelationships, "/relationships/theme", "/xl/theme/theme1.xml")) {
            ByteView bytes = themePart->bytes();
            theme =
                SmlStyleSheet::parseTheme(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        ByteView bytes = part->bytes();
        context.part = part->name();
        // A style sheet with an unreadable number-format id is dropped rather than the workbook.
        context.attempt([&] {
            styles = std::make_shared<SmlStyleSheet>(SmlStyleSheet::parse(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::move(theme)));
        });
    }
    SmlWorkbook book({}, styles);
    // A package without a workbook part gives a book with no sheets, whereas a workbook part that
    // lists none gets a default sheet further down.
    if (!workbookPart) return book;
    ByteView workbookBytes = workbookPart->bytes();
    std::string_view workbookXml(reinterpret_cast<const char*>(workbookBytes.data()), workbookBytes.size());
    const RelationshipCollection& relationships = *workbookRelationships;

    // A listed sheet waiting for its content. The list is finished first, so workbook-wide
    // settings such as the date system are known before any sheet is parsed.
    struct Pending {
        std::shared_ptr<SmlWorksheet> sheet;
        std::string partName;
    };
    std::vector<Pending> pending;
    {
        context.part = workbookPart->name();
        XmlPullReader reader = XmlPullReader::fromUtf8(workbookXml);
        while (reader.next()) {
            if (reader.eventType() != XmlEventType::startElement) continue;
            auto name = reader.localName();
            if (name == "workbookPr") {
                if (auto v = attrText(reader, "date1904")) book.date1904 = isTrue(*v);
            } else if (name == "sheet") {
                std::u16string sheetName = reader.getAttribute("name").value_or(u"Sheet");
                // The id matters beyond the model: readSheetExtras builds part names from it. A
                // missing or unreadable one falls back to 1, the unreadable one with a warning.
                int64_t sheetId = 1;
                if (auto id = attrText(reader, "sheetId")) {
                    if (auto n = parseIntegerText(*id))
                        sheetId = *n;
                    else
                        context.report("Invalid sheetId: " + *id);
                }
                // The prefix of the relationship id is the writer's choice, so the attribute is
                // recognised by its namespace; a plain `id` without that namespace does not count.
                std::optional<std::string> relId;
                for (const auto& a : reader.attributes())
                    if (a.local(reader.source()) == "id" && isRelationshipsNamespace(reader.namespaceUriOf(a)))
                        relId = utf16ToUtf8(a.decodedValue(reader.source()));
                Pending p{std::make_shared<SmlWorksheet>(std::move(sheetName), sheetId), {}};
                if (relId) {
                    // An external target is kept as written, because resolving it against the
                    // workbook's folder would make a part name out of it. An unknown id leaves the
                    // name empty.
                    if (const PackageRelationship* rel = relationships.byId(*relId))
                        p.partName = rel->targetMode == RelationshipTargetMode::external ? rel->target
                                                                                         : relationships.resolve(*rel);
                }
                pending.push_back(std::move(p));
            }
        }
    }
    // The styles were parsed before the date system was known, so it is handed to them here, ahead
    // of the sheets that are read with them.
    if (styles) styles->date1904 = book.date1904;
    for (auto& p : pending) {
        // A sheet whose part is missing or unnamed still joins the book, empty. Dropping it would
        // move the later sheets, and `localSheetId` counts by position.
        if (!p.partName.empty()) {
            if (PackagePart* part = package.getPart(p.partName)) {
                readSheet(part->bytes(), part->name(), *p.sheet, strings, styles.get(), context);
                ToleratedFailures drawingFailures;
                SheetDrawingIo::readSheet(*p.sheet, package, part->name(), &drawingFailures);
                // Drawing failures are gathered apart from the Context and carry their own part
                // names, so they are turned into warnings here.
                for (const ToleratedFailure& failure : drawingFailures.kept())
                    if (issues)
                        issues->push_back({OfficeIssueCode::brokenXml, OfficeIssueSeverity::warning,
                                           "Chart left out or cut short: " + failure.message, failure.part, false});
                readLinkedTables(package, part->name(), *p.sheet, context);
            }
        }
        // Runs even without a sheet part, as these parts are found by sheet id and not through the
        // sheet's relationships.
        readSheetExtras(package, *p.sheet, context);
        book.sheets.push_back(p.sheet);
    }
    if (book.sheets.empty()) book.sheets.push_back(std::make_shared<SmlWorksheet>(u"Sheet1", 1));
    readDefinedNames(workbookXml, book);
    return book;
}

// Goes through the workbook XML a second time, now that the sheets exist. `name` is set from the
// start tag of a `definedName` until its first text, and that text is the reference.
void SheetDeserializer::readDefinedNames(std::string_view workbookXml, SmlWorkbook& book) {
    XmlPullReader reader = XmlPullReader::fromUtf8(workbookXml);
    std::optional<std::u16string> name;
    std::optional<size_t> localSheet;
    while (reader.next()) {
        auto type = reader.eventType();
        if (type == XmlEventType::startElement && reader.localName() == "definedName") {
            name = reader.getAttribute("name").value_or(u"");
            localSheet.reset();
            // With three sheets, 0 to 2 are accepted. Any other index is dropped and the name is
            // kept without a local sheet.
            if (auto id = reader.getAttribute("localSheetId"))
                if (auto n = parseIntegerText(*id); n && *n >= 0 && size_t(*n) < book.sheets.size())
                    localSheet = size_t(*n);
        } else if (type == XmlEventType::endElement && reader.localName() == "definedName") {
            name.reset();
        } else if (type == XmlEventType::characters && name) {
            std::u16string text(trimView16(reader.text()));
            std::u16string current = std::move(*name);
            // A moved-from optional still holds a value, so without the reset a further piece of
            // text would be taken as another reference under an empty name.
            name.reset();
            if (current == u"_xlnm.Print_Titles") continue;
            // The last mark is the one that counts, since a quoted sheet name may hold one itself:
            // 'A!B'!$C$1 splits at index 5 into the sheet A!B and the range $C$1. Text without a
            // mark, or starting with its only one, is passed over.
            size_t bang = text.rfind(u'!');
            if (bang == std::u16string::npos || bang < 1) continue;
            std::u16string sheetName = text.substr(0, bang);
            if (sheetName.size() >= 2 && sheetName.front() == u'\'' && sheetName.back() == u'\'')
                sheetName = sheetName.substr(1, sheetName.size() - 2);
            try {
                book.namedRanges.push_back({std::move(current), std::move(sheetName),
                                            SmlRange::parse(std::u16string_view(text).substr(bang + 1)), localSheet});
            } catch (const FormatException&) {
                // A constant, a formula or several areas: not a named range of the model.
            }
        }
    }
}

// One pass over the sheet's elements. A `c` start tag sets up `cell`, and the `f`, `v` and `is`
// inside it fill that cell in. `f` is expected before `v`, as it turns the type into formula and
// `v` chooses how to store the result by that type.
void SheetDeserializer::readSheet(const ByteView& bytes, const std::string& partName, SmlWorksheet& sheet,
                                  const SharedStringTable& strings, const SmlStyleSheet* styles, Context& context) {
    context.part = partName;
    XmlPullReader reader = XmlPullReader::fromUtf8(bytes);
    struct SharedFormula {
        SmlCellRef anchor;
        std::u16string formula;
    };
    // Formulas given in full, by their `si` group, with the cell they were written for.
    std::unordered_map<std::string, SharedFormula> shared;
    // Set only while the reader is inside a `c`; formulas, values and inline strings met elsewhere
    // are ignored.
    SmlCell* cell = nullptr;
    bool sharedStringCell = false;
    // What a formula's cached result is, by the cell's `t`: the result keeps its kind, so a
    // workbook shown without recalculation shows TRUE and "00123" as the program left them.
    enum class CachedKind { number, boolean, text } cachedKind = CachedKind::number;
    // Counts over all `col` elements of the sheet, so many wide ones together cannot pass the
    // budget.
    int64_t columnAssignments = 0;
    Attr a;
    while (reader.next()) {
        const auto type = reader.eventType();
        if (type == XmlEventType::endElement) {
            if (reader.localName() == "c") cell = nullptr;
            continue;
        }
        if (type != XmlEventType::startElement) continue;
        const auto name = reader.localName();
        if (name == "c") {
            SmlCellRef ref;
            if (a.find(reader, "r")) {
                // Without a readable reference the content has no cell to go to, so the whole
                // element is skipped and the sheet goes on.
                if (!context.attempt([&] { ref = SmlCellRef::parse(a.view()); })) {
                    reader.skip(); // the cell and its content
                    continue;
                }
            }
            cell = &sheet.cell(ref);
            int64_t style = 0;
            if (a.find(reader, "s")) {
                if (auto n = parseIntegerText(a.view()))
                    style = *n;
                else
                    context.report("Invalid style index: " + std::string(a.view()));
            }
            // Clamped because the attribute may exceed 32 bits; the style look-ups below take the
            // index as it was read.
            cell->styleIndex = int32_t(std::clamp<int64_t>(style, INT32_MIN, INT32_MAX));
            if (styles) {
                cell->hAlign = styles->alignmentAt(style);
                cell->fillColor = SmlColor::fromText(styles->fillAt(style));
                cell->fontColor = SmlColor::fromText(styles->fontAt(style));
                cell->bold = styles->boldAt(style);
                cell->fontSize = styles->sizeAt(style);
            }
            // A view held by `a`, so every decision that depends on it is made before the next
            // `find`.
            std::string_view t = a.find(reader, "t") ? a.view() : std::string_view();
            sharedStringCell = t == "s";
            cachedKind = t == "b"                 ? CachedKind::boolean
                         : t == "str" || t == "e" ? CachedKind::text
                                                  : CachedKind::number;
            cell->type = t == "s" || t == "str" || t == "inlineStr" ? SmlCellType::string
                         : t == "b"                                 ? SmlCellType::boolean
                         : t == "e"                                 ? SmlCellType::error
                                                                    : SmlCellType::number;
        } else if (name == "is") {
            if (cell) cell->value = context.cellText(readInlineString(reader));
        } else if (name == "f") {
            if (!cell) continue;
            // Both attributes are copied now, because reading the element's text moves the reader
            // away from the start tag.
            std::optional<std::string> t = attrText(reader, "t");
            std::optional<std::string> si = attrText(reader, "si");
            std::u16string text = elementText(reader);
            // The first cell of a shared group spells the formula out, and later ones give just
            // the `si`. With the text at B2, an empty `f` at B5 takes it shifted by 0 columns and
            // 3 rows. If the group is unknown or the shift fails, the text stays empty and the
            // cell keeps its type and its stored value.
            if (t == "shared" && si) {
                if (!text.empty()) {
                    shared[*si] = {cell->ref, text};
                } else if (auto it = shared.find(*si); it != shared.end()) {
                    context.attempt([&] {
                        text =
                            FormulaRefShift::shift(it->second.formula, int64_t(cell->ref.col) - it->second.anchor.col,
                                                   int64_t(cell->ref.row) - it->second.anchor.row);
                    });
                }
            }
            if (!text.empty()) {
                // Formulas are charged in full, without the cut at the cell limit. A shared
                // formula costs its length again in each cell that repeats it, since each holds
                // its own text. The size must be taken before the move.
                context.charge(text.size());
                cell->formula = std::move(text);
                cell->type = SmlCellType::formula;
            }
        } else if (name == "v") {
            if (!cell) continue;
            std::u16string text = elementText(reader);
            // Here the text is an index: "7" means entry 7 of the shared strings. The string is
            // charged each time a cell refers to it.
            if (cell->type == SmlCellType::string && sharedStringCell) {
                if (auto index = parseIntegerText(text)) {
                    cell->value = context.cellText(strings[*index]);
                    continue;
                }
            }
            // For a formula cell with `t` "str" and the result "00123" this keeps the text; the
            // number branch below would make it 123.
            if (cell->type == SmlCellType::formula && cachedKind != CachedKind::number) {
                if (cachedKind == CachedKind::boolean)
                    cell->value = text == u"1" || isTrue(utf16ToUtf8(text));
                else
                    cell->value = context.cellText(text);
            } else if (cell->type == SmlCellType::boolean) {
                cell->value = text == u"1" || isTrue(utf16ToUtf8(text));
            } else if (auto number = parseDoubleText(text)) {
                cell->value = *number;
            } else {
                // Text that is not a number is kept as text rather than lost, error values such as
                // #N/A among them.
                cell->value = context.cellText(text);
            }
        } else if (name == "row") {
            if (!a.find(reader, "ht")) continue;
            auto ht = parseDoubleText(a.view());
            if (!ht) continue;
            int64_t r = 1;
            if (a.find(reader, "r")) r = parseIntegerText(a.view()).value_or(1);
            // Rows count from 1 in the file and from 0 in the model. Heights go from points to
            // pixels at 96 per inch, so 15 becomes 20. A row outside the sheet is dropped, not
            // clamped, as that would overwrite the height of the last row.
            if (r >= 1 && r <= int64_t(kMaxRow) + 1) sheet.rowHeights.set(int32_t(r - 1), *ht * 96 / 72);
        } else if (name == "col") {
            if (!a.find(reader, "width")) continue;
            auto width = parseDoubleText(a.view());
            if (!width) continue;
            int64_t min = 1;
            if (a.find(reader, "min")) min = parseIntegerText(a.view()).value_or(1);
            int64_t max = min;
            if (a.find(reader, "max")) max = parseIntegerText(a.view()).value_or(min);
            // `min` and `max` are inclusive and count from 1: 2 to 4 sets columns 1 to 3. Both
            // ends are clamped to the sheet, and a `max` below `min` leaves the loop with nothing
            // to do.
            int64_t first = std::clamp<int64_t>(min - 1, 0, kMaxCol), last = std::clamp<int64_t>(max - 1, 0, kMaxCol);
            // A width of 8.43 becomes 64, and others scale with it.
            for (int64_t c = first; c <= last && columnAssignments < kColumnAssignmentBudget; ++c, ++columnAssignments)
                sheet.columnWidths.set(int32_t(c), *width * 64 / 8.43);
        } else if (name == "pane") {
            // A missing or unreadable split counts as 0, and the clamp keeps the value within the
            // sheet before it is narrowed to 32 bits.
            auto split = [&](std::string_view attr, int64_t limit) {
                int64_t v = a.find(reader, attr) ? parseIntegerText(a.view()).value_or(0) : 0;
                return int32_t(std::clamp<int64_t>(v, 0, limit));
            };
            sheet.frozenCols = split("xSplit", kMaxCol);
            sheet.frozenRows = split("ySplit", kMaxRow);
        } else if (name == "sheetView") {
            if (a.find(reader, "rightToLeft"))
                sheet.rightToLeft = isTrue(a.view());
            else
                sheet.rightToLeft = false;
        } else if (name == "mergeCell") {
            // An absent or empty reference is passed over silently; one that is there but
            // malformed gives a warning.
            if (!a.find(reader, "ref") || a.view().empty()) continue;
            context.attempt([&] { sheet.merges.push_back(SmlMerge::fromRange(SmlRange::parse(a.view()))); });
        } else if (name == "autoFilter") {
            if (!a.find(reader, "ref") || a.view().empty()) continue;
            context.attempt([&] { sheet.autoFilter = SmlAutoFilter{SmlRange::parse(a.view()), {}}; });
        } else if (name == "sheetProtection") {
            // Only the presence of protection is recorded; its attributes are not read.
            sheet.protection = SmlSheetProtection{};
        } else if (name == "oddHeader" || name == "oddFooter") {
            // The model learns that there is a header or footer; the text is read just to move
            // past it.
            if (!sheet.headerFooter) sheet.headerFooter = SmlHeaderFooter{};
            elementText(reader);
        } else if (name == "dataValidation") {
            if (!a.find(reader, "sqref") || a.view().empty()) continue;
            SmlDataValidation rule;
            // The rule takes the first area of the list, so "A1:A5 C1:C5" covers A1:A5. This has
            // to be done before `a` is used for the next attribute.
            if (!context.attempt([&] { rule.range = SmlRange::parse(firstOfList(a.view())); })) continue;
            std::string_view kind = a.find(reader, "type") ? a.view() : std::string_view();
            // A missing or unlisted type becomes custom.
            rule.kind = kind == "list"         ? SmlValidationKind::list
                        : kind == "whole"      ? SmlValidationKind::whole
                        : kind == "decimal"    ? SmlValidationKind::decimal
                        : kind == "date"       ? SmlValidationKind::date
                        : kind == "textLength" ? SmlValidationKind::textLength
                                               : SmlValidationKind::custom;
            rule.allowBlank = !(a.find(reader, "allowBlank") && a.view() == "0");
            sheet.validations.push_back(std::move(rule));
        } else if (name == "formula1") {
            if (!sheet.validations.empty()) sheet.validations.back().formula1 = elementText(reader);
        } else if (name == "formula") {
            if (!sheet.conditionalRules.empty()) elementText(reader);
        } else if (name == "conditionalFormatting") {
            if (!a.find(reader, "sqref") || a.view().empty()) continue;
            // The range is parsed only to check it; the stored rule does not carry it.
            if (context.attempt([&] { SmlRange::parse(firstOfList(a.view())); }))
                sheet.conditionalRules.push_back(SmlConditionalRule{});
        }
    }
}

// Packages link a worksheet's tables by relationship (xl/tables/tableN.xml); formulas name them.
void SheetDeserializer::readLinkedTables(OpcPackage& package, const std::string& sheetPart, SmlWorksheet& sheet,
                                         Context& context) {
    const RelationshipCollection& rels = package.relationshipsFor(sheetPart);
    for (const PackageRelationship& rel : rels.relationships) {
        // Matching the end of the type covers transitional and Strict packages.
        if (rel.targetMode != RelationshipTargetMode::internal || !rel.type.ends_with("/table")) continue;
        PackagePart* part = package.getPart(rels.resolve(rel));
        if (!part) continue;
        context.part = part->name();
        XmlPullReader reader = XmlPullReader::fromUtf8(part->bytes());
        Attr a;
        while (reader.next()) {
            if (reader.eventType() != XmlEventType::startElement || reader.localName() != "table" ||
                !a.find(reader, "ref"))
                continue;
            SmlTable table;
            // A table part describes one table, so a bad range ends the reading of this part, with
            // a warning, and the next relationship is tried.
            if (!context.attempt([&] { table.range = SmlRange::parse(a.view()); })) break;
            if (auto n = reader.getAttribute("name")) table.name = *n;
            sheet.tables.push_back(std::move(table));
            break;
        }
    }
}

// Reads parts that are found by a fixed name ending in the sheet id: sheet 3 looks for
// /xl/comments3.xml and so on. What they hold is added to what the sheet already has.
void SheetDeserializer::readSheetExtras(OpcPackage& package, SmlWorksheet& sheet, Context& context) {
    const std::string id = std::to_string(sheet.sheetId);
    // Calls `onStart` at every start tag of the part and does nothing when the part is missing.
    // The callback may itself move the reader on, and the loop continues from there.
    auto readPart = [&](const std::string& name, auto&& onStart) {
        PackagePart* part = package.getPart(name);
        if (!part) return;
        context.part = part->name();
        XmlPullReader reader = XmlPullReader::fromUtf8(part->bytes());
        while (reader.next())
            if (reader.eventType() == XmlEventType::startElement) onStart(reader);
    };
    Attr a;
    // Carries the cell reference from a `comment` tag to the `text` inside it, since the two
    // arrive in separate calls.
    std::optional<std::string> commentRef;
    readPart("/xl/comments" + id + ".xml", [&](XmlPullReader& reader) {
        if (reader.localName() == "comment") {
            commentRef = attrText(reader, "ref");
        } else if (reader.localName() == "text" && commentRef) {
            std::string ref = std::move(*commentRef);
            // Cleared so that a second `text` in the same comment adds no second entry.
            commentRef.reset();
            context.attempt([&] { sheet.comments.push_back({SmlCellRef::parse(ref)}); });
            elementText(reader);
        }
    });
    readPart("/xl/tables" + id + ".xml", [&](XmlPullReader& reader) {
        if (reader.localName() != "table" || !a.find(reader, "ref")) return;
        SmlTable table;
        if (!context.attempt([&] { table.range = SmlRange::parse(a.view()); })) return;
        if (auto n = reader.getAttribute("name")) table.name = *n;
        sheet.tables.push_back(std::move(table));
    });
    readPart("/xl/sparklines" + id + ".xml", [&](XmlPullReader& reader) {
        if (reader.localName() != "sparkline") return;
        auto ref = attrText(reader, "ref");
        auto sqref = attrText(reader, "sqref");
        if (!ref || !sqref) return;
        SmlSparkline line;
        line.kind = attrText(reader, "type") == "column" ? SmlSparklineKind::column : SmlSparklineKind::line;
        // Both references must parse before the line is stored, so no sparkline is left with a
        // source but no target.
        if (context.attempt([&] {
                line.source = SmlRange::parse(*sqref);
                line.target = SmlCellRef::parse(*ref);
            }))
            sheet.sparklines.push_back(line);
    });
    // Tested once before the part is read: pivot tables already on the sheet keep this part from
    // adding more, yet one part may add several. The range is checked but not stored.
    if (sheet.pivotTables.empty()) {
        readPart("/xl/pivotCache/pivotCacheDefinition" + id + ".xml", [&](XmlPullReader& reader) {
            if (reader.localName() != "worksheetSource" || !a.find(reader, "ref")) return;
            if (context.attempt([&] { SmlRange::parse(a.view()); })) sheet.pivotTables.push_back(SmlPivotTable{});
        });
    }
}

} // namespace kivo::sheet
