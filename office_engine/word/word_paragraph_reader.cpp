/*
 * Turns a paragraph element into a model paragraph: its properties and a flat list of runs, breaks
 * and objects. readParagraph scans the element and hands each child to the method for its kind;
 * these methods move the same reader forward, so attributes must be read before going deeper.
 * State that outlives one element sits in the context: open comment ranges, the stack of open
 * changes and the field tracker. Runs read inside a change are marked by address, and
 * recordChanges turns the marks into revisions once the inlines are complete.
 */
#include "office_engine/word/word_paragraph_reader.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/embedded_part.h"
#include "office_engine/word/omml_io.h"
#include "office_engine/word/word_drawing_io.h"
#include "office_engine/word/word_section_reader.h"
#include "office_engine/word/word_toc.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace kivo {

namespace {

// A break without a type is an ordinary line break, and an unknown type is read the same way.
WmlBreakType breakType(const XmlPullReader& reader) {
    auto type = WordXml::w(reader, "type");
    if (type == u"page") return WmlBreakType::page;
    if (type == u"column") return WmlBreakType::column;
    return WmlBreakType::textWrapping;
}

// The element being there already asks for an underline, so a missing value or a style not listed
// here, such as "thick", gives a single line.
WmlUnderline underlineOf(const std::optional<std::u16string>& value) {
    if (value == u"double") return WmlUnderline::double_;
    if (value == u"dotted") return WmlUnderline::dotted;
    if (value == u"wave") return WmlUnderline::wavy;
    if (value == u"none") return WmlUnderline::none;
    return WmlUnderline::single;
}

void readTabs(WordReadContext& context, XmlPullReader& reader, WmlParagraphProps& props, std::string_view part) {
    wordScan(reader, [&] {
        if (reader.localName() != "tab") return;
        WmlTabStop stop;
        // Positions are written in twentieths of a point, so 720 becomes 36. A stop whose position
        // cannot be read stands at 0.
        stop.position = context.length(WordXml::w(reader, "pos"), 20, "tab position", part).value_or(0);
        auto align = WordXml::w(reader, "val");
        if (align == u"center")
            stop.alignment = WmlTabAlignment::center;
        else if (align == u"right")
            stop.alignment = WmlTabAlignment::right;
        else if (align == u"decimal")
            stop.alignment = WmlTabAlignment::decimal;
        auto leader = WordXml::w(reader, "leader");
        if (leader == u"dot")
            stop.leader = WmlTabLeader::dot;
        else if (leader == u"hyphen")
            stop.leader = WmlTabLeader::hyphen;
        else if (leader == u"underscore")
            stop.leader = WmlTabLeader::underscore;
        props.tabs.push_back(stop);
    });
}

void readParagraphBorders(XmlPullReader& reader, WmlParagraphProps& props) {
    wordScan(reader, [&] {
        // The model holds one colour for the whole border: the last side with a non-empty colour
        // wins.
        auto color = WordXml::w(reader, "color");
        if (color && !color->empty()) props.borderColor = std::move(color);
    });
}

void readNumPr(XmlPullReader& reader, WmlParagraphProps& props) {
    wordScan(reader, [&] {
        auto value = WordXml::w(reader, "val");
        if (!value) return;
        auto number = WordXml::parseInteger(*value);
        // A value that is no number or does not fit an int means level 0 for ilvl and no list for
        // numId. An element without val changes neither.
        bool fits = number && *number >= INT32_MIN && *number <= INT32_MAX;
        if (reader.localName() == "ilvl")
            props.ilvl = fits ? int(*number) : 0;
        else if (reader.localName() == "numId")
            props.numId = fits ? std::optional<int>(int(*number)) : std::nullopt;
    });
}

std::optional<int> intAttribute(const XmlPullReader& reader, std::string_view local) {
    auto value = WordXml::w(reader, local);
    if (!value) return std::nullopt;
    auto number = WordXml::parseInteger(*value);
    // The number is range-checked before it is narrowed, so a value too large for an int gives
    // none instead of a wrapped id.
    if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
    return int(*number);
}

// The elements that track a change of the runs inside them: insertions and deletions, and the two
// halves of a move, whose old place reads as deleted and new place as inserted text.
bool isTrackedChange(const XmlPullReader& reader) {
    std::string_view name = reader.localName();
    if (name == "ins" || name == "del") return true;
    // DrawingML paths have a moveTo element of their own; the namespace test keeps those from
    // being read as tracked moves.
    return (name == "moveFrom" || name == "moveTo") && WordXml::isMain(reader);
}

// Turns the changes that the paragraph's runs were read in into recorded revisions: one for each
// stretch of runs from the same change element, at the character offsets of its text.
void recordChanges(WordReadContext& context, const std::shared_ptr<WmlParagraph>& paragraph) {
    // The walk builds the paragraph's text as it goes, so text.size() is the offset of the next
    // run. With runs "ab", then "cd" and "ef" from one insertion, then "g", the insertion opens at
    // 2 and closes at 6 with the text "cdef".
    if (context.changedRuns.empty()) return;
    std::u16string text;
    std::optional<WordTrackedMark> open;
    size_t start = 0;
    auto close = [&] {
        if (!open) return;
        // A stretch without characters, such as a lone note reference with a custom mark, leaves
        // no revision.
        if (text.size() > start) {
            WordPendingRevision revision;
            revision.paragraph = paragraph;
            revision.kind = open->kind;
            revision.start = int(start);
            revision.end = int(text.size());
            revision.text = text.substr(start);
            revision.author = std::move(open->author);
            context.revisions.push_back(std::move(revision));
            context.document->trackRevisions = true;
        }
        open.reset();
    };
    for (const auto& item : paragraph->inlines) {
        auto run = wmlAs<WmlRun>(item);
        // Breaks and objects hold no run text, so they neither shift the offsets nor end an open
        // stretch.
        if (!run) continue;
        auto found = context.changedRuns.find(run.get());
        if (found == context.changedRuns.end()) {
            close();
        } else {
            // The serial separates neighbouring changes of the same kind. The kind is compared
            // too, because deleted text directly inside an insertion carries the insertion's
            // serial but counts as a deletion.
            if (open && (open->serial != found->second.serial || open->kind != found->second.kind)) close();
            if (!open) {
                open = std::move(found->second);
                start = text.size();
            }
            // Marks are keyed by the run's address. One left behind could be picked up by a later
            // run allocated at the same address.
            context.changedRuns.erase(found);
        }
        text += run->text;
    }
    // Records a stretch that reaches the end of the paragraph, where no further run would close
    // it.
    close();
}

} // namespace

