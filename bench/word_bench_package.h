#pragma once

// Word-processing packages generated for the Word benchmarks: filler words, runs and the package
// around a body with the parts the main document relates to.

#include "tests/office_engine/support/package_builder.h"

#include <memory>
#include <string>
#include <vector>

namespace bench::word {

inline const std::string kNamespaces = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
                                       " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
inline const std::string kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// `count` words of a small business vocabulary; the seed varies where the text starts.
inline std::string words(int count, int seed) {
    static const char* vocabulary[] = {"report", "quarter", "growth", "the", "of", "and", "market", "plan",
                                       "review", "team", "customer", "value", "with", "for", "new", "results"};
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(i ? " " : "") + vocabulary[(seed * 7 + i * 3) % 16];
    return out;
}

inline std::string run(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// A part the main document relates to.
struct Part {
    std::string name;     // "word/styles.xml"
    std::string kind;     // the content type's last word: "styles", "header", "commentsExtended" …
    std::string id;       // the relationship id
    std::string relation; // the relationship type URI
    std::string xml;      // the whole part
};

// A part of the officeDocument relationship family, whose relationship type ends in `kind`.
inline Part part(std::string name, std::string kind, std::string id, std::string xml) {
    std::string relation = kRelationshipTypes + kind;
    return {std::move(name), std::move(kind), std::move(id), std::move(relation), std::move(xml)};
}

// The package of a main document holding `body` inside w:body, with the parts.
inline std::shared_ptr<kivo::ByteBuffer> package(const std::string& body, const std::vector<Part>& parts) {
    std::string decl = std::string(kivo::testing::kDeclaration);
    std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    kivo::testing::Members members;
    for (const auto& p : parts) {
        types += "<Override PartName=\"/" + p.name + "\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.wordprocessingml." + p.kind + "+xml\"/>";
        rels += "<Relationship Id=\"" + p.id + "\" Type=\"" + p.relation + "\" Target=\"" +
                p.name.substr(p.name.find('/') + 1) + "\"/>";
        members.push_back({p.name, p.xml});
    }
    members.push_back({"[Content_Types].xml", decl + types + "</Types>"});
    members.push_back({"_rels/.rels", decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                             "relationships\"><Relationship Id=\"rId1\" Type=\"" + kRelationshipTypes +
                                             "officeDocument\" Target=\"word/document.xml\"/></Relationships>"});
    members.push_back({"word/document.xml",
                       decl + "<w:document" + kNamespaces + "><w:body>" + body + "</w:body></w:document>"});
    members.push_back({"word/_rels/document.xml.rels", decl + rels + "</Relationships>"});
    return kivo::testing::zipOf(members);
}

} // namespace bench::word
