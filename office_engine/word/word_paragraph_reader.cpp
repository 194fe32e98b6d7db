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

namespace kivo {

namespace {

size_t textLength(const WmlParagraph& paragraph) {
    size_t length = 0;
    for (const auto& item : paragraph.inlines)
        if (auto run = wmlAs<WmlRun>(item)) length += run->text.size();
    return length;
}

WmlBreakType breakType(const XmlPullReader& reader) {
    auto type = WordXml::w(reader, "type");
    if (type == u"page") return WmlBreakType::page;
    if (type == u"column") return WmlBreakType::column;
    return WmlBreakType::textWrapping;
}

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
        stop.position = context.length(WordXml::w(reader, "pos"), 20, "tab position", part).value_or(0);
        auto align = WordXml::w(reader, "val");
        if (align == u"center") stop.alignment = WmlTabAlignment::center;
        else if (align == u"right") stop.alignment = WmlTabAlignment::right;
        else if (align == u"decimal") stop.alignment = WmlTabAlignment::decimal;
        auto leader = WordXml::w(reader, "leader");
        if (leader == u"dot") stop.leader = WmlTabLeader::dot;
        else if (leader == u"hyphen") stop.leader = WmlTabLeader::hyphen;
        else if (leader == u"underscore") stop.leader = WmlTabLeader::underscore;
        props.tabs.push_back(stop);
    });
}

void readParagraphBorders(XmlPullReader& reader, WmlParagraphProps& props) {
    wordScan(reader, [&] {
        auto color = WordXml::w(reader, "color");
        if (color && !color->empty()) props.borderColor = std::move(color);
    });
}

void readNumPr(XmlPullReader& reader, WmlParagraphProps& props) {
    wordScan(reader, [&] {
        auto value = WordXml::w(reader, "val");
        if (!value) return;
        auto number = WordXml::parseInteger(*value);
        bool fits = number && *number >= INT32_MIN && *number <= INT32_MAX;
        if (reader.localName() == "ilvl") props.ilvl = fits ? int(*number) : 0;
        else if (reader.localName() == "numId") props.numId = fits ? std::optional<int>(int(*number)) : std::nullopt;
    });
}

std::optional<int> intAttribute(const XmlPullReader& reader, std::string_view local) {
    auto value = WordXml::w(reader, local);
    if (!value) return std::nullopt;
    auto number = WordXml::parseInteger(*value);
    if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
    return int(*number);
}

} // namespace

bool WordParagraphReader::onOff(const std::optional<std::u16string>& value) {
    if (!value || value->empty()) return true;
    return !(*value == u"0" || equalsIgnoringAsciiCase(*value, "false") || equalsIgnoringAsciiCase(*value, "off"));
}

WmlJustification WordParagraphReader::jc(const std::optional<std::u16string>& value) {
    if (value == u"center") return WmlJustification::center;
    if (value == u"right") return WmlJustification::right;
    if (value == u"both" || value == u"justify") return WmlJustification::justify;
    if (value == u"distribute") return WmlJustification::distributed;
    return WmlJustification::left;
}

bool WordParagraphReader::isPageField(std::u16string_view instruction) {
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
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "pPr") {
            readPPr(context, reader, props, part);
        } else if (name == "r") {
            append(readRunInlines(context, reader, part, *paragraph));
        } else if (name == "ins" || name == "del") {
            readTracked(context, reader, part, paragraph);
        } else if (name == "hyperlink") {
            append(readHyperlinkInlines(context, reader, part, *paragraph));
        } else if (name == "commentRangeStart") {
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
            if (!props.bookmarkName) props.bookmarkName = WordXml::w(reader, "name");
        } else if (name == "br") {
            WmlBreakType type = breakType(reader);
            if (type == WmlBreakType::column) props.columnBreakBefore = true;
            paragraph->inlines.push_back(std::make_shared<WmlBreak>(type));
        } else if (WordXml::isFallback(reader)) {
            WordXml::skipElement(reader);
        } else if (name == "object" || name == "drawing") {
            if (!WordDrawingIo::takeDrawing(context, reader, part))
                if (auto object = readObject(context, reader, part)) paragraph->inlines.push_back(std::move(object));
        } else if (name == "oMath" || name == "oMathPara") {
            context.pendingEquations.push_back(readEquation(reader));
        }
    });
    return paragraph;
}

