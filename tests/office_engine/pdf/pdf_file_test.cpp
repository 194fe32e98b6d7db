// Opening a document: limits checked before parsing, the catalog (by /Root or by scan), and the
// page tree with inherited attributes, loops, sharing and the page and depth limits.

#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

std::unique_ptr<PdfFile> openBuilt(const PdfBuilder& pdf) {
    return PdfFile::open(shareBytes(pdf.build()));
}

TEST(PdfFileTest, RefusesOversizedFilesBeforeParsing) {
    // Untouched anonymous pages: the size is real, the memory is not.
    const size_t size = size_t(PdfFile::kMaxFileBytes) + 1;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const ByteView bytes = ByteView::borrow({static_cast<const uint8_t*>(map), size});
    EXPECT_EQ(failure([&] { PdfFile::open(bytes); }), "PdfOpenException.PdfOpenError.limit: File too large");
    EXPECT_EQ(failure([&] { PdfFile::open(bytes.slice(0, size - 1)); }), "PdfOpenException.PdfOpenError.badHeader");
    munmap(map, size);
}

TEST(PdfFileTest, InheritedPageAttributes) {
    PdfBuilder pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add(
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Rotate 90 /CropBox [10 20 300 400] /Resources << /Font << >> >> >>");
    pdf.add("<< /Type /Page /Parent 2 0 R >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [5 6 7 8] /CropBox [1 2 3 4] /Rotate 180 /Resources 7 0 R >>");
    pdf.add("<< /Parent 2 0 R /MediaBox [0 0 50 60] >>"); // no /Type, no /Kids: a page
    pdf.add("<< /Type /Pages >>");                        // adds nothing
    pdf.add("<< /ProcSet [/PDF] >>");
    pdf.root = 1;
    auto file = openBuilt(pdf);
    ASSERT_EQ(file->pages().size(), 3u);
    const auto& first = file->pages()[0];
    EXPECT_EQ(first.info.mediaBox, (PdfBox{0, 841.89}));
    EXPECT_EQ(first.info.cropBox, (PdfBox{10, 400}));
    EXPECT_EQ(first.info.rotate, 90);
    EXPECT_EQ(first.objNum, 3);
    EXPECT_EQ(first.dict, file->store().asDict(std::make_shared<const PdfCosRef>(3, 0))); // the cached instance
    ASSERT_TRUE(pdfAs<PdfCosDict>(first.resources));
    EXPECT_TRUE(pdfAs<PdfCosDict>(first.resources)->get("Font"));
    const auto& second = file->pages()[1];
    EXPECT_EQ(second.info.mediaBox, (PdfBox{5, 8}));
    EXPECT_EQ(second.info.cropBox, (PdfBox{1, 4}));
    EXPECT_EQ(second.info.rotate, 180);
    EXPECT_TRUE(pdfAs<PdfCosRef>(second.resources));
    EXPECT_EQ(file->pages()[2].info.index, 2);
    EXPECT_EQ(file->pages()[2].info.mediaBox, (PdfBox{0, 60}));
    EXPECT_FALSE(file->pages()[2].info.bleedBox);
}

TEST(PdfFileTest, PageWithoutAnyMediaBox) {
    PdfBuilder pdf;
    pdf.pageDocument(1, "");
    auto file = openBuilt(pdf);
    ASSERT_EQ(file->pages().size(), 1u);
    EXPECT_EQ(file->pages()[0].info.mediaBox, (PdfBox{0, 841.89}));
    EXPECT_EQ(file->pages()[0].info.cropBox, (PdfBox{0, 841.89}));
}

TEST(PdfFileTest, Catalog) {
    // No /Root: the catalog is found by scanning the objects.
    PdfBuilder scanned;
    scanned.pageDocument(2);
    scanned.root = 0;
    EXPECT_EQ(openBuilt(scanned)->pages().size(), 2u);

    PdfBuilder none;
    none.add("<< /Type /Pages /Kids [] >>");
    EXPECT_EQ(failure([&] { openBuilt(none); }), "PdfOpenException.PdfOpenError.badXref: Missing catalog");

    PdfBuilder empty;
    empty.root = empty.add("<< /Type /Catalog >>");
    EXPECT_EQ(openBuilt(empty)->pages().size(), 0u);
}

TEST(PdfFileTest, PageLimits) {
    PdfBuilder exact;
    exact.pageDocument(10'000);
    EXPECT_EQ(openBuilt(exact)->pages().size(), 10'000u);
    PdfBuilder oneMore;
    oneMore.pageDocument(10'001);
    EXPECT_EQ(failure([&] { openBuilt(oneMore); }), "PdfOpenException.PdfOpenError.limit: Too many pages");
    PdfBuilder twoMore;
    twoMore.pageDocument(10'002);
    EXPECT_EQ(failure([&] { openBuilt(twoMore); }), "PdfOpenException.PdfOpenError.limit");
}

TEST(PdfFileTest, TreeShapes) {
    // A kid leading back to an ancestor is skipped; the real pages stay.
    PdfBuilder loop;
    loop.add("<< /Type /Catalog /Pages 2 0 R >>");
    loop.add("<< /Type /Pages /Kids [3 0 R 4 0 R] >>");
    loop.add("<< /Type /Pages /Kids [2 0 R 5 0 R 3 0 R] >>");
    loop.add("<< /Type /Page /MediaBox [0 0 1 1] >>");
    loop.add("<< /Type /Page /MediaBox [0 0 2 2] >>");
    loop.root = 1;
    auto looped = openBuilt(loop);
    ASSERT_EQ(looped->pages().size(), 2u);
    EXPECT_EQ(looped->pages()[0].objNum, 5);
    EXPECT_EQ(looped->pages()[1].objNum, 4);

    // Deeper than 64 levels below the root.
    PdfBuilder deep;
    deep.root = deep.add("<< /Type /Catalog /Pages 2 0 R >>");
    for (int level = 0; level < 70; ++level)
        deep.add("<< /Type /Pages /Kids [" + std::to_string(deep.next() + 1) + " 0 R] >>");
    deep.add("<< /Type /Page >>");
    EXPECT_EQ(failure([&] { openBuilt(deep); }), "PdfOpenException.PdfOpenError.limit");

    // Each level's two kids are the same node: 2^40 paths, bounded by the visit budget.
    PdfBuilder shared;
    shared.root = shared.add("<< /Type /Catalog /Pages 2 0 R >>");
    for (int level = 0; level < 40; ++level) {
        const std::string next = std::to_string(shared.next() + 1) + " 0 R";
        shared.add("<< /Type /Pages /Kids [" + next + " " + next + "] >>");
    }
    shared.add("<< /Type /Pages >>");
    EXPECT_EQ(failure([&] { openBuilt(shared); }), "PdfOpenException.PdfOpenError.limit");
}

TEST(PdfFileTest, CorpusTreeShapes) {
    const auto dir = corpusDir() / "pdf/qpdf/qtest";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
    EXPECT_EQ(PdfFile::open(shareBytes(readFile(dir / "pages-loop.pdf")))->pages().size(), 1u);
    EXPECT_EQ(failure([&] { PdfFile::open(shareBytes(readFile(dir / "deep-pages.pdf"))); }),
              "PdfOpenException.PdfOpenError.limit");
    // A line before the header: the file counts its offsets from the header, as qpdf reads it.
    EXPECT_EQ(PdfFile::open(shareBytes(readFile(dir / "leading-junk.pdf")))->pages().size(), 30u);
}

} // namespace
