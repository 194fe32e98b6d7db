// Display lists of whole documents: the page-by-page opening payload, hostile content under time
// and memory limits (each ends early with a truncated or failed list), and every page of the
// shared corpus, with the images of each page checked against pdfimages.

#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"
#include "office_engine/pdf/io/pdf_open_payload.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/limited_run.h"
#include "tests/office_engine/support/pdf_page_fixture.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <sstream>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

TEST(PdfDisplayListsTest, OpeningPayloadBuildsListsOnFirstUse) {
    PdfBuilder pdf;
    pdf.pageDocument(3, "/MediaBox [0 0 612 792] /Contents 99 0 R");
    std::vector<std::pair<double, std::string>> progress;
    auto payload = PdfOpenPayload::open(shareBytes(pdf.build()), std::nullopt,
                                        [&](double fraction, std::string_view stage) { progress.emplace_back(fraction, stage); });
    EXPECT_EQ(progress, (std::vector<std::pair<double, std::string>>{{0.42, "xref"}, {0.72, "display"}, {0.92, "apply"}}));
    EXPECT_EQ(payload.pageCount(), 3u);
    EXPECT_TRUE(payload.displayList(-5).ops.empty());
    EXPECT_TRUE(payload.displayList(99).ops.empty());
    EXPECT_EQ(failure([] { PdfOpenPayload::open(shareText("not a pdf"), std::nullopt); }), "PdfOpenException.PdfOpenError.badHeader");
}

// A Flate stream that inflates to `gib` GiB of zeros: one compressed MiB repeated, never the whole
// output compressed (the filter does not check the Adler-32 sum).
std::string flateBomb(int gib) {
    std::vector<uint8_t> zeros(1 << 20), out(1 << 20);
    z_stream zs{};
    deflateInit(&zs, 9);
    auto chunk = [&](int flush, bool input) {
        zs.next_in = input ? zeros.data() : nullptr;
        zs.avail_in = input ? uInt(zeros.size()) : 0;
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        deflate(&zs, flush);
        return std::string(out.begin(), out.begin() + std::ptrdiff_t(out.size() - zs.avail_out));
    };
    std::string data = chunk(Z_SYNC_FLUSH, true);
    const std::string repeat = chunk(Z_SYNC_FLUSH, true);
    for (int i = 2; i < gib * 1024; ++i) data += repeat;
    data += chunk(Z_FINISH, false);
    deflateEnd(&zs);
    return data;
}