bool WordParagraphReader::onOff(const std::optional<std::u16string>& value) {
    // The bare element switches a property on, so an absent or empty value is true. Of written
    // values only "0", "false" and "off" are false; the two words match in any letter case.
    if (!value || value->empty()) return true;
    return !(*value == u"0" || equalsIgnoringAsciiCase(*value, "false") || equalsIgnoringAsciiCase(*value, "off"));
}

WmlJustification WordParagraphReader::jc(const std::optional<std::u16string>& value) {
    if (value == u"center") return WmlJustification::center;
    if (value == u"right") return WmlJustification::right;
    // "both" is the file format's word for justified text; "justify" is accepted beside it.
    if (value == u"both" || value == u"justify") return WmlJustification::justify;
    if (value == u"distribute") return WmlJustification::distributed;
    return WmlJustification::left;
}

bool WordParagraphReader::isPageField(std::u16string_view instruction) {
    // Looks for PAGE as a whole word. " PAGE \* MERGEFORMAT" matches at index 1, while NUMPAGES
    // fails on the M before the match and PAGEREF on the R after it. Adding 4 on the left keeps
    // the bound from wrapping on texts shorter than four characters, which subtracting from the
    // unsigned size would do.
    for (size_t i = 0; i + 4 <= instruction.size(); ++i) {
        if (!matchesIgnoringAsciiCase(instruction, i, u"PAGE")) continue;
        if (i > 0 && isAsciiLetter(instruction[i - 1])) continue;
        if (i + 4 < instruction.size() && isAsciiLetter(instruction[i + 4])) continue;
        return true;
    }
    return false;
}

bool WordParagraphReader::isPageResult(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isPatternSpace(text[begin])) ++begin;
    while (end > begin && isPatternSpace(text[end - 1])) --end;
    // Blank text is no page number. " 12 " passes, while "iv" and "1-2" fail on their first
    // character that is not a digit.
    if (begin == end) return false;
    for (size_t i = begin; i < end; ++i)
        if (text[i] < u'0' || text[i] > u'9') return false;
    return true;
}

