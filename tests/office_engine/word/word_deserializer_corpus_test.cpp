// The Word reader over every word-processing package of the shared corpus. Each package must read
// (an encrypted one must ask for its password), and each body and table-cell paragraph must hold
// the text that libxml2 finds in the `w:t` and `w:delText` of that paragraph in the main part,
// tabs as tab characters.
//
// Differences by design: a paragraph naming the PAGE field drops the stored page digits (the
// layout draws the current page there), and a note reference shows the note's id.

#include "office_engine/base/utf8_text.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/word_deserializer.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/word/word_styles.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/python_tool.h"

#include <libxml/xmlreader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kivo {
namespace {

bool isMainNs(std::string_view uri) {
    return uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

std::string xmlString(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// The texts of the body and table-cell paragraphs that stand outside other paragraphs, in
// document order: `w:t`, `w:delText`, run-level `w:tab` and `w:noBreakHyphen` (U+2011), leaving out
// drawings and old-style VML pictures and objects (their text boxes are frames of their own) and
// markup-compatibility fallbacks.
std::vector<std::string> expectedParagraphs(const ByteView& bytes) {
    std::vector<std::string> out;
    xmlTextReaderPtr r = xmlReaderForMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr,
                                            nullptr, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING);
    if (!r) return out;
    struct Open {
        std::string local;
        bool main;
    };
    std::vector<Open> stack;
    int paragraphs = 0, hidden = 0;
    std::string text;
    auto hides = [](const Open& element) {
        return (element.main && (element.local == "drawing" || element.local == "pict" || element.local == "object")) ||
               element.local == "Fallback";
    };
    auto closeElement = [&] {
        Open top = stack.back();
        stack.pop_back();
        if (hides(top)) --hidden;
        if (top.main && top.local == "p" && --paragraphs == 0) out.push_back(std::move(text));
    };
    while (xmlTextReaderRead(r) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            Open open{xmlString(xmlTextReaderConstLocalName(r)),
                      isMainNs(xmlString(xmlTextReaderConstNamespaceUri(r)))};
            bool empty = xmlTextReaderIsEmptyElement(r);
            std::string parent = stack.empty() ? "" : stack.back().local;
            stack.push_back(open);
            if (hides(open)) ++hidden;
            if (open.main && open.local == "p" && paragraphs++ == 0) text.clear();
            if (open.main && open.local == "tab" && parent == "r" && paragraphs > 0 && hidden == 0) text += '\t';
            if (open.main && open.local == "noBreakHyphen" && paragraphs > 0 && hidden == 0) text += "\u2011";
            if (empty) closeElement();
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (!stack.empty()) closeElement();
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                   type == XML_READER_TYPE_CDATA) {
            if (stack.empty() || paragraphs == 0 || hidden > 0) continue;
            const Open& top = stack.back();
            if (top.main && (top.local == "t" || top.local == "delText")) text += xmlString(xmlTextReaderConstValue(r));
        }
    }
    xmlFreeTextReader(r);
    return out;
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Body and cell paragraphs by text; the flag tells a field or note paragraph. Contents entries,
// cut to their text, are listed apart.
void collectParagraphs(const WmlBlockList& blocks, std::multimap<std::string, bool>& out,
                       std::vector<std::string>& tocEntries) {
    auto add = [&](const WmlParagraph& paragraph) {
        std::string text = utf16ToUtf8(paragraph.text());
        bool designed = paragraph.properties->pageNumberField || paragraph.properties->noteId;
        if (!blank(text) || designed) out.emplace(text, designed);
    };
    for (const auto& block : blocks) {
        if (auto paragraph = wmlAs<WmlParagraph>(block)) {
            add(*paragraph);
        } else if (auto table = wmlAs<WmlTable>(block)) {
            for (const auto& row : table->rows)
                for (const auto& cell : row->cells) collectParagraphs(cell->blocks, out, tocEntries);
        } else if (auto toc = wmlAs<WmlToc>(block)) {
            add(*toc->titleParagraph);
            for (const auto& entry : toc->entries) tocEntries.push_back(utf16ToUtf8(entry.text));
        }
    }
}

// The contents entry whose text the paragraph holds once tabs read as spaces.
bool takeTocEntry(std::string expected, std::vector<std::string>& entries) {
    for (auto& c : expected)
        if (c == '\t') c = ' ';
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (!it->empty() && expected.find(*it) != std::string::npos) {
            entries.erase(it);
            return true;
        }
    return false;
}

// The replies and resolved flags that the comment extensions of a package state.
struct ExtensionCounts {
    size_t replies = 0;
    size_t resolved = 0;
};

ExtensionCounts extensionCounts(OpcPackage& package, const std::string& mainName) {
    ExtensionCounts counts;
    const RelationshipCollection& rels = package.relationshipsFor(mainName);
    for (const auto& rel : rels.relationships) {
        if (!rel.type.ends_with("/relationships/commentsExtended")) continue;
        PackagePart* part = package.getPart(rels.resolve(rel));
        if (!part) break;
        ByteView bytes = part->bytes();
        xmlTextReaderPtr r = xmlReaderForMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr,
                                                nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
        while (r && xmlTextReaderRead(r) == 1) {
            if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT ||
                xmlString(xmlTextReaderConstLocalName(r)) != "commentEx")
                continue;
            std::string parent, done;
            while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                std::string local = xmlString(xmlTextReaderConstLocalName(r));
                if (local == "paraIdParent")
                    parent = xmlString(xmlTextReaderConstValue(r));
                else if (local == "done")
                    done = xmlString(xmlTextReaderConstValue(r));
            }
            if (!parent.empty()) ++counts.replies;
            if (done == "1" || done == "true") ++counts.resolved;
        }
        if (r) xmlFreeTextReader(r);
        break;
    }
    return counts;
}

