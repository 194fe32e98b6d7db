// The text runs of every corpus page, joined in order, against pdftotext -raw (poppler-utils):
// both sides NFKC-normalised and stripped of white space, since runs carry no inferred spaces.

#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/limited_run.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/python_tool.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <sstream>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Compares the text this engine finds on the corpus pages with what pdftotext prints for the same
// files. For each file both extractions run side by side and mark page ends with a form feed; the
// outputs are then cut at those marks, normalised in the same way and matched by page index.
// Single differences are printed but do not fail the test, which asks for agreement on 95 % of the
// pages where pdftotext found text.
std::string normalised(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8), out;
    if (U_SUCCESS(status)) out = nfkc->normalize(text, status);
    // Without a working normaliser the text is compared as it came, less its white space.
    if (U_FAILURE(status)) out = text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < out.length();) {
        const UChar32 c = out.char32At(i);
        // Two tests are needed: u_isspace also covers the control codes U+001C to U+001F, which
        // lack the White_Space property.
        if (!u_isUWhiteSpace(c) && !u_isspace(c)) kept.append(c);
        // Steps over one or two UTF-16 units, so a surrogate pair is kept or dropped whole.
        i += U16_LENGTH(c);
    }
    std::string result;
    kept.toUTF8String(result);
    return result;
}

TEST(PdfTextCorpusTest, RunsAgreeWithPdftotext) {
    const auto rows = manifestRows("pdf");
    if (rows.empty()) GTEST_SKIP() << "no corpus";
    if (runCommand("command -v pdftotext").status != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    size_t compared = 0, agree = 0;
    std::vector<std::string> differences;
    for (const auto& row : rows) {
        if (!row[kHostile].empty()) continue;
        const std::filesystem::path path = corpusDir() / row[kFile];
        const std::string password = row[kPassword];
        // The shell gives pdftotext a processor-time limit (a hang guard only) and becomes it.
        const std::string command = "ulimit -t 20; exec pdftotext -q -raw " +
                                    (password.empty() ? "" : "-upw " + shellQuote(password) + " ") +
                                    shellQuote(path.string()) + " - 2>/dev/null";
        // pdftotext reads the file while this side does: its output is collected afterwards.
        FILE* peer = popen(command.c_str(), "r");
        ASSERT_TRUE(peer) << command;
        const std::vector<uint8_t> bytes = readFile(path);
        LimitedRun run = runLimited(
            [&] {
                std::string out;
                try {
                    auto file =
                        PdfFile::open(shareBytes(bytes), password.empty() ? std::nullopt : std::optional(password));
                    for (size_t i = 0; i < file->pages().size(); ++i) {
                        std::string text;
                        for (const auto& r : PdfDisplayLists::displayList(*file, int(i)).textRuns) text += r.text;
                        out += text;
                        // The mark follows empty pages and the last page too, which keeps index
                        // and page in step: pages ab, nothing and c give three pieces when split,
                        // with no fourth after the final mark.
                        out += '\f';
                    }
                } catch (const std::exception&) {
                    // An exception on a later page also discards the pages already gathered. Real
                    // page output ends in a form feed, so it cannot be mistaken for this word.
                    return std::string("closed");
                }
                return out;
            },
            30, size_t(2) << 30);
        std::vector<std::string> theirs;
        {
            std::string all, page;
            char buffer[65536];
            // Reads to the end before pclose, which waits for the child and closes the pipe;
            // closing first would lose output.
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, peer)) > 0;) all.append(buffer, n);
            pclose(peer);
            std::istringstream pages(all);
            while (std::getline(pages, page, '\f')) theirs.push_back(normalised(page));
        }
        const bool closed = run.output == "closed";
        std::vector<std::string> ours;
        if (!closed) {
            std::istringstream pages(run.output);
            std::string page;
            while (std::getline(pages, page, '\f')) ours.push_back(normalised(page));
        }
        for (size_t i = 0; i < theirs.size(); ++i) {
            // Pages without text on the pdftotext side stay out of the count, even if runs were
            // found here.
            if (theirs[i].empty()) continue;
            ++compared;
            // A page missing here counts as empty and so as a difference, as do the pages of a
            // file that did not open.
            const std::string mine = i < ours.size() ? ours[i] : std::string();
            if (mine == theirs[i])
                ++agree;
            else
                differences.push_back(row[kFile] + " page " + std::to_string(i + 1) +
                                      (closed         ? ": does not open here"
                                       : mine.empty() ? ": no runs"
                                                      : ": text differs"));
        }
    }
    std::cout << agree << " of " << compared << " pages with text agree with pdftotext -raw\n";
    for (const auto& d : differences) std::cout << "  " << d << "\n";
    // Whole-number form of the 95 % rule: of 200 compared pages, 190 must agree.
    EXPECT_GE(agree * 100, compared * 95) << "fewer than 95 % of the pages agree with pdftotext";
}

} // namespace
