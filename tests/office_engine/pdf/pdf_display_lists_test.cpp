// Display lists of whole documents: the page-by-page opening payload, hostile content under time
// and memory limits (each ends early with a truncated or failed list), and every page of the
// shared corpus, with the images of each page checked against pdfimages.

#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"
#include "office_engine/pdf/io/pdf_open_payload.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_engine/support/limited_run.h"
#include "tests/office_engine/support/processor_time.h"
#include "tests/office_engine/support/pdf_page_fixture.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Turns small built PDFs and corpus files into display lists and checks the operations, text,
// images and diagnostics recorded in them. Expected values come from three places: numbers written
// in the tests, the same page read without a shared cache, and the output of pdfimages and mutool.
// Costly input goes through runLimited, whose body returns its findings as text, which the test
// then compares or parses. The comparisons with outside tools first bring both sides into one
// form, image lines per page or TraceOp records, and they are skipped where the tool is not
// installed.
TEST(PdfDisplayListsTest, OpeningPayloadBuildsListsOnFirstUse) {
    PdfBuilder pdf;
    pdf.pageDocument(3, "/MediaBox [0 0 612 792] /Contents 99 0 R");
    std::vector<std::pair<double, std::string>> progress;
    auto payload =
        PdfOpenPayload::open(shareBytes(pdf.build()), std::nullopt,
                             [&](double fraction, std::string_view stage) { progress.emplace_back(fraction, stage); });
    // The comparison covers fractions, names and order, so an added, dropped or moved stage fails
    // here.
    EXPECT_EQ(progress,
              (std::vector<std::pair<double, std::string>>{{0.42, "xref"}, {0.72, "display"}, {0.92, "apply"}}));
    EXPECT_EQ(payload.pageCount(), 3u);
    // A page index outside 0 to 2 gives an empty list, on either side of the range, and does not
    // throw.
    EXPECT_TRUE(payload.displayList(-5).ops.empty());
    EXPECT_TRUE(payload.displayList(99).ops.empty());
    EXPECT_EQ(failure([] { PdfOpenPayload::open(shareText("not a pdf"), std::nullopt); }),
              "PdfOpenException.PdfOpenError.badHeader");
}

TEST(PdfDisplayListsTest, OpeningPayloadLeavesImagesToThePainter) {
    // The opening path's lists carry the text and the image's place; the pixels come when asked.
    PdfPageFixture page{std::string("q 10 0 0 10 0 0 cm /Im Do Q BT /F1 12 Tf (text) Tj ET "
                                    "q 2 0 0 1 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \xff\x10 EI Q"),
                        "/XObject << /Im 5 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                        {PdfBuilder::stream("/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                            std::string("\x00\xff", 2))}};
    auto payload = PdfOpenPayload::open(shareBytes(page.bytes()), std::nullopt);
    PdfDisplayList list = payload.displayList(0);
    ASSERT_EQ(list.textRuns.size(), 1u);
    EXPECT_EQ(list.textRuns[0].text, "text");
    // The pointers lead into list.ops, so decoding through them changes the list itself; the
    // vector must not grow while they are in use.
    std::vector<PdfDrawImage*> images;
    for (auto& op : list.ops)
        if (auto* drawn = std::get_if<PdfDrawImage>(&op)) images.push_back(drawn);
    ASSERT_EQ(images.size(), 2u); // the XObject, then the inline image
    for (PdfDrawImage* image : images) {
        EXPECT_TRUE(image->pending);
        EXPECT_TRUE(image->pixels.empty());
        image->decode();
        EXPECT_FALSE(image->pending);
    }
    // Gray samples are widened to three equal bytes per pixel: 0x00 and 0xff become 0,0,0 and
    // 255,255,255.
    EXPECT_EQ(images[0]->pixels, (ByteBuffer{0, 0, 0, 255, 255, 255}));
    // The inline image takes the same route from its abbreviated keys: 0xff and 0x10 give 255 and
    // 16, three times each.
    EXPECT_EQ(images[1]->pixels, (ByteBuffer{255, 255, 255, 16, 16, 16}));
}

