#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace vudozor {

// The records that cross the native library's boundary, fields in wire order. Each has value
// equality over all its fields and a hash that combines its fields' hashes with exclusive-or (a
// boolean counts 1231 for true and 1237 for false).

// One picture of a remote screen, or the end of the tunnel (closeCode not 0; the picture fields are
// then empty).
struct ScreenFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    // width × height × 4 bytes, rows from the top, no padding, each pixel blue, green, red, alpha.
    // Compared by identity: two frames are equal only when they share one buffer.
    QByteArray pixels;
    QString message;
    uint16_t closeCode = 0;

    bool isClose() const { return closeCode != 0; }
    // The picture over the frame's own bytes (no copy; the image keeps the buffer alive). Null for
    // a closing frame.
    QImage toImage() const;

    bool operator==(const ScreenFrame& other) const;
    size_t hash() const;
};

// One input for a watched screen. Fields a kind does not use stay 0, false or empty.
struct ScreenInput {
    QString kind; // "pointer", "key", "paste", "pause" or "close"
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t mask = 0; // bit 0 left, 1 middle, 2 right, 3 wheel up, 4 wheel down
    uint32_t key = 0; // X11 keysym
    bool down = false;
    QString text;

    bool operator==(const ScreenInput& other) const = default;
    size_t hash() const;
};

// One event of an owned child process.
struct OwnedEvent {
    // 1 or 2: an output line (standard output, standard error); 3: exited with `code`; 4: failed.
    uint8_t kind = 0;
    QString text;
    int32_t code = 0;

    bool operator==(const OwnedEvent& other) const = default;
    size_t hash() const;
};

} // namespace vudozor