TEST(PdfDisplayListsTest, HostileContentEndsEarly) {
    // Each form draws the next one ten times, 32 levels deep.
    PdfPageFixture formBomb{"/F Do", "/XObject << /F 5 0 R >>"};
    for (int level = 0; level < 32; ++level) {
        const int next = 5 + level + 1;
        std::string draws;
        for (int i = 0; i < 10; ++i) draws += "/F Do ";
        formBomb.objects.push_back(PdfBuilder::stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F " + std::to_string(next) + " 0 R >> >>",
                                                      level == 31 ? "0 0 1 1 re f" : draws));
    }
    PdfPageFixture manyOperators{std::string(2 * (PdfInterpreter::kMaxOperators + 10), 'n')};
    for (size_t i = 1; i < manyOperators.content.size(); i += 2) manyOperators.content[i] = ' ';
    const struct {
        const char* name;
        PdfPageFixture page;
        const char* expected;
    } cases[] = {
        {"form bomb", formBomb, "truncated"},
        {"10,000 nested arrays", {std::string(10'000, '[')}, "failed PdfContentTooDeep: Content nested too deeply"},
        {"operators past the budget", manyOperators, "truncated"},
        {"1 GiB flate bomb as content", {}, "truncated"},
        {"100,000 x 100,000 indexed image", {"/Im Do", "/XObject << /Im 5 0 R >>",
                                             {PdfBuilder::stream("/Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8"
                                                                 " /ColorSpace [/Indexed /DeviceRGB 255 <000000>]", "0123456789")}},
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPageFixture page = c.page;
        std::vector<uint8_t> bytes;
        if (std::string_view(c.name).find("flate") != std::string_view::npos) {
            PdfBuilder pdf;
            pdf.pageDocument(1, "/MediaBox [0 0 612 792] /Contents 4 0 R");
            pdf.add(PdfBuilder::stream("/Filter /FlateDecode", flateBomb(1)));
            bytes = pdf.build();
        }
        LimitedRun run = runLimited(
            [&] {
                auto file = bytes.empty() ? page.open() : PdfFile::open(shareBytes(bytes));
                PdfDisplayList list = PdfDisplayLists::displayList(*file, 0);
                if (list.failed) return "failed " + list.error;
                if (list.truncated) return std::string("truncated");
                auto images = opsOf<PdfDrawImage>(list);
                return std::string(images.size() == 1 && images[0]->missingData && images[0]->pixels.empty() ? "missing" : "drawn");
            },
            5, size_t(1) << 30);
        EXPECT_EQ(run.describe(), c.expected);
    }
}

// pdfimages's images of each page as "w×h kind" lines (kind jpeg, jpx or pixels), in page order;
// soft masks and colour-key masks belong to the image they mask.
std::map<int, std::multiset<std::string>> pdfimagesList(const std::filesystem::path& file, const std::string& password) {
    std::map<int, std::multiset<std::string>> pages;
    const std::string command = "pdfimages -list " + (password.empty() ? "" : "-upw " + shellQuote(password) + " ") + shellQuote(file.string()) + " 2>/dev/null";
    std::istringstream lines(runCommand(command).output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0;
        std::string type, color, comp, bpc, enc;
        if (!(fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc)) continue;
        if (type != "image" && type != "stencil") continue;
        pages[page - 1].insert(std::to_string(width) + "x" + std::to_string(height) + " " + (enc == "jpeg" || enc == "jpx" ? enc : "pixels"));
    }
    return pages;
}

std::string joined(const std::multiset<std::string>& images) {
    std::string out;
    for (const auto& image : images) out += (out.empty() ? "" : ", ") + image;
    return out.size() > 120 ? out.substr(0, 117) + "..." : out;
}

TEST(PdfDisplayListsTest, CorpusPagesUnderLimits) {
    const auto rows = manifestRows("pdf");
    if (rows.empty()) GTEST_SKIP() << "no corpus";
    const bool havePdfimages = runCommand("command -v pdfimages").status == 0;
    size_t opened = 0, pages = 0, failedPages = 0, truncatedPages = 0, imagePages = 0, imageAgree = 0;
    std::map<std::string, size_t> reasons;
    std::vector<std::string> faults, differences;
    for (const auto& row : rows) {
        const std::filesystem::path path = corpusDir() / row[kFile];
        const std::vector<uint8_t> bytes = readFile(path);
        const std::optional<std::string> password = row[kPassword].empty() ? std::nullopt : std::optional(row[kPassword]);
        LimitedRun run = runLimited(
            [&] {
                std::ostringstream out;
                std::unique_ptr<PdfFile> file;
                try {
                    file = PdfFile::open(shareBytes(bytes), password);
                } catch (const std::exception&) {
                    return std::string("closed\n");
                }
                out << "open\n";
                for (size_t i = 0; i < file->pages().size(); ++i) {
                    const PdfDisplayList list = PdfDisplayLists::displayList(*file, int(i));
                    out << "P " << i << " " << list.failed << " " << list.truncated << " " << list.error << "\n";
                    for (const auto* image : opsOf<PdfDrawImage>(list))
                        out << "I " << i << " " << image->pixelWidth << "x" << image->pixelHeight << " "
                            << (image->isJpeg ? "jpeg" : image->missingData ? "jpx" : "pixels") << "\n";
                }
                return out.str();
            },
            30, size_t(2) << 30);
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
                int index = 0, failed = 0, truncated = 0;
                fields >> index >> failed >> truncated;
                std::string error;
                std::getline(fields, error);
                ++pages;
                failedPages += size_t(failed);
                truncatedPages += size_t(truncated);
                if (failed) ++reasons["failed:" + error];
                if (truncated) ++reasons["truncated"];
            } else if (tag == "I") {
                int index = 0;
                std::string size, kind;
                fields >> index >> size >> kind;
                ours[index].insert(size + " " + kind);
            }
        }
        if (!havePdfimages || !row[kHostile].empty()) continue;
        auto theirs = pdfimagesList(path, row[kPassword]);
        std::set<int> withImages;
        for (const auto& [page, _] : ours) withImages.insert(page);
        for (const auto& [page, _] : theirs) withImages.insert(page);
        for (int page : withImages) {
            ++imagePages;
            if (ours[page] == theirs[page]) ++imageAgree;
            else differences.push_back(row[kFile] + " page " + std::to_string(page + 1) + ": ours " + joined(ours[page]) + "; pdfimages " +
                                       joined(theirs[page]));
        }
    }
    std::ostringstream note;
    note << opened << " files opened, " << pages << " pages, " << failedPages << " failed, " << truncatedPages << " truncated\n";
    for (const auto& [reason, count] : reasons) note << "  " << count << " x " << reason << "\n";
    note << imageAgree << " of " << imagePages << " pages with images agree with pdfimages\n";
    for (const auto& d : differences) note << "  " << d << "\n";
    std::cout << note.str();
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    EXPECT_GT(opened, 500u);
    if (imagePages) EXPECT_GE(imageAgree * 10, imagePages * 9) << "images differ from pdfimages on more than a tenth of the pages";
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
            if (page.dict->get("Resources")) continue;
            auto resources = file->store().asDict(page.resources);
            if (!resources || !file->store().asDict((*resources)["XObject"])) continue;
            ++inheriting;
            const auto list = PdfDisplayLists::displayList(*file, page.info.index);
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
            EXPECT_EQ(opsOf<PdfDrawImage>(list).size(), theirs[int(i)].size()) << "page " << i;
        }
    }
}

} // namespace
