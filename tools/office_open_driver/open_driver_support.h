#pragma once

// What the open drivers share: the file read whole, and the times each pass reports.

#include "office_engine/io/byte_view.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>

namespace office_open_driver {

// The whole file in one read, as the product's file layer reads it; null when it cannot be read.
inline std::shared_ptr<kivo::ByteBuffer> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    auto bytes = std::make_shared<kivo::ByteBuffer>(size_t(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(bytes->size()))) return nullptr;
    return bytes;
}

// The processor time of this process so far, in milliseconds (its worker threads included): on a
// busy machine the wall time of one pass also counts other programs.
inline double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace office_open_driver