std::shared_ptr<WmlParagraph> WordParagraphReader::readParagraph(WordReadContext& context, XmlPullReader& reader,
                                                                 std::string_view part) {
    auto paragraph = std::make_shared<WmlParagraph>();
    WmlParagraphProps& props = *paragraph->properties;
    auto append = [&](std::vector<std::shared_ptr<WmlInline>> inlines) {
        for (auto& item : inlines) paragraph->inlines.push_back(std::move(item));
    };
    // The paragraph's own field tracker; a paragraph read inside this one (a text box) has its own.
    WordFieldTracker fields;
    // Puts the outer paragraph's tracker back on every way out, exceptions included. It is
    // declared after `fields`, so it is destroyed first and the context does not keep a pointer to
    // a dead tracker.
    struct Restore {
        WordReadContext& context;
        WordFieldTracker* outer;
        ~Restore() { context.fields = outer; }
    } restore{context, std::exchange(context.fields, &fields)};
    WordVmlShape vml;
    // Held in a std::function because the fldSimple branch passes the handler to a nested scan,
    // and a plain lambda cannot name itself.
    std::function<void()> onStart = [&] {
        std::string_view name = reader.localName();
        if (name == "pPr") {
            readPPr(context, reader, props, part);
        } else if (name == "r") {
            append(readRunInlines(context, reader, part, *paragraph));
        } else if (isTrackedChange(reader)) {
            readTracked(context, reader, part, paragraph);
        } else if (name == "hyperlink") {
            append(readHyperlinkInlines(context, reader, part, *paragraph));
        } else if (name == "commentRangeStart") {
            // Open ranges live in the context because a comment may start in one paragraph and end
            // in another. Each id is held once, so a repeated start still needs only one end.
            if (auto id = intAttribute(reader, "id");
                id && std::find(context.openCommentIds.begin(), context.openCommentIds.end(), *id) ==
                          context.openCommentIds.end())
                context.openCommentIds.push_back(*id);
        } else if (name == "commentRangeEnd") {
            if (auto id = intAttribute(reader, "id")) {
                auto at = std::find(context.openCommentIds.begin(), context.openCommentIds.end(), *id);
                if (at != context.openCommentIds.end()) context.openCommentIds.erase(at);
            }
        } else if (name == "bookmarkStart") {
            // The model keeps a single name, so the first bookmark of the paragraph wins.
            if (!props.bookmarkName) props.bookmarkName = WordXml::w(reader, "name");
        } else if (name == "br") {
            WmlBreakType type = breakType(reader);
            // A column break standing directly in the paragraph is kept both as a paragraph
            // property and as an inline.
            if (type == WmlBreakType::column) props.columnBreakBefore = true;
            paragraph->inlines.push_back(std::make_shared<WmlBreak>(type));
            fields.breakAdded();
        } else if (WordXml::isFallback(reader)) {
            // A fallback repeats content that its alternative already gives, so reading both would
            // double it.
            WordXml::skipElement(reader);
        } else if (name == "object" || name == "drawing") {
            // takeDrawing gets the first try. What it declines is read as an embedded object,
            // which adds nothing when no relationship id is found.
            if (!WordDrawingIo::takeDrawing(context, reader, part))
                if (auto object = readObject(context, reader, part)) paragraph->inlines.push_back(std::move(object));
        } else if (name == "oMath" || name == "oMathPara") {
            // Equations are queued in the context instead of joining this paragraph's inlines, so
            // they take no part in its text offsets.
            context.pendingEquations.push_back(readEquation(reader));
        } else if (name == "fldSimple") {
            // Its runs stay ordinary text; the site records where they stand, so the layout can
            // show a page number there.
            WordNestingGuard guard(context);
            // Simple fields can nest through this same handler, so the depth is checked first.
            // Returning before begin() also keeps the tracker's begin and end calls paired.
            if (guard.tooDeep(reader, part)) return;
            // The tracker sees the same sequence as for a field written with fldChar elements:
            // begin with the instruction, separate, the result text, end.
            fields.begin(WordXml::w(reader, "instr").value_or(u""));
            fields.separate();
            wordScan(reader, onStart);
            fields.end();
        } else if (!WordDrawingIo::takeVmlTextBox(context, reader, part, vml)) {
            WordDrawingIo::noteVml(vml, reader);
        }
    };
    wordScan(reader, onStart);
    // Must follow the scan: offsets are right only when the runs of the paragraph stand in their
    // final order.
    recordChanges(context, paragraph);
    // Counts run text only, the same measure that recordChanges uses for its offsets.
    size_t length = 0;
    for (const auto& item : paragraph->inlines)
        if (auto run = wmlAs<WmlRun>(item)) length += run->text.size();
    fields.finish(props, length);
    return paragraph;
}

