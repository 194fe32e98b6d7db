#pragma once

// Documents generated for the opening worker's tests and benchmark: a long word-processing
// document (one page break after every few paragraphs, so its page count is the page count
// asked for), the recalculation benchmarks' 100,000-formula workbook, and a deck of many slides.

#include "bench/formula_workbook.h"
#include "bench/word_bench_package.h"
#include "tests/office_engine/slide/slide_deck_builder.h"

#include <memory>
#include <string>

namespace bench::open {

// `pages` pages of four paragraphs of 60 words each; every page but the last ends in a page break.
inline std::shared_ptr<kivo::ByteBuffer> wordDocument(int pages) {
    std::string body;
    for (int page = 0; page < pages; ++page) {
        for (int p = 0; p < 4; ++p) body += "<w:p>" + bench::word::run(bench::word::words(60, page * 4 + p)) + "</w:p>";
        if (page + 1 < pages) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    return bench::word::package(body + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>", {});
}

inline std::shared_ptr<kivo::ByteBuffer> formulaWorkbook() { return bench::formulas::formulaWorkbook(); }

// `slides` slides, each with a title and a body text box; with the content types and the master
// list that other programs insist on.
inline std::shared_ptr<kivo::ByteBuffer> deck(int slides) {
    auto deck = kivo::testing::SlideDeckBuilder::standard();
    const std::string pml = "application/vnd.openxmlformats-officedocument.presentationml.";
    std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" + pml + "presentation.main+xml\"/>"
                        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"" + pml + "slideMaster+xml\"/>"
                        "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"" + pml + "slideLayout+xml\"/>"
                        "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    for (int i = 0; i < slides; ++i) {
        const std::string n = std::to_string(i + 1);
        deck.addSlide(kivo::testing::SlideDeckBuilder::slide(
            "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title " + n + "\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
            "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>Slide " + n + "</a:t></a:r></a:p></p:txBody></p:sp>"
            "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Body " + n + "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>"
            "<a:xfrm><a:off x=\"457200\" y=\"1600200\"/><a:ext cx=\"8229600\" cy=\"4525963\"/></a:xfrm></p:spPr>"
            "<p:txBody><a:bodyPr/><a:p><a:r><a:t>" + bench::word::words(40, i) + "</a:t></a:r></a:p></p:txBody></p:sp>"));
        types += "<Override PartName=\"/ppt/slides/slide" + n + ".xml\" ContentType=\"" + pml + "slide+xml\"/>";
    }
    deck.relationships["ppt/presentation.xml"].push_back({"rIdMaster", "slideMaster", "slideMasters/slideMaster1.xml"});
    deck.relationships["ppt/presentation.xml"].push_back({"rIdTheme", "theme", "theme/theme1.xml"});
    std::string list;
    for (const auto& id : deck.slideIds) list += id;
    deck.parts["ppt/presentation.xml"] = "<p:presentation " + std::string(kivo::testing::kPmlNamespaces) +
                                         "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdMaster\"/>"
                                         "</p:sldMasterIdLst><p:sldIdLst>" + list + "</p:sldIdLst>" + deck.afterSlideList +
                                         "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
    deck.parts["[Content_Types].xml"] = types + "</Types>";
    return deck.bytes();
}

} // namespace bench::open