std::shared_ptr<WmlEquation> WordParagraphReader::readEquation(XmlPullReader& reader) {
    if (reader.localName() == "oMathPara")
        return std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlIo::_readMathPara(reader)));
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
            if (auto before = context.length(WordXml::w(reader, "before"), 20, "space before", part)) {
                props.spacingBefore = *before;
                props.explicitSpacingBefore = true;
            }
            if (auto after = context.length(WordXml::w(reader, "after"), 20, "space after", part)) {
                props.spacingAfter = *after;
                props.explicitSpacingAfter = true;
            }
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
            auto twips = [&](std::string_view local, std::string_view fallback) {
                auto value = WordXml::w(reader, local);
                if (!value && !fallback.empty()) value = WordXml::w(reader, fallback);
                return context.length(value, 20, "indent", part).value_or(0);
            };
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
            if (lines && WordXml::w(reader, "dropCap")) {
                auto number = WordXml::parseInteger(*lines);
                props.dropCapLines = number && *number >= INT32_MIN && *number <= INT32_MAX ? int(*number) : 3;
            }
        } else if (name == "tabs") {
            readTabs(context, reader, props, part);
        } else if (name == "pStyle") {
            props.styleId = WordXml::w(reader, "val");
            if (!props.headingLevel) props.headingLevel = WordToc::headingLevelFromStyle(props.styleId);
        } else if (name == "outlineLvl") {
            auto level = intAttribute(reader, "val");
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
            if (auto points = context.length(WordXml::w(reader, "val"), 2, "font size", part)) {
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
    // Text before a break or an object becomes a run of its own that shares the properties record.
    auto split = [&] {
        if (run->text.empty()) return;
        result.push_back(std::make_shared<WmlRun>(std::move(run->text), run->properties, nullptr,
                                                  context.openCommentIds));
        run->text.clear();
    };
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "rPr") {
            readRPr(context, reader, run->properties, part);
        } else if (name == "t" || name == "delText") {
            std::u16string text = WordXml::elementText(reader);
            if (!(props.pageNumberField && isPageResult(text))) run->text += text;
        } else if (name == "footnoteReference" || name == "endnoteReference") {
            int id = intAttribute(reader, "id").value_or(1);
            bool endnote = name == "endnoteReference";
            run->noteId = id;
            run->endnoteRef = endnote;
            if (run->text.empty()) run->text = utf8ToUtf16(std::to_string(id));
            props.noteId = id;
            props.endnoteRef = endnote;
        } else if (name == "instrText") {
            std::u16string text = WordXml::elementText(reader);
            if (isPageField(text)) props.pageNumberField = true;
            props.fieldInstruction = props.fieldInstruction.value_or(u"") + text;
        } else if (name == "fldChar") {
            auto type = WordXml::w(reader, "fldCharType");
            if (type == u"begin") props.fieldBegin = true;
            else if (type == u"end") props.fieldEnd = true;
        } else if (name == "tab") {
            run->text += u'\t';
        } else if (name == "tabs") {
            // Tab stops of a text-box paragraph inside the run are no tab characters.
            WordXml::skipElement(reader);
        } else if (name == "br") {
            split();
            result.push_back(std::make_shared<WmlBreak>(breakType(reader)));
        } else if (WordXml::isFallback(reader)) {
            WordXml::skipElement(reader);
        } else if (name == "object" || name == "drawing" || name == "OLEObject") {
            split();
            if (!WordDrawingIo::takeDrawing(context, reader, part))
                if (auto object = readObject(context, reader, part)) result.push_back(std::move(object));
        }
    });
    if (!run->text.empty() || run->noteId) {
        run->commentIds.insert(run->commentIds.end(), context.openCommentIds.begin(), context.openCommentIds.end());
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
    if (guard.tooDeep(reader, part)) return result;
    auto link = hyperlinkFrom(context, reader, part);
    wordScan(reader, [&] {
        std::string_view name = reader.localName();
        if (name == "r") {
            for (auto& item : readRunInlines(context, reader, part, paragraph)) {
                if (auto run = wmlAs<WmlRun>(item)) {
                    run->hyperlink = link;
                    if (link && run->properties->color == u"000000") {
                        run->properties->color = u"0563C1";
                        run->properties->underline = WmlUnderline::single;
                    }
                }
                result.push_back(std::move(item));
            }
        } else if (name == "hyperlink") {
            for (auto& item : readHyperlinkInlines(context, reader, part, paragraph)) result.push_back(std::move(item));
        }
    });
    return result;
}