std::shared_ptr<WmlEquation> WordParagraphReader::readEquation(XmlPullReader& reader) {
    if (reader.localName() == "oMathPara")
        return std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlIo::_readMathPara(reader)));
    // An oMath outside an oMathPara flows with the line, so it is built as an inline equation.
    return std::make_shared<WmlEquation>(
        std::make_shared<OmmlEquation>(OmmlIo::_readSeq(reader), OmmlDisplay::inline_, OmmlView::professional));
}

void WordParagraphReader::readPPr(WordReadContext& context, XmlPullReader& reader, WmlParagraphProps& props,
                                  std::string_view part) {
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "jc") {
            props.justification = jc(WordXml::w(reader, "val"));
        } else if (name == "bidi") {
            props.rightToLeft = onOff(WordXml::w(reader, "val"));
        } else if (name == "spacing") {
            // The explicit flags are set only when a value was read, so a written 0 can be told
            // from spacing that was never given.
            if (auto before = context.length(WordXml::w(reader, "before"), 20, "space before", part)) {
                props.spacingBefore = *before;
                props.explicitSpacingBefore = true;
            }
            if (auto after = context.length(WordXml::w(reader, "after"), 20, "space after", part)) {
                props.spacingAfter = *after;
                props.explicitSpacingAfter = true;
            }
            // Read with divisor 1 because the unit depends on the rule. Under exact or atLeast,
            // 240 is 240 / 20 = 12 points; under any other rule or none, 360 is 360 / 240 = 1.5
            // lines.
            if (auto line = context.length(WordXml::w(reader, "line"), 1, "line spacing", part)) {
                props.explicitLineSpacing = true;
                auto rule = WordXml::w(reader, "lineRule");
                if (rule == u"exact" || rule == u"atLeast") {
                    props.lineSpacing = *line / 20;
                    props.lineSpacingRule = rule == u"exact" ? WmlLineSpacingRule::exact : WmlLineSpacingRule::atLeast;
                } else {
                    props.lineSpacing = *line / 240;
                    props.lineSpacingRule = WmlLineSpacingRule::auto_;
                }
            }
        } else if (name == "ind") {
            // The sides may also be named start and end; left and right win when both are written.
            // An empty fallback means the attribute has no second name.
            auto twips = [&](std::string_view local, std::string_view fallback) {
                auto value = WordXml::w(reader, local);
                if (!value && !fallback.empty()) value = WordXml::w(reader, fallback);
                return context.length(value, 20, "indent", part).value_or(0);
            };
            // A new record replaces the whole indent, so an attribute that is left out counts as
            // 0.
            WmlIndent indent;
            indent.left = twips("left", "start");
            indent.right = twips("right", "end");
            indent.firstLine = twips("firstLine", {});
            indent.hanging = twips("hanging", {});
            props.indent = indent;
        } else if (name == "keepLines") {
            props.keepTogether = true;
        } else if (name == "pageBreakBefore") {
            props.pageBreakBefore = true;
        } else if (name == "numPr") {
            readNumPr(reader, props);
        } else if (name == "shd") {
            props.shadingFill = WordXml::w(reader, "fill");
        } else if (name == "pBdr") {
            readParagraphBorders(reader, props);
        } else if (name == "framePr") {
            auto lines = WordXml::w(reader, "lines");
            // Both attributes are needed before the frame counts as a drop cap. A line count that
            // cannot be used falls back to 3.
            if (lines && WordXml::w(reader, "dropCap")) {
                auto number = WordXml::parseInteger(*lines);
                props.dropCapLines = number && *number >= INT32_MIN && *number <= INT32_MAX ? int(*number) : 3;
            }
        } else if (name == "tabs") {
            readTabs(context, reader, props, part);
        } else if (name == "pStyle") {
            props.styleId = WordXml::w(reader, "val");
            // The level taken from the style only fills a gap, so an outlineLvl wins whichever of
            // the two elements comes first.
            if (!props.headingLevel) props.headingLevel = WordToc::headingLevelFromStyle(props.styleId);
        } else if (name == "outlineLvl") {
            auto level = intAttribute(reader, "val");
            // Outline levels count from 0 and heading levels from 1: 0 becomes heading level 1
            // and, without a style, the style id "Heading1". The value 9 stands for body text and
            // is ignored with the rest of the range.
            if (level && *level >= 0 && *level <= 8) {
                props.headingLevel = *level + 1;
                if (!props.styleId) props.styleId = u"Heading" + utf8ToUtf16(std::to_string(*level + 1));
            }
        } else if (name == "sectPr") {
            // Section properties of a paragraph end their section after this paragraph; their
            // header and footer ids belong to the main part wherever the paragraph stands.
            context.pendingSection = std::make_shared<WmlSection>();
            WordSectionReader::readSectPr(context, reader, *context.pendingSection);
        }
    });
}