TEST(PdfDisplayListsTest, PagesSharingAFontReadItOnce) {
    // Two pages name the same font object: the document's cache builds it for the first page and
    // hands it to the second, whose text and diagnostics are those of a page read alone.
    PdfBuilder pdf;
    // Objects are numbered in the order they are added: 1 catalog, 2 page tree, 3 and 4 pages, 5
    // and 6 contents, 7 font, 8 descriptor, 9 font program. The references in the strings depend
    // on this order.
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    for (int content : {5, 6})
        pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                " 0 R /Resources << /Font << /F1 7 0 R >> >> >>");
    pdf.add(PdfBuilder::stream("", "BT /F1 12 Tf 10 700 Td (first) Tj ET"));
    pdf.add(PdfBuilder::stream("", "BT /F1 12 Tf 10 700 Td (second) Tj ET"));
    // A broken program: every page that uses the font says so.
    pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 8 0 R >>");
    pdf.add("<< /Type /FontDescriptor /FontName /Arial /FontFile2 9 0 R >>");
    // The explicit length 4 is needed because the text begins with a zero byte; without it the
    // string would be empty.
    pdf.add(PdfBuilder::stream("", std::string("\0\1\0\0", 4) + std::string(40, '\xff')));
    pdf.root = 1;
    auto file = PdfFile::open(shareBytes(pdf.build()));
    PdfDocumentCache fonts;
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        // Read without a cache, this list is the reference for the one made with it.
        const PdfDisplayList alone = PdfDisplayLists::displayList(*file, page);
        const PdfDisplayList shared = PdfDisplayLists::displayList(*file, page, PdfImageDecoding::eager, &fonts);
        ASSERT_EQ(shared.textRuns.size(), 1u);
        EXPECT_EQ(shared.textRuns[0].text, page == 0 ? "first" : "second");
        EXPECT_EQ(shared.textRuns[0].x, alone.textRuns[0].x);
        EXPECT_GE(shared.diagnostics.countOf(PdfDiagnosticCode::fontProgramUnusable), 1u);
        // Equal counts on the second page show that a font taken from the cache still brings its
        // diagnostics to the page that uses it.
        EXPECT_EQ(shared.diagnostics.countOf(PdfDiagnosticCode::fontProgramUnusable),
                  alone.diagnostics.countOf(PdfDiagnosticCode::fontProgramUnusable));
        // The size is still 1 after the second page; a font stored per page would make it 2.
        EXPECT_EQ(fonts.size(), 1u);
    }
}