bool differsOnlyInDigits(std::string a, std::string b) {
    auto strip = [](std::string& s) {
        std::string kept;
        for (char c : s)
            if (!(c >= '0' && c <= '9') && c != ' ') kept += c;
        s = kept;
    };
    strip(a);
    strip(b);
    return a == b;
}

TEST(WordDeserializerCorpus, EveryPackageReadsWithItsParagraphTexts) {
    size_t packages = 0, encrypted = 0, expectedTotal = 0, matched = 0, byDesign = 0, tocEntryCount = 0,
           withContents = 0, withExtensions = 0, statedReplies = 0, statedResolved = 0, foundReplies = 0,
           foundResolved = 0;
    std::vector<std::string> failures, mismatches;
    for (const auto& path : testing::corpusPackages()) {
        std::string ext = path.extension().string();
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
        ++packages;
        auto bytes = std::make_shared<ByteBuffer>(testing::readFile(path));
        std::shared_ptr<WmlDocument> document;
        std::unique_ptr<OpcPackage> package;
        try {
            package = OfficeRepair::open(bytes);
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            document = reader.read(*package);
        } catch (const OfficePasswordException&) {
            ++encrypted;
            continue;
        } catch (const EngineException& e) {
            failures.push_back(path.filename().string() + ": " + e.toString());
            continue;
        }
        ASSERT_FALSE(document->sections.empty()) << path;

        std::string mainName = "/word/document.xml";
        for (const auto& rel : package->rootRelationships().relationships)
            if (rel.type.ends_with("/relationships/officeDocument")) {
                mainName = package->rootRelationships().resolve(rel);
                break;
            }
        PackagePart* main = package->getPart(mainName);
        if (!main) continue;
        ExtensionCounts stated = extensionCounts(*package, main->name());
        if (stated.replies + stated.resolved > 0) {
            ++withExtensions;
            statedReplies += stated.replies;
            statedResolved += stated.resolved;
            for (const auto& comment : document->comments) {
                foundReplies += comment->parentId.has_value();
                foundResolved += comment->resolved;
            }
        }
        std::multimap<std::string, bool> ours;
        std::vector<std::string> tocEntries;
        for (const auto& section : document->sections) collectParagraphs(section->blocks, ours, tocEntries);
        if (!tocEntries.empty()) ++withContents;
        for (const std::string& expected : expectedParagraphs(main->bytes())) {
            if (blank(expected)) continue;
            ++expectedTotal;
            if (auto found = ours.find(expected); found != ours.end()) {
                ++matched;
                ours.erase(found);
                continue;
            }
            // A field or note paragraph whose digits differ: look for it among ours.
            bool designed = false;
            for (auto it = ours.begin(); it != ours.end(); ++it)
                if (it->second && differsOnlyInDigits(it->first, expected)) {
                    designed = true;
                    ours.erase(it);
                    break;
                }
            if (!designed && takeTocEntry(expected, tocEntries)) {
                ++tocEntryCount;
                continue;
            }
            if (designed)
                ++byDesign;
            else if (mismatches.size() < 20)
                mismatches.push_back(path.filename().string() + ": \"" + expected.substr(0, 80) + "\"");
        }
    }
    if (packages == 0) GTEST_SKIP() << "no corpus";
    std::printf(
        "word packages %zu, encrypted %zu; body and cell paragraphs %zu: %zu equal, %zu differ by design "
        "(PAGE digits, note ids), %zu are contents entries cut to their text (in %zu packages), %zu differ otherwise\n",
        packages, encrypted, expectedTotal, matched, byDesign, tocEntryCount, withContents,
        expectedTotal - matched - byDesign - tocEntryCount);
    std::printf("comment extensions in %zu packages: replies %zu of %zu, resolved flags %zu of %zu\n", withExtensions,
                foundReplies, statedReplies, foundResolved, statedResolved);
    for (const auto& m : mismatches) std::printf("  differs: %s\n", m.c_str());
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
    EXPECT_EQ(matched + byDesign + tocEntryCount, expectedTotal);
    EXPECT_EQ(foundReplies, statedReplies);
    EXPECT_EQ(foundResolved, statedResolved);
}