void WordParagraphReader::readRPr(WordReadContext& context, XmlPullReader& reader,
                                  const std::shared_ptr<WmlRunProps>& props, std::string_view part) {
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "b") {
            props->bold = onOff(WordXml::w(reader, "val"));
            // Remembers, by the address of the properties record, that the run itself turned bold
            // off, which the flag alone does not say. Italic works the same way below.
            if (!props->bold) context.boldOff.insert(props.get());
        } else if (name == "i") {
            props->italic = onOff(WordXml::w(reader, "val"));
            if (!props->italic) context.italicOff.insert(props.get());
        } else if (name == "strike") {
            props->strike = true;
        } else if (name == "color") {
            if (auto value = WordXml::w(reader, "val")) props->color = std::move(*value);
        } else if (name == "highlight") {
            props->highlight = WordXml::w(reader, "val");
        } else if (name == "sz" || name == "szCs") {
            // Both sizes go into one field, so whichever element is read last decides.
            if (auto points = context.length(WordXml::w(reader, "val"), 2, "font size", part)) {
                // The length comes back in points and is doubled again: 21 is read as 10.5 and
                // stored as 21. The range is tested first because converting a double that does
                // not fit an int is undefined.
                double halfPoints = std::round(*points * 2);
                if (halfPoints >= 0 && halfPoints <= 1.0e6) props->halfPoints = int(halfPoints);
            }
        } else if (name == "u") {
            props->underline = underlineOf(WordXml::w(reader, "val"));
        } else if (name == "vertAlign") {
            auto value = WordXml::w(reader, "val");
            props->vertAlign = value == u"superscript" ? WmlVertAlign::superscript
                               : value == u"subscript" ? WmlVertAlign::subscript
                                                       : WmlVertAlign::baseline;
        } else if (name == "rFonts") {
            // A font attribute that is missing leaves the name already in the record.
            if (auto ascii = WordXml::w(reader, "ascii")) props->asciiFont = std::move(*ascii);
            if (auto cs = WordXml::w(reader, "cs")) props->csFont = std::move(*cs);
        }
    });
}

