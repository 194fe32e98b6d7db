#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace vudozor {

// The opened native library: its entry points, nothing else. Made by the bridge runtime; it carries
// no state of its own, and the library stays loaded for the life of the process.
struct NativeLibWire {
    using PostFn = int (*)(void* host, int64_t port, uint8_t* message, size_t length);

    int32_t (*contentHash)() = nullptr;
    void (*init)(void* host, PostFn post) = nullptr;
    uint8_t* (*bufferNew)(size_t capacity) = nullptr;
    uint8_t* (*bufferGrow)(uint8_t* buffer, size_t capacity) = nullptr;
    void (*callSync)(int32_t function, uint8_t* request, size_t length, uint8_t** reply, size_t* replyLength) = nullptr;
    void (*callAsync)(int32_t function, int64_t ackPort, uint8_t* request, size_t length) = nullptr;
    void (*release)(uint8_t* buffer) = nullptr;
    void (*shutdown)() = nullptr;

    // Opens the library file at `path` and binds every entry point; raises a StateError with the
    // loader's text when the file cannot be opened or lacks an entry point.
    static NativeLibWire open(const QString& path);
};

} // namespace vudozor