// The accepted view of every body paragraph against an independent reading of the file.
//
// Python's own zip and SAX readers (docx_text.py) read each main document part as a reader must
// show it with every tracked change accepted: deleted and moved-away text out, inserted and
// moved-in text in, text boxes as paragraphs of their own after the paragraph anchoring them,
// table cells in document order. The engine's side is each paragraph of the document walk with
// the stretches its deletions record taken out. Blank paragraphs on either side are left out
// (a paragraph that only anchors a drawing gives way to it).

struct ReferenceTexts {
    std::map<std::string, std::vector<std::string>> paragraphs; // by package path
    std::map<std::string, std::string> unread;                  // package path -> why
};

std::string unescapeLine(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

ReferenceTexts referenceTexts(const std::vector<std::filesystem::path>& packages) {
    ReferenceTexts ref;
    const std::string python = testing::pythonWith({"xml.sax", "zipfile"});
    if (python.empty()) return ref;
    testing::TempFolder folder("docx_text");
    const auto list = folder / "packages.txt";
    {
        std::ofstream out(list);
        for (const auto& path : packages) out << path.string() << "\n";
    }
    const std::string script = testing::sourcePath("tests/office_engine/word/docx_text.py").string();
    auto result = testing::runCommand(testing::shellQuote(python) + " " + testing::shellQuote(script) + " < " +
                                      testing::shellQuote(list.string()));
    std::istringstream lines(result.output);
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 2 || line[1] != '\t') continue;
        std::string rest = line.substr(2);
        if (line[0] == 'F') {
            current = &ref.paragraphs[rest];
        } else if (line[0] == 'P' && current) {
            current->push_back(unescapeLine(rest));
        } else if (line[0] == 'X') {
            size_t tab = rest.find('\t');
            ref.unread[rest.substr(0, tab)] = tab == std::string::npos ? "" : rest.substr(tab + 1);
            current = nullptr;
        }
    }
    return ref;
}

struct OurParagraph {
    std::string text; // accepted view
    std::shared_ptr<WmlParagraph> paragraph;
};

std::vector<OurParagraph> acceptedParagraphs(const WmlDocument& document) {
    std::map<int, std::vector<std::pair<int, int>>> cuts;
    for (const auto& revision : document.revisions)
        if (revision.kind == WmlRevisionKind::delete_)
            cuts[revision.paragraphIndex].emplace_back(revision.start, revision.end);
    std::vector<OurParagraph> out;
    int index = 0;
    for (const auto& paragraph : document.paragraphs()) {
        std::u16string text = paragraph->text();
        if (auto found = cuts.find(index); found != cuts.end()) {
            auto& ranges = found->second;
            std::sort(ranges.rbegin(), ranges.rend());
            for (auto [start, end] : ranges)
                if (start >= 0 && end <= int(text.size()) && start < end)
                    text.erase(size_t(start), size_t(end - start));
        }
        ++index;
        std::string utf8 = utf16ToUtf8(text);
        // A paragraph holding only a page number is blank here but not in the file.
        if (!blank(utf8) || paragraph->properties->pageNumberField) out.push_back({std::move(utf8), paragraph});
    }
    return out;
}

std::string withoutDigitsAndSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != ' ' && c != '\t') out += c;
    return out;
}

// How one of our paragraphs stands to one of the file's: "equal", different in a way the reader
// means (the cause), or different (none).
std::optional<std::string> comparison(const std::string& expected, const OurParagraph& ours) {
    if (expected == ours.text) return std::string("equal");
    const WmlParagraphProps& props = *ours.paragraph->properties;
    if (ours.paragraph->place.container == WmlContainerKind::contents) {
        // Contents entries keep their heading text: tabs read as spaces, the page number cut.
        std::string spaced = expected;
        std::replace(spaced.begin(), spaced.end(), '\t', ' ');
        if (!ours.text.empty() && spaced.find(ours.text) != std::string::npos)
            return std::string("by design: a contents entry is cut to its heading text");
    }
    if (props.pageNumberField && withoutDigitsAndSpaces(expected) == withoutDigitsAndSpaces(ours.text))
        return std::string("by design: the stored page number gives way to the current page");
    if (props.noteId && withoutDigitsAndSpaces(expected) == withoutDigitsAndSpaces(ours.text))
        return std::string("by design: a note reference shows the note's id");
    return std::nullopt;
}

