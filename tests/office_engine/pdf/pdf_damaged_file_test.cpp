// Damaged and unusual files read as other readers read them: bytes before the header, stream
// lengths that are indirect or wrong, object streams whose header order differs from the
// cross-reference's, cut Flate data, line continuations in content strings, annotation appearances
// placed in the page's own space, the diagnostics a page carries, and images left undecoded for
// text extraction.

#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/pdf_page_fixture.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

std::string deflated(std::string_view text) {
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    out.resize(size);
    return out;
}

// The text runs of a page, joined by "|".
std::string pageTextOf(const PdfDisplayList& list) {
    std::string out;
    for (const auto& run : list.textRuns) out += (out.empty() ? "" : "|") + run.text;
    return out;
}

const std::string kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// A one-page document whose content stream object (4) is written as given, body and all.
std::vector<uint8_t> pageWithContentObject(const std::string& contentObject,
                                           const std::vector<std::string>& more = {}) {
    PdfBuilder pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + kFont + " >> >>");
    pdf.add(contentObject);
    for (const auto& object : more) pdf.add(object);
    pdf.root = 1;
    return pdf.build();
}

std::string firstPageText(const std::vector<uint8_t>& bytes) {
    auto file = PdfFile::open(shareBytes(bytes));
    return pageTextOf(PdfDisplayLists::displayList(*file, 0));
}

TEST(PdfDamagedFileTest, BytesBeforeTheHeader) {
    PdfBuilder pdf;
    pdf.pageDocument(2);
    const std::vector<uint8_t> plain = pdf.build();
    for (const std::string& junk :
         std::vector<std::string>{"", "From: someone\r\n\r\n", std::string(1000, 'x') + "\n"}) {
        SCOPED_TRACE(junk.size());
        std::vector<uint8_t> bytes(junk.begin(), junk.end());
        bytes.insert(bytes.end(), plain.begin(), plain.end());
        EXPECT_EQ(PdfFile::open(shareBytes(bytes))->pages().size(), 2u);
    }
    // Past the first 1,024 bytes the header is not looked for.
    std::vector<uint8_t> far(1100, 'x');
    far.insert(far.end(), plain.begin(), plain.end());
    EXPECT_EQ(failure([&] { PdfFile::open(shareBytes(far)); }), "PdfOpenException.PdfOpenError.badHeader");
}