std::vector<std::shared_ptr<WmlInline>> WordParagraphReader::readRunInlines(WordReadContext& context,
                                                                            XmlPullReader& reader,
                                                                            std::string_view part,
                                                                            WmlParagraph& paragraph) {
    std::vector<std::shared_ptr<WmlInline>> result;
    auto run = std::make_shared<WmlRun>();
    WmlParagraphProps& props = *paragraph.properties;
    // Deleted text (`w:delText`) went into the stretch of text being filled: it belongs to a
    // deletion, even inside an insertion or where no tracked change encloses it.
    bool segmentDeleted = false;
    auto markChange = [&](const WmlRun* segment) {
        // The innermost open change owns the text. The mark is copied, so turning its kind into a
        // deletion leaves the open change as it is for the runs that follow.
        if (!context.openChanges.empty()) {
            WordTrackedMark mark = context.openChanges.back();
            if (segmentDeleted) mark.kind = WmlRevisionKind::delete_;
            context.changedRuns.emplace(segment, std::move(mark));
        } else if (segmentDeleted) {
            // Serial -1 stands for deleted text outside any change element. Neighbouring runs of
            // this sort share it, so recordChanges joins them into one revision.
            context.changedRuns.emplace(segment, WordTrackedMark{WmlRevisionKind::delete_, u"Kivo Office", -1});
        }
        segmentDeleted = false;
    };
    // Text before a break or an object becomes a run of its own that shares the properties record.
    auto split = [&] {
        // Without text there is nothing to cut off, so a break at the start of a run leaves no
        // empty run before it.
        if (run->text.empty()) return;
        auto segment = std::make_shared<WmlRun>(std::move(run->text), run->properties, nullptr, context.openCommentIds);
        // The mark is keyed by the segment's address, which stays the same when its shared pointer
        // is moved into the list.
        markChange(segment.get());
        result.push_back(std::move(segment));
        // A moved-from string has no defined content, so it is cleared before more text is added.
        run->text.clear();
    };
    // Every unit of text added to the run is told to the paragraph's field tracker, which places
    // the fields' results by it.
    WordFieldTracker* fields = context.fields;
    auto add = [&](std::u16string_view text) {
        run->text += text;
        if (fields) fields->text(text, true);
    };
    WordVmlShape vml;
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "rPr") {
            readRPr(context, reader, run->properties, part);
        } else if (name == "t" || name == "delText") {
            const bool deleted = name == "delText"; // the name is gone once the text is read
            std::u16string text = WordXml::elementText(reader);
            // Once a PAGE instruction has been read, text of digits only is taken as the field's
            // stored number and left out of the run. The tracker still hears of it, with false to
            // say that it added no characters.
            if (!(props.pageNumberField && isPageResult(text))) {
                add(text);
                if (deleted && !text.empty()) segmentDeleted = true;
            } else if (fields) {
                fields->text(text, false);
            }
        } else if (name == "noBreakHyphen") {
            // A hyphen the line never breaks at: text like any other ("Figure 1-1"). A soft hyphen
            // only marks where a line may break and stays invisible.
            add(u"\u2011");
        } else if (name == "footnoteReference" || name == "endnoteReference") {
            // The id doubles as the visible number: a reference to note 3 in an otherwise empty
            // run gets the text "3".
            int id = intAttribute(reader, "id").value_or(1);
            bool endnote = name == "endnoteReference";
            // With a custom mark the reference shows the text that follows it in the run instead
            // of a number.
            auto custom = WordXml::w(reader, "customMarkFollows");
            // onOff reads an absent value as true, so the attribute's presence has to be tested
            // first.
            bool customMark = custom && onOff(custom);
            run->noteId = id;
            run->endnoteRef = endnote;
            if (run->text.empty() && !customMark) add(utf8ToUtf16(std::to_string(id)));
            // The paragraph holds one note id, so its last reference wins; each run keeps its own.
            props.noteId = id;
            props.endnoteRef = endnote;
        } else if (name == "instrText") {
            std::u16string text = WordXml::elementText(reader);
            if (isPageField(text)) props.pageNumberField = true;
            if (fields) fields->instruction(text);
            // An instruction may be spread over several elements and runs, so the pieces are
            // joined in reading order.
            props.fieldInstruction = props.fieldInstruction.value_or(u"") + text;
        } else if (name == "fldChar") {
            auto type = WordXml::w(reader, "fldCharType");
            if (type == u"begin") {
                // Begin and end are noted separately on the paragraph because a field, such as a
                // table of contents, can open in one paragraph and close in a later one.
                props.fieldBegin = true;
                if (fields) fields->begin();
            } else if (type == u"separate") {
                if (fields) fields->separate();
            } else if (type == u"end") {
                props.fieldEnd = true;
                if (fields) fields->end();
            }
        } else if (name == "tab") {
            add(u"\t");
        } else if (name == "tabs") {
            // Tab stops of a text-box paragraph inside the run are no tab characters.
            WordXml::skipElement(reader);
        } else if (name == "br") {
            // The text gathered so far has to go out first, or it would end up behind the break.
            split();
            result.push_back(std::make_shared<WmlBreak>(breakType(reader)));
            if (fields) fields->breakAdded();
        } else if (WordXml::isFallback(reader)) {
            WordXml::skipElement(reader);
        } else if (name == "object" || name == "drawing" || name == "OLEObject") {
            split();
            if (!WordDrawingIo::takeDrawing(context, reader, part))
                if (auto object = readObject(context, reader, part)) result.push_back(std::move(object));
        } else if (name == "txbxContent" && WordXml::isMain(reader)) {
            // vml has been filled by noteVml from the shape elements passed on the way here, so it
            // describes the shape around this text box. The text before the box is closed first.
            split();
            WordDrawingIo::takeVmlTextBox(context, reader, part, vml);
        } else {
            WordDrawingIo::noteVml(vml, reader);
        }
    });
    // A note reference is kept even without text, since its id must survive; any other empty run
    // is dropped. Comment ids are added here because ranges open and close between runs, not
    // inside one.
    if (!run->text.empty() || run->noteId) {
        run->commentIds.insert(run->commentIds.end(), context.openCommentIds.begin(), context.openCommentIds.end());
        markChange(run.get());
        result.push_back(std::move(run));
    }
    return result;
}

