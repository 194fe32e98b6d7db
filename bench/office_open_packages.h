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

// `slides` slides, each with a title and a body text box.
inline std::shared_ptr<kivo::ByteBuffer> deck(int slides) {
    auto deck = kivo::testing::SlideDeckBuilder::standard();
    for (int i = 0; i < slides; ++i) {
        const std::string n = std::to_string(i + 1);
        deck.addSlide(kivo::testing::SlideDeckBuilder::slide(
            "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title " + n + "\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
            "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>Slide " + n + "</a:t></a:r></a:p></p:txBody></p:sp>"
            "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Body " + n + "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>"
            "<a:xfrm><a:off x=\"457200\" y=\"1600200\"/><a:ext cx=\"8229600\" cy=\"4525963\"/></a:xfrm></p:spPr>"
            "<p:txBody><a:bodyPr/><a:p><a:r><a:t>" + bench::word::words(40, i) + "</a:t></a:r></a:p></p:txBody></p:sp>"));
    }
    return deck.bytes();
}

} // namespace bench::open
