#pragma once

// What the PDF benchmarks share: a benchmark file with its bytes, and running a peer's command
// line on it.

#include "office_engine/io/byte_view.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pdf_bench {

struct BenchFile {
    std::filesystem::path path;
    std::optional<std::string> password;
    std::shared_ptr<const kivo::ByteBuffer> bytes;
};

// The text as one shell word.
inline std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

} // namespace pdf_bench
