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

#include <libxml/xmlreader.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kivo {
namespace {

bool isMainNs(std::string_view uri) {
    return uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

std::string str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// The texts of the body and table-cell paragraphs that stand outside other paragraphs, in
// document order: `w:t`, `w:delText` and run-level `w:tab`, leaving out drawings (their text boxes
// are frames of their own) and markup-compatibility fallbacks. The text of a VML text box, tables
// in it included, belongs to the paragraph whose run holds it.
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
    auto closeElement = [&] {
        Open top = stack.back();
        stack.pop_back();
        if ((top.main && top.local == "drawing") || top.local == "Fallback") --hidden;
        if (top.main && top.local == "p" && --paragraphs == 0) out.push_back(std::move(text));
    };
    while (xmlTextReaderRead(r) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            Open open{str(xmlTextReaderConstLocalName(r)), isMainNs(str(xmlTextReaderConstNamespaceUri(r)))};
            bool empty = xmlTextReaderIsEmptyElement(r);
            std::string parent = stack.empty() ? "" : stack.back().local;
            stack.push_back(open);
            if ((open.main && open.local == "drawing") || open.local == "Fallback") ++hidden;
            if (open.main && open.local == "p" && paragraphs++ == 0) text.clear();
            if (open.main && open.local == "tab" && parent == "r" && paragraphs > 0 && hidden == 0) text += '\t';
            if (empty) closeElement();
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (!stack.empty()) closeElement();
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                   type == XML_READER_TYPE_CDATA) {
            if (stack.empty() || paragraphs == 0 || hidden > 0) continue;
            const Open& top = stack.back();
            if (top.main && (top.local == "t" || top.local == "delText")) text += str(xmlTextReaderConstValue(r));
        }
    }
    xmlFreeTextReader(r);
    return out;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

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
            if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT || str(xmlTextReaderConstLocalName(r)) != "commentEx")
                continue;
            std::string parent, done;
            while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                std::string local = str(xmlTextReaderConstLocalName(r));
                if (local == "paraIdParent") parent = str(xmlTextReaderConstValue(r));
                else if (local == "done") done = str(xmlTextReaderConstValue(r));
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
            if (designed) ++byDesign;
            else if (mismatches.size() < 20) mismatches.push_back(path.filename().string() + ": \"" + expected.substr(0, 80) + "\"");
        }
    }
    if (packages == 0) GTEST_SKIP() << "no corpus";
    std::printf("word packages %zu, encrypted %zu; body and cell paragraphs %zu: %zu equal, %zu differ by design "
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

} // namespace
} // namespace kivo