std::shared_ptr<WmlHyperlink> WordParagraphReader::hyperlinkFrom(WordReadContext& context,
                                                                 const XmlPullReader& reader, std::string_view part) {
    if (auto anchor = WordXml::w(reader, "anchor"); anchor && !anchor->empty()) {
        auto link = std::make_shared<WmlHyperlink>();
        link->anchor = std::move(*anchor);
        return link;
    }
    auto id = WordXml::r(reader, "id");
    if (!id || id->empty()) return nullptr;
    const PackageRelationship* rel = context.package.relationshipsFor(part).byId(utf16ToUtf8(*id));
    if (!rel || rel->target.empty()) return nullptr;
    return WmlHyperlink::fromTarget(utf8ToUtf16(rel->target));
}

void WordParagraphReader::readTracked(WordReadContext& context, XmlPullReader& reader, std::string_view part,
                                      const std::shared_ptr<WmlParagraph>& paragraph) {
    WmlRevisionKind kind = reader.localName() == "del" ? WmlRevisionKind::delete_ : WmlRevisionKind::insert;
    std::u16string author = WordXml::w(reader, "author").value_or(u"Kivo Office");
    size_t start = textLength(*paragraph);
    wordScan(reader, [&] {
        if (reader.localName() != "r") return;
        for (auto& item : readRunInlines(context, reader, part, *paragraph)) paragraph->inlines.push_back(std::move(item));
    });
    std::u16string added = paragraph->text().substr(start);
    if (added.empty()) return;
    WordPendingRevision revision;
    revision.paragraph = paragraph;
    revision.kind = kind;
    revision.start = int(start);
    revision.end = int(start + added.size());
    revision.text = std::move(added);
    revision.author = std::move(author);
    context.revisions.push_back(std::move(revision));
    context.document->trackRevisions = true;
}

std::shared_ptr<WmlObject> WordParagraphReader::readObject(WordReadContext& context, XmlPullReader& reader,
                                                           std::string_view part) {
    std::optional<std::u16string> id = WordXml::relationshipId(reader);
    wordScan(reader, [&] {
        if (!id) id = WordXml::relationshipId(reader);
    });
    if (!id) return nullptr;
    std::optional<IsolatedEmbeddedPackage> embedded;
    const RelationshipCollection& rels = context.package.relationshipsFor(part);
    const PackageRelationship* rel = rels.byId(utf16ToUtf8(*id));
    PackagePart* target = rel && rel->targetMode == RelationshipTargetMode::internal
                              ? context.package.getPart(rels.resolve(*rel))
                              : nullptr;
    if (target) {
        ByteView bytes = target->bytes();
        try {
            embedded = EmbeddedPart::unpack(std::span<const uint8_t>(bytes.data(), bytes.size()));
        } catch (const std::exception&) {
            const std::string& name = target->name();
            bool workbook = target->contentType().find("sheet") != std::string::npos ||
                            (name.size() >= 5 && name.compare(name.size() - 5, 5, ".xlsx") == 0);
            if (workbook) {
                // A workbook part that does not open is a damaged attachment, not a damaged
                // document: the object stays, without its package.
                try {
                    OpcPackage::open(MemoryByteSource(ByteBuffer(bytes.data(), bytes.data() + bytes.size())));
                    embedded = IsolatedEmbeddedPackage{};
                } catch (const std::exception& e) {
                    context.issue(OfficeIssueCode::invalidAttribute,
                                  std::string("embedded workbook does not open: ") + e.what(), name);
                }
            }
        }
    }
    return std::make_shared<WmlObject>(*id, embedded);
}

} // namespace kivo