TEST(WordDeserializerCorpus, AcceptedParagraphTextsEqualAnIndependentReading) {
    std::vector<std::filesystem::path> packages;
    for (const auto& path : testing::corpusPackages()) {
        std::string ext = path.extension().string();
        for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".docx" || ext == ".docm" || ext == ".dotx" || ext == ".dotm") packages.push_back(path);
    }
    if (packages.empty()) GTEST_SKIP() << "no corpus";
    ReferenceTexts ref = referenceTexts(packages);
    if (ref.paragraphs.empty()) GTEST_SKIP() << "no Python to read the packages independently";

    size_t compared = 0, equal = 0, documents = 0;
    std::map<std::string, size_t> causes;
    std::vector<std::string> samples;
    auto note = [&](const std::string& cause, const std::string& sample) {
        ++causes[cause];
        if (samples.size() < 25 && !sample.empty()) samples.push_back(sample);
    };
    for (const auto& path : packages) {
        auto found = ref.paragraphs.find(path.string());
        if (found == ref.paragraphs.end()) continue; // damaged or encrypted: the other test covers them
        std::shared_ptr<WmlDocument> document;
        try {
            auto package = OfficeRepair::open(std::make_shared<ByteBuffer>(testing::readFile(path)));
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            document = reader.read(*package);
        } catch (const EngineException&) {
            continue;
        }
        ++documents;
        std::vector<std::string> expected;
        for (const auto& text : found->second)
            if (!blank(text)) expected.push_back(text);
        std::vector<OurParagraph> ours = acceptedParagraphs(*document);
        compared += expected.size();
        const std::string name = path.filename().string();
        // Walk both in order; a paragraph found a little further on the other side means the
        // ones skipped over stand on one side only.
        constexpr size_t kLookahead = 40;
        size_t i = 0, j = 0;
        while (i < expected.size() && j < ours.size()) {
            if (auto result = comparison(expected[i], ours[j])) {
                if (*result == "equal")
                    ++equal;
                else
                    note(*result, "");
                ++i, ++j;
                continue;
            }
            size_t skipExpected = 0, skipOurs = 0;
            for (size_t k = 1; k <= kLookahead && i + k < expected.size() && !skipExpected; ++k)
                if (comparison(expected[i + k], ours[j])) skipExpected = k;
            for (size_t k = 1; k <= kLookahead && j + k < ours.size() && !skipOurs; ++k)
                if (comparison(expected[i], ours[j + k])) skipOurs = k;
            // On a tie the paragraph of ours goes: the reader adds paragraphs of its own (a contents
            // block's title), never leaves out one of the file's on purpose.
            if (skipExpected && (!skipOurs || skipExpected < skipOurs)) {
                for (size_t k = 0; k < skipExpected; ++k)
                    note("only in the file", name + ": \"" + expected[i + k].substr(0, 70) + "\"");
                i += skipExpected;
            } else if (skipOurs) {
                // Paragraphs of ours that the file has not (a contents block's own title): not
                // counted against the file's.
                j += skipOurs;
            } else {
                note("differs", name + ": file \"" + expected[i].substr(0, 60) + "\" / ours \"" +
                                    ours[j].text.substr(0, 60) + "\"");
                ++i, ++j;
            }
        }
        for (; i < expected.size(); ++i) note("only in the file", name + ": \"" + expected[i].substr(0, 70) + "\"");
    }
    ASSERT_GT(documents, 0u);
    size_t byDesign = 0;
    for (const auto& [cause, count] : causes)
        if (cause.rfind("by design", 0) == 0) byDesign += count;
    const double share = compared ? double(equal) / double(compared) : 1.0;
    const double shareOfUnchanged = compared > byDesign ? double(equal) / double(compared - byDesign) : 1.0;
    std::printf(
        "accepted-view paragraphs of %zu packages: %zu of %zu equal the file's own text (%.3f%%); of the %zu "
        "whose text the reader does not change by design, %.3f%% are equal\n",
        documents, equal, compared, 100.0 * share, compared - byDesign, 100.0 * shareOfUnchanged);
    for (const auto& [cause, count] : causes) std::printf("  %zu: %s\n", count, cause.c_str());
    for (const auto& sample : samples) std::printf("    %s\n", sample.c_str());
    EXPECT_GE(shareOfUnchanged, 0.999);
}

} // namespace
} // namespace kivo