std::vector<std::shared_ptr<WmlInline>> WordParagraphReader::readHyperlinkInlines(WordReadContext& context,
                                                                                  XmlPullReader& reader,
                                                                                  std::string_view part,
                                                                                  WmlParagraph& paragraph) {
    std::vector<std::shared_ptr<WmlInline>> result;
    WordNestingGuard guard(context);
    // Links can nest through this method, so the depth is bounded; past the limit the link yields
    // no inlines.
    if (guard.tooDeep(reader, part)) return result;
    // May be null when the link has no usable target. The runs inside are then still read, as
    // plain text.
    auto link = hyperlinkFrom(context, reader, part);
    // Changes tracked inside the link mark the runs read within them, as they do outside links.
    std::function<void()> onStart = [&] {
        std::string_view name = reader.localName();
        if (isTrackedChange(reader)) {
            WordNestingGuard inner(context);
            if (inner.tooDeep(reader, part)) return;
            // Pushed only after the depth check and popped right after the scan, so the stack is
            // balanced for whatever follows the change.
            context.openChanges.push_back(openChange(context, reader));
            wordScan(reader, onStart);
            context.openChanges.pop_back();
        } else if (name == "r") {
            for (auto& item : readRunInlines(context, reader, part, paragraph)) {
                if (auto run = wmlAs<WmlRun>(item)) {
                    // Every run read directly in this link, or in a change inside it, shares one
                    // link object.
                    run->hyperlink = link;
                    // Only a run in plain black gets the link look; any other colour stays.
                    // Segments split from one run share their properties record, so the first
                    // recolours it and the rest need nothing more.
                    if (link && run->properties->color == u"000000") {
                        run->properties->color = u"0563C1";
                        run->properties->underline = WmlUnderline::single;
                    }
                }
                result.push_back(std::move(item));
            }
        } else if (name == "hyperlink") {
            // Runs of a nested link come back already tied to it and are passed on without being
            // given the outer one.
            for (auto& item : readHyperlinkInlines(context, reader, part, paragraph)) result.push_back(std::move(item));
        }
    };
    wordScan(reader, onStart);
    return result;
}

std::shared_ptr<WmlHyperlink> WordParagraphReader::hyperlinkFrom(WordReadContext& context, const XmlPullReader& reader,
                                                                 std::string_view part) {
    // A non-empty anchor decides the link by itself, and the relationship id is then not looked
    // up.
    if (auto anchor = WordXml::w(reader, "anchor"); anchor && !anchor->empty()) {
        auto link = std::make_shared<WmlHyperlink>();
        link->anchor = std::move(*anchor);
        return link;
    }
    auto id = WordXml::r(reader, "id");
    if (!id || id->empty()) return nullptr;
    // Relationship ids are unique only within their part, so the lookup has to use the part that
    // holds this paragraph. An unknown id or an empty target gives no link.
    const PackageRelationship* rel = context.package.relationshipsFor(part).byId(utf16ToUtf8(*id));
    if (!rel || rel->target.empty()) return nullptr;
    return WmlHyperlink::fromTarget(utf8ToUtf16(rel->target));
}