TEST(PdfDamagedFileTest, StreamLengthsAreCheckedAgainstEndstream) {
    const std::string content = "BT /F1 12 Tf 10 700 Td (one endstream two) Tj ET";
    const struct {
        const char* name;
        std::string object;
        std::vector<std::string> more;
        const char* text;
    } cases[] = {
        {"right direct length", PdfBuilder::stream("", content), {}, "one endstream two"},
        {"indirect length resolved",
         "<< /Length 5 0 R >>\nstream\n" + content + "\nendstream",
         {std::to_string(content.size())},
         "one endstream two"},
        {"short length", "<< /Length 20 >>\nstream\n" + content + "\nendstream", {}, "one endstream two"},
        {"long length", "<< /Length 900 >>\nstream\n" + content + "\nendstream", {}, "one endstream two"},
        {"indirect length to nothing",
         "<< /Length 9 0 R >>\nstream\nBT /F1 12 Tf (whole) Tj ET\nendstream",
         {},
         "whole"},
        {"indirect length to itself",
         "<< /Length 4 0 R >>\nstream\nBT /F1 12 Tf (whole) Tj ET\nendstream",
         {},
         "whole"},
        {"no endstream: length trusted", "<< /Length 26 >>\nstream\nBT /F1 12 Tf (whole) Tj ET\nendobj", {}, "whole"},
        // The search for the real keyword stops at the object's end: the next object's
        // "endstream" is not this stream's.
        {"damaged endstream before the next stream",
         "<< /Length 26 >>\nstream\nBT /F1 12 Tf (whole) Tj ET\nendstre\xa7m",
         {PdfBuilder::stream("", "BT /F1 12 Tf (next) Tj ET")},
         "whole"},
        {"damaged endstream, no endobj, before the next stream",
         "<< /Length 26 >>\nstream\nBT /F1 12 Tf (whole) Tj ET\nendstre\xa7m\n5 0 obj\n" +
             PdfBuilder::stream("", "BT /F1 12 Tf (next) Tj ET"),
         {},
         "whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstPageText(pageWithContentObject(c.object, c.more)), c.text);
    }
}

// A file whose objects 1 … 3 (catalog, page tree, page) live in object stream 4, written in the
// header order `order`, with a cross-reference stream (object 6) whose indexes count 0, 1, 2 for
// objects 1, 2, 3. Deflated when `keep` is given, the stream carries 3,000 hardly compressible
// bytes after the objects and is cut to `keep` bytes.
std::vector<uint8_t> orderedObjectStreamFile(const std::vector<int>& order, std::optional<size_t> keep = std::nullopt) {
    const std::map<int, std::string> bodies = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << " + kFont + " >> >>"},
    };
    std::string header, objects;
    for (int num : order) {
        header += std::to_string(num) + " " + std::to_string(objects.size()) + " ";
        objects += bodies.at(num) + "\n";
    }
    std::string data = header + objects;
    std::string filter;
    if (keep) {
        uint32_t seed = 12345;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245 + 12345;
            data += char('0' + (seed >> 16) % 10);
        }
        data = deflated(data).substr(0, *keep);
        filter = "/Filter /FlateDecode ";
    }
    std::string out = "%PDF-1.5\n";
    std::vector<size_t> offsets(7, 0);
    offsets[4] = out.size();
    out += "4 0 obj\n<< /Type /ObjStm " + filter + "/N " + std::to_string(order.size()) + " /First " +
           std::to_string(header.size()) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
    offsets[5] = out.size();
    out += "5 0 obj\n" + PdfBuilder::stream("", "BT /F1 12 Tf 10 700 Td (page text) Tj ET") + "\nendobj\n";
    offsets[6] = out.size();
    std::string rows;
    auto row = [&](int type, size_t field2, int field3) {
        rows += char(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += char((field2 >> shift) & 0xFF);
        rows += char((field3 >> 8) & 0xFF);
        rows += char(field3 & 0xFF);
    };
    row(0, 0, 0xFFFF);
    for (int i = 0; i < 3; ++i) row(2, 4, i); // objects 1, 2, 3 at indexes 0, 1, 2
    row(1, offsets[4], 0);
    row(1, offsets[5], 0);
    row(1, offsets[6], 0);
    out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
           " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[6]) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(PdfDamagedFileTest, ObjectStreamObjectsAreFoundByTheirNumbers) {
    for (const auto& order : {std::vector<int>{1, 2, 3}, std::vector<int>{3, 1, 2}, std::vector<int>{2, 3, 1}}) {
        SCOPED_TRACE(order[0]);
        auto file = PdfFile::open(shareBytes(orderedObjectStreamFile(order)));
        ASSERT_EQ(file->pages().size(), 1u);
        EXPECT_EQ(pageTextOf(PdfDisplayLists::displayList(*file, 0)), "page text");
    }
}

TEST(PdfDamagedFileTest, CutFlateDataGivesWhatInflatedBeforeTheCut) {
    // The object stream loses its end: the objects before the cut still read.
    auto wholeFile = PdfFile::open(shareBytes(orderedObjectStreamFile({1, 2, 3}, 100000)));
    ASSERT_EQ(wholeFile->pages().size(), 1u);
    EXPECT_EQ(wholeFile->diagnostics().count, 0u);
    const auto cut = orderedObjectStreamFile({1, 2, 3}, 700);
    auto file = PdfFile::open(shareBytes(cut));
    ASSERT_EQ(file->pages().size(), 1u);
    EXPECT_EQ(pageTextOf(PdfDisplayLists::displayList(*file, 0)), "page text");
    EXPECT_EQ(file->diagnostics().countOf(PdfDiagnosticCode::streamDamaged), 1u);

    // Cut content: the text before the cut is shown, and the page says what happened.
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += "BT /F1 12 Tf 10 " + std::to_string(i) + " Td (line " + std::to_string(i) + ") Tj ET\n";
    const std::string data = deflated(content);
    auto page = PdfFile::open(
        shareBytes(pageWithContentObject(PdfBuilder::stream("/Filter /FlateDecode", data.substr(0, data.size() / 2)))));
    const PdfDisplayList list = PdfDisplayLists::displayList(*page, 0);
    ASSERT_GT(list.textRuns.size(), 10u);
    EXPECT_LT(list.textRuns.size(), 200u);
    EXPECT_EQ(list.textRuns[0].text, "line 0");
    EXPECT_EQ(list.diagnostics.countOf(PdfDiagnosticCode::streamDamaged), 1u);
}

