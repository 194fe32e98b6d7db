#pragma once

// Runs Python helpers from tests: archives written by Python's zipfile, compound files read by
// olefile, packages decrypted by msoffcrypto-tool. Tests skip when no interpreter with the
// modules they need is installed.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#ifndef VUDOZOR_SOURCE_DIR
#error "VUDOZOR_SOURCE_DIR must name the checkout"
#endif

namespace kivo::testing {

inline std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct CommandResult {
    int status = -1;
    std::string output; // standard output only
};

inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The first of $VUDOZOR_PYTHON, the system's python3 and the python3 on the path that can import
// every module named; "" when none can.
inline std::string pythonWith(std::initializer_list<const char*> modules) {
    std::string imports = "import sys";
    for (const char* m : modules) imports += ", " + std::string(m);
    std::string candidates[3];
    if (const char* env = std::getenv("VUDOZOR_PYTHON"); env && *env) candidates[0] = env;
    candidates[1] = "/usr/bin/python3";
    candidates[2] = "python3";
    for (const std::string& python : candidates) {
        if (python.empty()) continue;
        if (runCommand(shellQuote(python) + " -c " + shellQuote(imports) + " >/dev/null 2>&1").status == 0)
            return python;
    }
    return "";
}

inline std::filesystem::path sourcePath(const std::string& relative) {
    return std::filesystem::path(VUDOZOR_SOURCE_DIR) / relative;
}

// A fresh, empty folder for one test's files, of this process alone (test programs of several
// checkouts may run at once on one machine), removed with everything in it at the end of scope.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::path(::testing::TempDir()) / ("kivo_" + name + "_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace kivo::testing