WordTrackedMark WordParagraphReader::openChange(WordReadContext& context, const XmlPullReader& reader) {
    std::string_view name = reader.localName();
    WmlRevisionKind kind = name == "del" || name == "moveFrom" ? WmlRevisionKind::delete_ : WmlRevisionKind::insert;
    // Each change element gets a fresh serial, so two adjacent insertions by one author stay two
    // revisions. The default author stands in only when the attribute is absent; an empty name
    // stays empty.
    return {kind, WordXml::w(reader, "author").value_or(u"Kivo Office"), ++context.changeSerial};
}

void WordParagraphReader::readTracked(WordReadContext& context, XmlPullReader& reader, std::string_view part,
                                      const std::shared_ptr<WmlParagraph>& paragraph) {
    WordNestingGuard guard(context);
    // Leaving before the push keeps openChanges balanced when the nesting is too deep.
    if (guard.tooDeep(reader, part)) return;
    // The runs read inside are marked with this change (or a change nested in it) and recorded
    // when the paragraph is complete, so a deletion inside an insertion stays a deletion.
    context.openChanges.push_back(openChange(context, reader));
    wordScan(reader, [&] {
        if (isTrackedChange(reader)) {
            // A nested change pushes its own mark on top, and markChange takes the top one: in an
            // insertion that holds a deletion, runs inside the deletion are marked with the
            // deletion.
            readTracked(context, reader, part, paragraph);
        } else if (reader.localName() == "r") {
            for (auto& item : readRunInlines(context, reader, part, *paragraph))
                paragraph->inlines.push_back(std::move(item));
        }
    });
    // Runs after this element must see the enclosing change again, or none.
    context.openChanges.pop_back();
}

std::shared_ptr<WmlObject> WordParagraphReader::readObject(WordReadContext& context, XmlPullReader& reader,
                                                           std::string_view part) {
    // The id may stand on the element itself or on one inside it; the first found in document
    // order is kept.
    std::optional<std::u16string> id = WordXml::relationshipId(reader);
    WordVmlShape vml;
    wordScan(reader, [&] {
        if (!id) id = WordXml::relationshipId(reader);
        // Text boxes inside the object are taken on the way, even if the object itself turns out
        // to have no id.
        if (!WordDrawingIo::takeVmlTextBox(context, reader, part, vml)) WordDrawingIo::noteVml(vml, reader);
    });
    if (!id) return nullptr;
    std::optional<IsolatedEmbeddedPackage> embedded;
    const RelationshipCollection& rels = context.package.relationshipsFor(part);
    const PackageRelationship* rel = rels.byId(utf16ToUtf8(*id));
    // Only an internal target names a part of this package. For an external one, or an unknown id,
    // the object is still made, without a package.
    PackagePart* target = rel && rel->targetMode == RelationshipTargetMode::internal
                              ? context.package.getPart(rels.resolve(*rel))
                              : nullptr;
    if (target) {
        ByteView bytes = target->bytes();
        // A failed unpack does not end the reading of the document. An embedded part that is not a
        // workbook simply stays without its package.
        try {
            embedded = EmbeddedPart::unpack(std::span<const uint8_t>(bytes.data(), bytes.size()));
        } catch (const std::exception&) {
            const std::string& name = target->name();
            // Either sign is enough. The length is tested first because a shorter name would wrap
            // the start position and make compare throw.
            bool workbook = target->contentType().find("sheet") != std::string::npos ||
                            (name.size() >= 5 && name.compare(name.size() - 5, 5, ".xlsx") == 0);
            if (workbook) {
                // A workbook part that does not open is a damaged attachment, not a damaged
                // document: the object stays, without its package.
                try {
                    // Opened only to see whether it throws; the result is dropped. If it opens,
                    // the object gets an empty package record, which differs from having none.
                    OpcPackage::open(MemoryByteSource(ByteBuffer(bytes.data(), bytes.data() + bytes.size())));
                    embedded = IsolatedEmbeddedPackage{};
                } catch (const std::exception& e) {
                    // The problem is reported under the embedded part's own name, not under that
                    // of the part being read.
                    context.issue(OfficeIssueCode::invalidAttribute,
                                  std::string("embedded workbook does not open: ") + e.what(), name);
                }
            }
        }
    }
    return std::make_shared<WmlObject>(*id, embedded);
}

} // namespace kivo
