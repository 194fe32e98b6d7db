#pragma once

// LibreOffice as the peer of the spreadsheet and Word layout benchmarks: the headless conversion of
// a workbook to CSV or of a word-processing document to PDF, timed from outside, with its start-up
// (a tiny file converted in the same run) subtracted. The PDF conversion also renders, so as a
// layout time it is an upper bound. Install it with bench/install_libreoffice.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Seconds for one conversion to `format` ("csv", "pdf") with a private profile under `workDir`;
// negative when it failed.
inline double libreOfficeConvertSeconds(const std::filesystem::path& workDir, const std::filesystem::path& input,
                                        const std::string& format) {
    std::filesystem::path out = workDir / format;
    std::string command = "soffice -env:UserInstallation=file://" + (workDir / "profile").string() +
                          " --headless --convert-to " + format + " --outdir '" + out.string() + "' '" +
                          input.string() + "' >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? seconds : -1;
}

inline double libreOfficeCsvSeconds(const std::filesystem::path& workDir, const std::filesystem::path& input) {
    return libreOfficeConvertSeconds(workDir, input, "csv");
}

// Runs a manual-time benchmark of converting `input` to `format`, less the start-up measured on `tiny`.
inline void timeLibreOfficeConversion(benchmark::State& state, const std::filesystem::path& workDir,
                                      const std::filesystem::path& input, const std::filesystem::path& tiny,
                                      const std::string& format) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("soffice missing: run bench/install_libreoffice.sh");
    libreOfficeConvertSeconds(workDir, tiny, format); // the profile is created on the first start
    for (auto _ : state) {
        // On a busy machine start-up time only ever grows: its smallest of two measures is the
        // better estimate of what the conversion of `input` also paid.
        double startup = std::min(libreOfficeConvertSeconds(workDir, tiny, format),
                                  libreOfficeConvertSeconds(workDir, tiny, format));
        double total = libreOfficeConvertSeconds(workDir, input, format);
        if (startup < 0 || total < 0) return state.SkipWithError("conversion failed");
        state.SetIterationTime(std::max(total - startup, 1e-6));
    }
}

inline void timeLibreOfficeCsv(benchmark::State& state, const std::filesystem::path& workDir,
                               const std::filesystem::path& input, const std::filesystem::path& tiny) {
    timeLibreOfficeConversion(state, workDir, input, tiny, "csv");
}

// A word-processing document to PDF: layout and rendering.
inline void timeLibreOfficePdf(benchmark::State& state, const std::filesystem::path& workDir,
                               const std::filesystem::path& input, const std::filesystem::path& tiny) {
    timeLibreOfficeConversion(state, workDir, input, tiny, "pdf");
}

} // namespace bench