TEST(PdfDisplayListsTest, PagesDrawingOneImageDecodeItOnce) {
    // Both pages draw the same picture and the same stencil mask, the mask in each page's own fill
    // colour: the picture is decoded for the first page and handed to the second; the mask is
    // kept per colour, since its pixels are painted in it.
    PdfBuilder pdf;
    // The numbering again follows the order of adding: contents are 5 and 6, the picture is 7 and
    // the mask is 8.
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    for (int content : {5, 6})
        pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                " 0 R /Resources << /XObject << /Im 7 0 R /M 8 0 R >> >> >>");
    // The two contents differ only in the fill colour set before the mask, red here and blue on
    // the next page.
    pdf.add(PdfBuilder::stream("", "q 10 0 0 10 0 0 cm /Im Do Q q 1 0 0 rg 8 0 0 1 0 20 cm /M Do Q"));
    pdf.add(PdfBuilder::stream("", "q 10 0 0 10 0 0 cm /Im Do Q q 0 0 1 rg 8 0 0 1 0 20 cm /M Do Q"));
    pdf.add(PdfBuilder::stream("/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                               std::string("\x00\xff", 2)));
    // One byte holds the row of eight one-bit samples, four 0 and four 1, so part of the mask is
    // painted and the page's fill colour shows in its pixels.
    pdf.add(PdfBuilder::stream("/Subtype /Image /Width 8 /Height 1 /ImageMask true", std::string("\x0f", 1)));
    pdf.root = 1;
    auto file = PdfFile::open(shareBytes(pdf.build()));
    PdfDocumentCache shared;
    std::vector<std::vector<ByteBuffer>> painted;
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        // Images are deferred here and decoded one by one below, while the reference list decodes
        // them at once without the cache. Both ways must give the same bytes.
        PdfDisplayList list = PdfDisplayLists::displayList(*file, page, PdfImageDecoding::deferred, &shared);
        const PdfDisplayList alone = PdfDisplayLists::displayList(*file, page);
        std::vector<ByteBuffer> pixels, alonePixels;
        for (auto& op : list.ops)
            if (auto* image = std::get_if<PdfDrawImage>(&op)) {
                image->decode();
                pixels.push_back(image->pixels);
            }
        for (const auto& op : alone.ops)
            if (const auto* image = std::get_if<PdfDrawImage>(&op)) alonePixels.push_back(image->pixels);
        ASSERT_EQ(pixels.size(), 2u);
        EXPECT_EQ(pixels, alonePixels);
        // The first page leaves two entries, the picture and the red mask. The second adds only
        // the blue mask, making three; a picture kept per page would make four.
        EXPECT_EQ(shared.images()->size(), page == 0 ? 2u : 3u);
        painted.push_back(pixels);
    }
    EXPECT_EQ(painted[0][0], (ByteBuffer{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(painted[1][0], painted[0][0]);
    // A mask cached without regard to colour would hand the red pixels to the second page, and
    // this comparison would fail.
    EXPECT_NE(painted[1][1], painted[0][1]);
}

// A Flate stream that inflates to `gib` GiB of zeros: one compressed MiB repeated, never the whole
// output compressed (the filter does not check the Adler-32 sum).
std::string flateBomb(int gib) {
    std::vector<uint8_t> zeros(1 << 20), out(1 << 20);
    z_stream zs{};
    deflateInit(&zs, 9);
    // Runs deflate once and returns what it wrote. There is no loop for more output, which holds
    // because a MiB of zeros shrinks to far less than the MiB of output space.
    auto chunk = [&](int flush, bool input) {
        zs.next_in = input ? zeros.data() : nullptr;
        zs.avail_in = input ? uInt(zeros.size()) : 0;
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        deflate(&zs, flush);
        return std::string(out.begin(), out.begin() + std::ptrdiff_t(out.size() - zs.avail_out));
    };
    // The first piece carries the zlib header and has no data before it, so it cannot be the one
    // that is repeated. A sync flush ends it on a byte boundary, which lets pieces be joined as
    // plain bytes.
    std::string data = chunk(Z_SYNC_FLUSH, true);
    // The second piece may refer back to earlier output, which is all zeros. Any number of copies
    // therefore decode alike, as each copy finds the same zeros before it.
    const std::string repeat = chunk(Z_SYNC_FLUSH, true);
    for (int i = 2; i < gib * 1024; ++i) data += repeat;
    // With no input left, this writes the closing block, so that the joined pieces form one stream
    // with an end.
    data += chunk(Z_FINISH, false);
    deflateEnd(&zs);
    return data;
}

// How a list ended, with the first diagnostic that says why.
std::string endingOf(const PdfDisplayList& list) {
    // Failure is tested first, so a list that is both failed and truncated reports its error. A
    // page stopped by a budget reads, for example, "truncated (PdfDiagnosticCode.budgetExhausted
    // operations)".
    std::string out = list.failed ? "failed " + list.error : list.truncated ? "truncated" : "complete";
    if (!list.diagnostics.kept.empty()) {
        const PdfDiagnostic& last = list.diagnostics.kept.back();
        out += " (" + std::string(pdfDiagnosticCodeName(last.code)) + " " + last.where + ")";
    }
    return out;
}

TEST(PdfDisplayListsTest, HostileContentEndsEarly) {
    // Each form draws the next one ten times, 32 levels deep.
    PdfPageFixture formBomb{"/F Do", "/XObject << /F 5 0 R >>"};
    // Level 0 is object 5 and each level names the object after it, up to object 36 at level 31.
    // That last form fills one rectangle instead of drawing on, so a full run would paint 10 to
    // the power of 31 rectangles from a small file.
    for (int level = 0; level < 32; ++level) {
        const int next = 5 + level + 1;
        std::string draws;
        for (int i = 0; i < 10; ++i) draws += "/F Do ";
        formBomb.objects.push_back(PdfBuilder::stream(
            "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F " + std::to_string(next) + " 0 R >> >>",
            level == 31 ? "0 0 1 1 re f" : draws));
    }
    // The string starts as all "n" and the loop blanks every second character, which leaves ten
    // more operators than the budget allows. "n" ends a path without painting, so it is the
    // operator count that runs out and not the number of recorded operations.
    PdfPageFixture manyOperators{std::string(2 * (PdfInterpreter::kMaxOperators + 10), 'n')};
    for (size_t i = 1; i < manyOperators.content.size(); i += 2) manyOperators.content[i] = ' ';
    const struct {
        const char* name;
        PdfPageFixture page;
        const char* expected;
    } cases[] = {
        {"form bomb", formBomb, "truncated (PdfDiagnosticCode.budgetExhausted operations)"},
        {"10,000 nested arrays", {std::string(10'000, '[')}, "failed PdfContentTooDeep: Content nested too deeply"},
        {"operators past the budget", manyOperators, "truncated (PdfDiagnosticCode.budgetExhausted operators)"},
        {"1 GiB flate bomb as content", {}, "truncated (PdfDiagnosticCode.streamUndecodable Contents)"},
        {"100,000 x 100,000 indexed image",
         {"/Im Do",
          "/XObject << /Im 5 0 R >>",
          {PdfBuilder::stream("/Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8"
                              " /ColorSpace [/Indexed /DeviceRGB 255 <000000>]",
                              "0123456789")}},
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPageFixture page = c.page;
        std::vector<uint8_t> bytes;
        // The bomb needs a document built by hand, so its table entry has an empty page and is
        // recognised by its name. Renaming that case without "flate" would test an empty page
        // instead.
        if (std::string_view(c.name).find("flate") != std::string_view::npos) {
            PdfBuilder pdf;
            pdf.pageDocument(1, "/MediaBox [0 0 612 792] /Contents 4 0 R");
            pdf.add(PdfBuilder::stream("/Filter /FlateDecode", flateBomb(1)));
            bytes = pdf.build();
        }
        // The body runs under a time guard and a memory limit of 1 GiB. Reading the whole inflated
        // content, or making room for the large image, would go against that limit.
        LimitedRun run = runLimited(
            [&] {
                auto file = bytes.empty() ? page.open() : PdfFile::open(shareBytes(bytes));
                PdfDisplayList list = PdfDisplayLists::displayList(*file, 0);
                if (list.failed || list.truncated) {
                    // The budgets bound what a stopped page holds.
                    if (list.ops.size() > PdfInterpreter::kMaxOps + 1000)
                        return std::string("over the operation budget");
                    return endingOf(list);
                }
                // Only the image case is expected to get here with a complete list. Its 100,000 x
                // 100,000 pixels would take 30 GB as RGB and the stream holds ten bytes, so the
                // page must keep one image marked as missing and without pixels.
                auto images = opsOf<PdfDrawImage>(list);
                return std::string(images.size() == 1 && images[0]->missingData && images[0]->pixels.empty() ? "missing"
                                                                                                             : "drawn");
            },
            kivo::testing::hangGuardSeconds(), size_t(1) << 30);
        EXPECT_EQ(run.describe(), c.expected);
    }
}

// pdfimages's images of each page as "w×h kind" lines (kind jpeg, jpx or pixels), in page order;
// soft masks and colour-key masks belong to the image they mask.
std::map<int, std::multiset<std::string>> pdfimagesList(const std::filesystem::path& file,
                                                        const std::string& password) {
    std::map<int, std::multiset<std::string>> pages;
    // File name and password are quoted because they pass through a shell. Messages on the error
    // stream are dropped, so only the table is parsed.
    const std::string command = "pdfimages -list " + (password.empty() ? "" : "-upw " + shellQuote(password) + " ") +
                                shellQuote(file.string()) + " 2>/dev/null";
    std::istringstream lines(runCommand(command).output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0;
        std::string type, color, comp, bpc, enc;
        // The heading and the dashed rule do not start with a number, so the extraction fails and
        // they are passed over, as is any line with too few fields.
        if (!(fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc)) continue;
        if (type != "image" && type != "stencil") continue;
        // pdfimages counts pages from 1 and the display lists from 0. A multiset keeps repeats, so
        // an image drawn twice must be listed twice.
        pages[page - 1].insert(std::to_string(width) + "x" + std::to_string(height) + " " +
                               (enc == "jpeg" || enc == "jpx" ? enc : "pixels"));
    }
    return pages;
}

std::string joined(const std::multiset<std::string>& images) {
    std::string out;
    for (const auto& image : images) out += (out.empty() ? "" : ", ") + image;
    // Long lists are cut to 120 characters, dots included, to keep the report readable.
    return out.size() > 120 ? out.substr(0, 117) + "..." : out;
}

TEST(PdfDisplayListsTest, CorpusPagesUnderLimits) {
    const auto rows = corpusSample(manifestRows("pdf"));
    if (rows.empty()) GTEST_SKIP() << "no corpus";
    const bool havePdfimages = runCommand("command -v pdfimages").status == 0;
    size_t opened = 0, pages = 0, failedPages = 0, truncatedPages = 0, imagePages = 0, imageAgree = 0;
    std::map<std::string, size_t> reasons;
    std::vector<std::string> faults, differences;
    for (const auto& row : rows) {
        const std::filesystem::path path = corpusDir() / row[kFile];
        const std::vector<uint8_t> bytes = readFile(path);
        // An empty password column means that no password is passed at all, which is not the same
        // argument as an empty one.
        const std::optional<std::string> password =
            row[kPassword].empty() ? std::nullopt : std::optional(row[kPassword]);
        // Each file gets 30 seconds and 2 GiB. The body can only hand back text, so it writes
        // "open", then a "P" line per page with index, flags and error, and an "I" line per image
        // with page, size and kind; the loop further down reads these back.
        LimitedRun run = runLimited(
            [&] {
                std::ostringstream out;
                std::unique_ptr<PdfFile> file;
                try {
                    file = PdfFile::open(shareBytes(bytes), password);
                } catch (const std::exception&) {
                    // A file that does not open is no fault here: the text lacks the "open" prefix
                    // and the row is left out of the counts.
                    return std::string("closed\n");
                }
                out << "open\n";
                for (size_t i = 0; i < file->pages().size(); ++i) {
                    const PdfDisplayList list = PdfDisplayLists::displayList(*file, int(i));
                    out << "P " << i << " " << list.failed << " " << list.truncated << " " << list.error << "\n";
                    // JPEG data is recognised first. Any other image without data is written as
                    // "jpx", the name pdfimages gives to JPEG 2000, so one missing for another
                    // reason shows up as a difference unless pdfimages says jpx too.
                    for (const auto* image : opsOf<PdfDrawImage>(list))
                        out << "I " << i << " " << image->pixelWidth << "x" << image->pixelHeight << " "
                            << (image->isJpeg        ? "jpeg"
                                : image->missingData ? "jpx"
                                                     : "pixels")
                            << "\n";
                }
                return out.str();
            },
            30, size_t(2) << 30);
        // A run that did not finish is collected and the sweep goes on, so one pass reports all
        // such files; the list is asserted to be empty at the end.
        if (run.end != LimitedRun::End::finished) {
            faults.push_back(row[kFile] + ": " + run.describe());
            continue;
        }
        if (run.output.rfind("open", 0) != 0) continue;
        ++opened;
        std::map<int, std::multiset<std::string>> ours;
        std::istringstream lines(run.output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string tag;
            fields >> tag;
            if (tag == "P") {
                // The flags were written as 0 or 1, so they can be read as integers and added
                // straight to the totals.
                int index = 0, failed = 0, truncated = 0;
                fields >> index >> failed >> truncated;
                std::string error;
                // The error is the rest of the line and may contain spaces. It keeps the blank
                // that precedes it, which is why the reason below adds none.
                std::getline(fields, error);
                ++pages;
                failedPages += size_t(failed);
                truncatedPages += size_t(truncated);
                if (failed) ++reasons["failed (" + row[kFile] + "):" + error];
                if (truncated) ++reasons["truncated: " + row[kFile]];
            } else if (tag == "I") {
                int index = 0;
                std::string size, kind;
                fields >> index >> size >> kind;
                ours[index].insert(size + " " + kind);
            }
        }
        // Hostile files still count as opened and have their pages tallied, but their images are
        // not compared.
        if (!havePdfimages || !row[kHostile].empty()) continue;
        auto theirs = pdfimagesList(path, row[kPassword]);
        // The pages of both sides are joined, so an image that only one side found counts as a
        // disagreement. Looking up a page missing from one map gives an empty set there.
        std::set<int> withImages;
        for (const auto& [page, _] : ours) withImages.insert(page);
        for (const auto& [page, _] : theirs) withImages.insert(page);
        for (int page : withImages) {
            ++imagePages;
            // Multisets compare without regard to drawing order: the same sizes and kinds, equally
            // often, are enough.
            if (ours[page] == theirs[page])
                ++imageAgree;
            else
                differences.push_back(row[kFile] + " page " + std::to_string(page + 1) + ": ours " +
                                      joined(ours[page]) + "; pdfimages " + joined(theirs[page]));
        }
    }
    std::ostringstream note;
    note << opened << " files opened, " << pages << " pages, " << failedPages << " failed, " << truncatedPages
         << " truncated\n";
    for (const auto& [reason, count] : reasons) note << "  " << count << " x " << reason << "\n";
    note << imageAgree << " of " << imagePages << " pages with images agree with pdfimages\n";
    for (const auto& d : differences) note << "  " << d << "\n";
    std::cout << note.str();
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    // The threshold shrinks with the sampling step: a step of 1 asks for more than 500 opened
    // files, a step of 10 for more than 50.
    EXPECT_GT(opened, 500u / corpusSweepStep());
    if (imagePages) {
        // Integer arithmetic for at least nine in ten: 90 of 100 pages pass with 900 against 900,
        // and 89 fail with 890.
        EXPECT_GE(imageAgree * 10, imagePages * 9) << "images differ from pdfimages on more than a tenth of the pages";
    }
}

TEST(PdfDisplayListsTest, CorpusPagesWithInheritedResourcesAndInlineImages) {
    const auto rows = manifestRows("pdf");
    if (rows.empty()) GTEST_SKIP() << "no corpus";
    // Pages without /Resources of their own that draw XObjects through inherited ones.
    size_t inheriting = 0, drawing = 0;
    for (const auto& row : rows) {
        if (!row[kHostile].empty() || !row[kPassword].empty()) continue;
        std::unique_ptr<PdfFile> file;
        try {
            file = PdfFile::open(shareBytes(readFile(corpusDir() / row[kFile])));
        } catch (const std::exception&) {
            continue;
        }
        for (const auto& page : file->pages()) {
            // A page with its own entry is skipped; for the rest, page.resources is what the page
            // tree passed down.
            if (page.dict->get("Resources")) continue;
            auto resources = file->store().asDict(page.resources);
            if (!resources || !file->store().asDict((*resources)["XObject"])) continue;
            ++inheriting;
            const auto list = PdfDisplayLists::displayList(*file, page.info.index);
            // An image or a saved graphics state is taken as a sign that the page drew something.
            // The test asks this of one page at least, since a page may inherit resources it does
            // not use.
            if (!opsOf<PdfDrawImage>(list).empty() || !opsOf<PdfSaveGState>(list).empty()) ++drawing;
        }
    }
    std::cout << drawing << " of " << inheriting << " pages with inherited XObject resources draw from them\n";
    EXPECT_GT(drawing, 0u);

    for (const char* name : {"pdf/qpdf/qtest/inline-images.pdf", "pdf/qpdf/qtest/large-inline-image.pdf"}) {
        SCOPED_TRACE(name);
        auto file = PdfFile::open(shareBytes(readFile(corpusDir() / name)));
        auto theirs = pdfimagesList(corpusDir() / name, "");
        for (size_t i = 0; i < file->pages().size(); ++i) {
            const auto list = PdfDisplayLists::displayList(*file, int(i));
            // Only the number of images per page is compared here, not their sizes or kinds.
            EXPECT_EQ(opsOf<PdfDrawImage>(list).size(), theirs[int(i)].size()) << "page " << i;
        }
    }
}

// A fill, stroke or clip as device-space numbers and a colour, from either side.
struct TraceOp {
    // One of "fill", "fill-eo", "clip", "clip-eo" or "stroke"; the "-eo" ending marks the even-odd
    // rule.
    std::string kind;
    std::vector<double> points; // every coordinate of every verb, in order
    // Components run from 0 to 255 and stay 0 for clips, which have no colour.
    int red = 0, green = 0, blue = 0;
    // Line width in device space, scaled by the transform; 0 for anything but a stroke.
    double width = 0;
};

// Keeps only clips, fills and strokes. Text, images, saves and restores leave no entry, so
// positions here match mutool's path elements and not the indexes of list.ops.
std::vector<TraceOp> oursTrace(const PdfDisplayList& list) {
    std::vector<TraceOp> out;
    auto points = [](const PdfPath& path) {
        std::vector<double> p;
        for (const auto& v : path) {
            // Closing a path adds no point. The other trace leaves closings out as well, so the
            // coordinate counts can agree.
            if (v.kind == PdfPathKind::close) continue;
            p.insert(p.end(), {v.x1, v.y1});
            if (v.kind == PdfPathKind::cubic) p.insert(p.end(), {v.x2, v.y2, v.x3, v.y3});
        }
        return p;
    };
    // The alpha byte is dropped, so opacity is not part of the comparison.
    auto colour = [](TraceOp& op, uint32_t argb) {
        op.red = int((argb >> 16) & 0xFF);
        op.green = int((argb >> 8) & 0xFF);
        op.blue = int(argb & 0xFF);
    };
    for (const auto& op : list.ops) {
        if (const auto* clip = std::get_if<PdfClipPath>(&op))
            out.push_back({clip->evenOdd ? "clip-eo" : "clip", points(clip->path)});
        if (const auto* fill = std::get_if<PdfFillPath>(&op)) {
            out.push_back({fill->evenOdd ? "fill-eo" : "fill", points(fill->path)});
            colour(out.back(), fill->argb);
        }
        if (const auto* stroke = std::get_if<PdfStrokePath>(&op)) {
            out.push_back({"stroke", points(stroke->path)});
            colour(out.back(), stroke->argb);
            out.back().width = stroke->width;
        }
    }
    return out;
}

// mutool's trace device: paths in their own space under the element's transform, which already
// maps to the page's top-left corner with y down.
std::vector<TraceOp> mutoolTrace(const std::string& xml) {
    std::vector<TraceOp> out;
    const std::regex attribute(R"re((\w+)="([^"]*)")re");
    double m[6] = {1, 0, 0, 1, 0, 0};
    // True from a path's opening tag to its closing one; point elements outside that span are
    // ignored.
    bool open = false;
    std::istringstream lines(xml);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> attrs;
        // Attributes are gathered line by line, which relies on each element standing on a line of
        // its own.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), attribute); it != std::sregex_iterator(); ++it)
            attrs[(*it)[1]] = (*it)[2];
        auto numbers = [](const std::string& text) {
            std::vector<double> v;
            std::istringstream in(text);
            for (double d; in >> d;) v.push_back(d);
            return v;
        };
        const bool fill = line.find("<fill_path") != std::string::npos,
                   stroke = line.find("<stroke_path") != std::string::npos,
                   clip = line.find("<clip_path") != std::string::npos;
        if (fill || stroke || clip) {
            const bool evenOdd = attrs["winding"] == "eofill";
            TraceOp op{fill ? (evenOdd ? "fill-eo" : "fill") : stroke ? "stroke" : (evenOdd ? "clip-eo" : "clip"), {}};
            auto t = numbers(attrs["transform"]);
            // The matrix stays in force for the point lines that follow, as those carry no
            // transform themselves.
            if (t.size() == 6) std::copy(t.begin(), t.end(), m);
            auto c = numbers(attrs["color"]);
            // A single gray component is repeated for red, green and blue, so 0.5 gives 128 three
            // times. With any other count but three the colour stays black.
            if (c.size() == 1) c = {c[0], c[0], c[0]};
            if (c.size() == 3) {
                op.red = int(std::lround(c[0] * 255));
                op.green = int(std::lround(c[1] * 255));
                op.blue = int(std::lround(c[2] * 255));
            }
            // The width grows by the length of the transformed x unit vector. Under "2 0 0 2" a
            // width of 3 becomes 3 x 2 = 6.
            if (stroke) op.width = std::atof(attrs["linewidth"].c_str()) * std::sqrt(m[0] * m[0] + m[1] * m[1]);
            out.push_back(op);
            open = true;
            continue;
        }
        // Matches closing tags such as "</fill_path>". An opening tag with attributes has a blank
        // after "_path" and was already handled above.
        if (line.find("_path>") != std::string::npos) open = false;
        if (!open) continue;
        // Applies the current matrix to one point. Under 1 0 0 -1 0 792, the point (5, 5) becomes
        // (5, 787).
        auto map = [&](const char* x, const char* y) {
            const double px = std::atof(attrs[x].c_str()), py = std::atof(attrs[y].c_str());
            out.back().points.insert(out.back().points.end(),
                                     {m[0] * px + m[2] * py + m[4], m[1] * px + m[3] * py + m[5]});
        };
        if (line.find("<moveto") != std::string::npos || line.find("<lineto") != std::string::npos) map("x", "y");
        if (line.find("<curveto") != std::string::npos) {
            // The control points go in before the end point, the order in which the other trace
            // stores a cubic.
            map("x1", "y1");
            map("x2", "y2");
            map("x3", "y3");
        }
    }
    return out;
}

// Used only to describe a pair of records when a comparison fails.
std::string traceText(const TraceOp& op) {
    std::ostringstream out;
    out << op.kind << " rgb(" << op.red << "," << op.green << "," << op.blue << ") w" << op.width << " [";
    for (double p : op.points) out << " " << p;
    return out.str() + " ]";
}

TEST(PdfDisplayListsTest, VectorPagesAgreeWithMutoolTrace) {
    if (runCommand("command -v mutool").status != 0) GTEST_SKIP() << "mutool (mupdf-tools) is not installed";
    const std::string form = "/XObject << /F 5 0 R >>";
    const struct {
        const char* name;
        std::string content;
        std::string mediaBox;
        std::string resources = {};
        std::vector<std::string> objects = {};
    } pages[] = {
        {"clip, scaled stroke, even-odd fill",
         "q 1 0 0 rg 10 10 100 50 re W n 0 0 1 RG 2 0 0 2 5 5 cm 3 w 0 0 m 50 50 l 60 10 70 20 80 0 c S Q 0.5 g 20 20 m 40 20 l 30 40 l h f*",
         "[0 0 612 792]"},
        {"rotated and skewed rectangles, v and y curves",
         "q 0.866 0.5 -0.5 0.866 200 300 cm 0 0.5 0 rg 0 0 80 40 re f 1 0.2 0.3 1 0 0 cm 0.2 0.4 0.6 RG 10 10 m 20 30 40 40 v 60 0 70 10 y S Q",
         "[0 0 612 792]"},
        {"fill and stroke together, nested clips, offset media box",
         "q 60 60 200 200 re W* n q 100 100 m 200 100 l 150 200 l h W n 0.9 0.1 0.1 rg 0.1 0.1 0.9 RG 4 w 80 80 150 150 re B Q 120 120 m 180 140 l 160 190 l b* Q",
         "[50 50 662 842]"},
        {"form with a box and a matrix",
         "q 1 0 0 1 50 50 cm 0.3 g /F Do Q 0 0 5 5 re f",
         "[0 0 612 792]",
         form,
         {PdfBuilder::stream("/Subtype /Form /BBox [0 0 100 50] /Matrix [2 0 0 1 10 10]",
                             "0 0 1 rg 0 0 30 30 re f 5 5 m 95 45 l S")}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        PdfPageFixture fixture{page.content, page.resources, page.objects};
        fixture.mediaBox = page.mediaBox;
        const auto ours = oursTrace(fixture.list());
        // The process number keeps test processes that run side by side from writing to the same
        // file.
        const auto path = std::filesystem::temp_directory_path() / ("kivo_trace_" + std::to_string(getpid()) + ".pdf");
        {
            const auto bytes = fixture.bytes();
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before mutool opens the file.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const auto theirs =
            mutoolTrace(runCommand("mutool draw -F trace -o - " + shellQuote(path.string()) + " 2>/dev/null").output);
        // The file is removed before the assertions, because a failed ASSERT leaves the test at
        // once.
        std::filesystem::remove(path);
        // Both lists are indexed together below, so unequal lengths must stop the test here; the
        // same holds for the points of each pair.
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE("ours " + traceText(ours[i]) + "\nmutool " + traceText(theirs[i]));
            EXPECT_EQ(ours[i].kind, theirs[i].kind);
            ASSERT_EQ(ours[i].points.size(), theirs[i].points.size());
            for (size_t k = 0; k < ours[i].points.size(); ++k)
                EXPECT_NEAR(ours[i].points[k], theirs[i].points[k], 0.01);
            // A difference of one step allows for rounding: gray 0.5 is 127.5 on this scale and
            // may end as 127 or 128.
            EXPECT_NEAR(ours[i].red, theirs[i].red, 1);
            EXPECT_NEAR(ours[i].green, theirs[i].green, 1);
            EXPECT_NEAR(ours[i].blue, theirs[i].blue, 1);
            EXPECT_NEAR(ours[i].width, theirs[i].width, 0.01);
        }
    }
}

} // namespace
