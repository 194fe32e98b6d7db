#pragma once

// LibreOffice as the peer of the spreadsheet benchmarks: the headless conversion of a workbook to
// CSV, timed from outside, with its start-up (a tiny workbook converted in the same run)
// subtracted. Install it with bench/install_libreoffice.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Seconds for one conversion with a private profile under `workDir`; negative when it failed.
inline double libreOfficeCsvSeconds(const std::filesystem::path& workDir, const std::filesystem::path& input) {
    std::filesystem::path out = workDir / "csv";
    std::string command = "soffice -env:UserInstallation=file://" + (workDir / "profile").string() +
                          " --headless --convert-to csv --outdir '" + out.string() + "' '" + input.string() +
                          "' >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? seconds : -1;
}

// Runs a manual-time benchmark of converting `input`, less the start-up measured on `tiny`.
inline void timeLibreOfficeCsv(benchmark::State& state, const std::filesystem::path& workDir,
                               const std::filesystem::path& input, const std::filesystem::path& tiny) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("soffice missing: run bench/install_libreoffice.sh");
    libreOfficeCsvSeconds(workDir, tiny); // the profile is created on the first start
    for (auto _ : state) {
        double startup = libreOfficeCsvSeconds(workDir, tiny);
        double total = libreOfficeCsvSeconds(workDir, input);
        if (startup < 0 || total < 0) return state.SkipWithError("conversion failed");
        state.SetIterationTime(std::max(total - startup, 1e-6));
    }
}

} // namespace bench