TEST(PdfDamagedFileTest, BackslashAtTheEndOfALineContinuesAContentString) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(int(eol[0]));
        PdfPageFixture page{std::string("BT /F1 12 Tf 10 700 Td (ab\\") + eol + "cd) Tj ET", kFont};
        EXPECT_EQ(pageTextOf(page.list()), "abcd");
    }
}

TEST(PdfDamagedFileTest, AnnotationAppearancesAreDrawnInThePageSpace) {
    const struct {
        const char* name;
        std::string content;
        std::string appearance;
        const char* path;
    } cases[] = {
        // The content leaves a scaled, unrestored state behind: the appearance ignores it.
        {"after a scaled page state", "2 0 0 2 0 0 cm q 3 0 0 3 0 0 cm 0 0 1 1 re f", "/BBox [0 0 100 50]",
         "M100 692 L200 692 L200 642 L100 642 Z"},
        // A quarter turn: the turned box is fitted onto the rectangle.
        {"rotated matrix", "", "/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", "M200 692 L200 642 L100 642 L100 692 Z"},
        // A shifted matrix shifts the box along with the drawing: the box still fills the rectangle.
        {"shifted matrix", "", "/BBox [0 0 100 50] /Matrix [1 0 0 1 5 0]", "M100 692 L200 692 L200 642 L100 642 Z"},
        {"rectangle written backwards", "", "/BBox [0 0 100 50]", "M100 692 L200 692 L200 642 L100 642 Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPageFixture page{c.content};
        const std::string rect =
            std::string(c.name) == "rectangle written backwards" ? "[200 150 100 100]" : "[100 100 200 150]";
        page.pageExtra = "/Annots [5 0 R]";
        page.objects = {"<< /Subtype /Square /Rect " + rect + " /AP << /N 6 0 R >> >>",
                        PdfBuilder::stream(c.appearance, "0 0 1 rg 0 0 100 50 re f")};
        const PdfDisplayList list = page.list();
        auto fills = opsOf<PdfFillPath>(list);
        ASSERT_FALSE(fills.empty());
        EXPECT_EQ(pathText(fills.back()->path), c.path);
        EXPECT_EQ(fills.back()->argb, 0xFF0000FFu);
    }
    // The page's open save is closed before the appearance, so no clip of the page reaches it.
    PdfPageFixture clipped{"q 0 0 10 10 re W n"};
    clipped.pageExtra = "/Annots [5 0 R]";
    clipped.objects = {"<< /Rect [100 100 200 150] /AP << /N 6 0 R >> >>",
                       PdfBuilder::stream("/BBox [0 0 100 50]", "0 0 100 50 re f")};
    EXPECT_EQ(kindsOf(clipped.list().ops), "save clip restore save fill restore");
}

TEST(PdfDamagedFileTest, ToleratedFailuresLeaveDiagnostics) {
    // An image whose palette is too short fails while drawing: the page goes on, with a record.
    PdfPageFixture page{
        "q /Im Do Q 0 0 1 1 re f",
        "/XObject << /Im 5 0 R >>",
        {PdfBuilder::stream(
            "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 0 <00>]",
            std::string(1, '\0'))}};
    const PdfDisplayList list = page.list();
    EXPECT_FALSE(list.failed);
    EXPECT_EQ(opsOf<PdfFillPath>(list).size(), 1u);
    ASSERT_EQ(list.diagnostics.count, 1u);
    const PdfDiagnostic& d = list.diagnostics.kept[0];
    EXPECT_EQ(pdfDiagnosticCodeName(d.code), "PdfDiagnosticCode.drawingFailed");
    EXPECT_EQ(d.where, "Do /Im");
    EXPECT_EQ(d.offset, 6); // "q /Im " precedes the operator
    // An embedded program that is no font: the widths serve, and the page says why.
    PdfPageFixture font{"BT /F1 12 Tf (a) Tj ET",
                        "/Font << /F1 5 0 R >>",
                        {"<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor 6 0 R >>",
                         "<< /Type /FontDescriptor /FontFile2 7 0 R >>",
                         PdfBuilder::stream("", std::string("\0\1\0\0", 4) + std::string(40, '\xff'))}};
    const PdfDisplayList fontList = font.list();
    EXPECT_EQ(pageTextOf(fontList), "a");
    EXPECT_GE(fontList.diagnostics.countOf(PdfDiagnosticCode::fontProgramUnusable), 1u);
    ASSERT_FALSE(fontList.diagnostics.kept.empty());
    EXPECT_EQ(fontList.diagnostics.kept[0].where, "/F1");
    // Kept records are bounded; the count is not.
    PdfDiagnostics many;
    for (int i = 0; i < 1000; ++i) many.add(PdfDiagnosticCode::imageSkipped, "image");
    EXPECT_EQ(many.count, 1000u);
    EXPECT_EQ(many.kept.size(), PdfDiagnostics::kMaxKept);
    EXPECT_EQ(pdfPageFailureName(PdfPageFailure::outOfMemory), "PdfPageFailure.outOfMemory");
}

TEST(PdfDamagedFileTest, DeferredImagesDecodeOnlyWhenAsked) {
    PdfPageFixture page{
        "q 10 0 0 10 0 0 cm /Im Do Q BT /F1 12 Tf (after) Tj ET",
        "/XObject << /Im 5 0 R >> " + kFont,
        {PdfBuilder::stream("/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                            std::string("\x00\xff", 2))}};
    auto file = page.open();
    const PdfDisplayList eager = PdfDisplayLists::displayList(*file, 0);
    PdfDisplayList deferred = PdfDisplayLists::displayList(*file, 0, PdfImageDecoding::deferred);
    EXPECT_EQ(pageTextOf(deferred), "after");
    auto pending = opsOf<PdfDrawImage>(deferred);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0]->pending);
    EXPECT_TRUE(pending[0]->pixels.empty());
    deferred.decodeImages();
    auto decoded = opsOf<PdfDrawImage>(deferred);
    auto reference = opsOf<PdfDrawImage>(eager);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_FALSE(decoded[0]->pending);
    EXPECT_EQ(hexOf(decoded[0]->pixels), hexOf(reference[0]->pixels));
    EXPECT_EQ(decoded[0]->missingData, reference[0]->missingData);

    // A group's opacity met after the drawing is applied when the pixels are made, as at once.
    PdfPageFixture group{
        "/G Do",
        "/XObject << /G 5 0 R /Im 6 0 R >> /ExtGState << /Half << /ca 0.5 >> >>",
        {PdfBuilder::stream("/Subtype /Form /Group << /S /Transparency >> /Resources << /XObject << /Im 6 0 R >> >>",
                            "/Im Do"),
         PdfBuilder::stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                            "\x10\x20\x30")}};
    group.content = "/Half gs /G Do";
    auto groupFile = group.open();
    const PdfDisplayList groupEager = PdfDisplayLists::displayList(*groupFile, 0);
    PdfDisplayList groupDeferred = PdfDisplayLists::displayList(*groupFile, 0, PdfImageDecoding::deferred);
    groupDeferred.decodeImages();
    ASSERT_EQ(opsOf<PdfDrawImage>(groupEager).size(), 1u);
    EXPECT_EQ(hexOf(opsOf<PdfDrawImage>(groupDeferred)[0]->pixels), hexOf(opsOf<PdfDrawImage>(groupEager)[0]->pixels));
    EXPECT_TRUE(opsOf<PdfDrawImage>(groupDeferred)[0]->hasAlpha);
}

TEST(PdfDamagedFileTest, FaxPagesGiveTheirTextWithoutDecodingTheImages) {
    // Two 5,100 × 6,600 fax images in 16 KB: text extraction leaves them undecoded.
    const auto path = corpusDir() / "pdf/qpdf/qtest/numeric-and-string-2.pdf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    auto file = PdfFile::open(shareBytes(readFile(path)));
    size_t images = 0, runs = 0;
    for (size_t i = 0; i < file->pages().size(); ++i) {
        const PdfDisplayList list = PdfDisplayLists::displayList(*file, int(i), PdfImageDecoding::deferred);
        runs += list.textRuns.size();
        for (const PdfDrawImage* image : opsOf<PdfDrawImage>(list)) {
            ++images;
            EXPECT_TRUE(image->pending);
            EXPECT_TRUE(image->pixels.empty());
        }
    }
    EXPECT_GE(images, 2u);
    EXPECT_GT(runs, 0u);
}

TEST(PdfDamagedFileTest, DamagedEndKeywordKeepsItsPageToItself) {
    // Page 14's content stream ends in "endstre\xa7m": its text must not run into page 15's.
    const auto path = corpusDir() / "pdf/qpdf/qtest/xref-compressed-in-compressed.pdf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    auto file = PdfFile::open(shareBytes(readFile(path)));
    ASSERT_GE(file->pages().size(), 15u);
    EXPECT_EQ(pageTextOf(PdfDisplayLists::displayList(*file, 13)), "Potato 13");
    EXPECT_EQ(pageTextOf(PdfDisplayLists::displayList(*file, 14)), "Potato 14");
}

} // namespace
