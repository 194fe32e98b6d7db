#pragma once

// Small word-processing packages built inside the Word reader's tests: a body and the parts and
// relationships a case needs, zipped in memory and read.

#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/word/word_deserializer.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/word/word_styles.h"
#include "tests/office_engine/support/package_builder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo::testing {

// The prefixes the fixtures write; `strict` spells the main, relationship and math namespaces as
// strict packages do.
inline std::string wordNamespaces(bool strict = false) {
    std::string w = strict ? "http://purl.oclc.org/ooxml/wordprocessingml/main"
                           : "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    std::string r = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                           : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string m = strict ? "http://purl.oclc.org/ooxml/officeDocument/math"
                           : "http://schemas.openxmlformats.org/officeDocument/2006/math";
    return " xmlns:w=\"" + w + "\" xmlns:r=\"" + r + "\" xmlns:m=\"" + m +
           "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
           " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
           " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
           " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
}

struct Relationship {
    std::string id;
    std::string type; // the last segment of a document relationship type ("header", "image"), or a whole URI
    std::string target;
    bool external = false;
};

struct DocxFixture {
    std::string body;                        // inside w:body
    std::vector<Relationship> relationships; // of the main part
    Members parts;                           // further members, names without the leading "/"
    bool strict = false;
    bool withMainPart = true;
    std::string coreTitle = "Report";
    std::string coreCreator = "Ann";

    // A part whose root element holds the fixture's namespaces.
    std::string xml(const std::string& root, const std::string& content) const {
        return std::string(kDeclaration) + "<" + root + wordNamespaces(strict) + ">" + content + "</" +
               root.substr(0, root.find(' ')) + ">";
    }

    std::shared_ptr<ByteBuffer> zip() const {
        std::string relsNs = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships/"
                                    : "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        Members members = {
            {"[Content_Types].xml",
             std::string(kDeclaration) +
                 "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
            {"_rels/.rels",
             std::string(kDeclaration) +
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"" +
                 relsNs +
                 "officeDocument\" Target=\"word/document.xml\"/>"
                 "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
                 "metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>"},
            {"docProps/core.xml",
             std::string(kDeclaration) +
                 "<cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                 coreTitle + "</dc:title><dc:creator>" + coreCreator + "</dc:creator></cp:coreProperties>"},
        };
        if (withMainPart) members.push_back({"word/document.xml", xml("w:document", "<w:body>" + body + "</w:body>")});
        std::string rels = std::string(kDeclaration) +
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (const auto& rel : relationships)
            rels += "<Relationship Id=\"" + rel.id + "\" Type=\"" +
                    (rel.type.find("://") != std::string::npos ? rel.type : relsNs + rel.type) + "\" Target=\"" +
                    rel.target + "\"" + (rel.external ? " TargetMode=\"External\"" : "") + "/>";
        members.push_back({"word/_rels/document.xml.rels", rels + "</Relationships>"});
        for (const auto& part : parts) members.push_back(part);
        return zipOf(members);
    }
};

struct ReadResult {
    std::unique_ptr<OpcPackage> package;
    std::shared_ptr<WmlDocument> document;
    std::vector<OfficeIssue> issues;
    std::vector<WmlStyleRef> extras; // the extra styles the read left in its registry
};

// Reads into `styles`, or into a registry of its own.
inline ReadResult readDocx(const DocxFixture& fixture, WordStyleRegistry styles = {}) {
    ReadResult result;
    result.package = OpcPackage::openBytes(fixture.zip());
    WordDeserializer reader(styles);
    result.document = reader.read(*result.package);
    result.issues = reader.issues();
    result.extras = std::move(styles.extras());
    return result;
}

// The body blocks of the first section, one letter each: p(aragraph), t(able), c (table of
// contents), e(quation), f(rame), v(isual).
inline std::string blockKinds(const WmlSection& section) {
    std::string out;
    for (const auto& block : section.blocks) out += "ptcefv"[static_cast<int>(block->blockKind)];
    return out;
}

inline std::string text8(const WmlParagraph& paragraph) {
    return utf16ToUtf8(paragraph.text());
}

// 1x1 PNG header bytes, enough for the size sniffing.
inline std::string pngOf(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png += char((v >> shift) & 0xFF);
    png += std::string("\x08\x06\0\0\0", 5);
    return png;
}

} // namespace kivo::testing
