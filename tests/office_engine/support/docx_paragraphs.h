#pragma once

// The paragraph texts of the Word documents of the shared corpus: the w:t text of every w:p of
// each main document part, in document order, read through the engine's own package and XML
// readers. Packages that do not open (encrypted or damaged ones) are left out and counted.

#include "office_engine/opc/opc_package.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::testing {

struct CorpusParagraph {
    std::string file; // path below the corpus folder
    int index = 0;    // paragraph number within the document, in order of their ends
    std::u16string text;
};

struct CorpusDocxText {
    std::vector<CorpusParagraph> paragraphs;
    int documents = 0; // documents read
    int skipped = 0;   // packages that did not open or have no main document part
};

// Text runs of a paragraph nested inside another (a text box in a run) belong to the inner one.
inline void collectParagraphs(const std::string& file, const ByteView& xml, std::vector<CorpusParagraph>& out) {
    XmlPullReader reader = XmlPullReader::fromUtf8(xml);
    std::vector<std::u16string> open;
    int textDepth = 0;
    int index = 0;
    while (reader.next()) {
        switch (reader.eventType()) {
        case XmlEventType::startElement:
            if (reader.localName() == "p")
                open.emplace_back();
            else if (reader.localName() == "t")
                ++textDepth;
            break;
        case XmlEventType::endElement:
            if (reader.localName() == "p" && !open.empty()) {
                out.push_back({file, index++, std::move(open.back())});
                open.pop_back();
            } else if (reader.localName() == "t" && textDepth > 0) {
                --textDepth;
            }
            break;
        case XmlEventType::characters:
        case XmlEventType::cdata:
            if (textDepth > 0 && !open.empty()) open.back() += reader.text();
            break;
        default: break;
        }
    }
}

inline CorpusDocxText corpusDocxParagraphs() {
    CorpusDocxText result;
    const std::filesystem::path root = corpusDir() / "docx";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return result;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() && (ext == ".docx" || ext == ".docm" || ext == ".dotx" || ext == ".dotm"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const std::string name = std::filesystem::relative(path, corpusDir()).string();
        try {
            auto package = OpcPackage::openBytes(std::make_shared<ByteBuffer>(readFile(path)));
            // Transitional and strict packages name the main part with different relationship
            // types that end alike.
            const PackagePart* main = nullptr;
            const RelationshipCollection& rels = package->rootRelationships();
            for (const auto& rel : rels.relationships) {
                if (rel.type.ends_with("/officeDocument")) {
                    main = package->getPart(rels.resolve(rel));
                    break;
                }
            }
            if (!main) {
                ++result.skipped;
                continue;
            }
            collectParagraphs(name, main->bytes(), result.paragraphs);
            ++result.documents;
        } catch (const std::exception&) {
            ++result.skipped;
        }
    }
    return result;
}

} // namespace kivo::testing
