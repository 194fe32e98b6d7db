// Opens one PDF file as the product's opening path does and builds every page's display list with
// its text, as a whole process: what a user's first open of the file costs, start to exit. The
// benchmark bench/pdf_first_open_bench.cpp runs it beside mutool and qpdf.
//
//   pdf_open_driver [--password P] [--passes N] [--text] FILE
//
// --passes N repeats the work N times in the one process and prints each pass's wall and processor
// time in milliseconds (the first pass against the repeats); --text prints each page's text runs.
// Exits 0 when the file opened (pages that fail are part of the work), 1 when it did not.

#include "office_engine/pdf/io/pdf_open_payload.h"
#include "tools/office_open_driver/open_driver_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace kivo;
using namespace office_open_driver;

// One open and every page's list; the count of text characters, so the work cannot be left out.
size_t pass(const std::shared_ptr<const ByteBuffer>& bytes, const std::optional<std::string>& password, bool print) {
    pdf::PdfOpenPayload payload = pdf::PdfOpenPayload::open(ByteView(bytes), password);
    size_t chars = 0;
    for (size_t i = 0; i < payload.pageCount(); ++i) {
        const pdf::PdfDisplayList& list = payload.displayList(int(i));
        if (print) std::printf("-- page %zu%s\n", i + 1, list.failed ? " (failed)" : "");
        for (const auto& run : list.textRuns) {
            chars += run.text.size();
            if (print) std::printf("%s\n", run.text.c_str());
        }
    }
    return chars;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> password;
    int passes = 1;
    bool text = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--password") && i + 1 < argc)
            password = argv[++i];
        else if (!std::strcmp(argv[i], "--passes") && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--text"))
            text = true;
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: pdf_open_driver [--password P] [--passes N] [--text] FILE\n");
        return 2;
    }
    const auto bytes = readFile(path);
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    try {
        for (int p = 0; p < passes; ++p) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuMs();
            const size_t chars = pass(bytes, password, text && p == 0);
            const double ms = msSince(start);
            if (passes > 1) std::printf("pass %d: %.2f ms (%.2f ms processor, %zu characters)\n", p + 1, ms, cpuMs() - cpuStart, chars);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path, e.what());
        return 1;
    }
    return 0;
}
