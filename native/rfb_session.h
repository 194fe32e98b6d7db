#pragma once

// The viewer side of the tunnel's picture protocol (see TUNNEL_PROTOCOL.md): RFB 3.8 without
// authentication, 32-bit BGRX pixels, raw rectangles and the desktop-size pseudo-rectangle. It is
// plain code over bytes: the watch feeds it what the tunnel delivers and sends what it queues.

#include "wire_codec.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vudozor_screen {

// The server broke the protocol or asked for more than the budgets allow.
class RfbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RfbSession {
public:
    // Consumes bytes from the server up to the end of `size` or the first time the picture is laid
    // out anew (the server's first size, or a change of size), whichever comes first, and returns
    // how many it took. Laying out costs a whole picture, so a caller that checks its own flags
    // between calls does a bounded amount of work between checks. Throws RfbError on a violation.
    size_t receiveSome(const uint8_t* data, size_t size);
    // Consumes every byte given.
    void receive(const uint8_t* data, size_t size);
    // Whether an update that changed the picture has been completed since the last call (the
    // picture is then complete). The first update always counts: its picture has not been shown.
    bool takePictureChanged();
    // How many times the picture has been laid out anew.
    uint64_t layouts() const { return layouts_; }
    // Bytes to send to the server, emptied by the call.
    std::string takeOutgoing();

    void pointer(uint16_t x, uint16_t y, uint8_t mask);
    void key(uint32_t keysym, bool down);
    // The tunnel's clipboard text is UTF-8 (plain RFB says Latin-1; see TUNNEL_PROTOCOL.md).
    void paste(std::string_view utf8);

    bool ready() const { return state_ >= State::normal; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // The whole picture: width × height pixels of blue, green, red, alpha (alpha always 255).
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    // Encodings the viewer asks for.
    static constexpr int32_t kRaw = 0;
    static constexpr int32_t kDesktopSize = -223;
    // Longest server texts read (refusal reasons, desktop name, server clipboard).
    static constexpr uint32_t kMaxText = 1 << 20;

private:
    enum class State {
        version,
        securityCount,
        securityTypes,
        securityFailure,
        securityResult,
        securityResultReason,
        serverInit,
        serverName,
        normal,
        updateHeader,
        rect,
        rectPixels,
        cutText,
        cutTextBody,
    };

    // The next n bytes of the message in progress, gathered across calls; null until all are there.
    const uint8_t* need(size_t n, const uint8_t*& data, size_t& size);
    static void checkSize(uint32_t width, uint32_t height);
    void layOut(uint32_t width, uint32_t height);
    // A desktop-size rectangle only records the size; the picture takes it before the next raw
    // rectangle or at the end of the update, so an update's resizes cost one picture at most.
    void takePendingSize();
    void endUpdate();
    void requestUpdate(bool incremental);
    void copyPixels(const uint8_t*& data, size_t& size);

    State state_ = State::version;
    std::string gather_;
    std::string held_;
    std::string out_;
    bool changed_ = false;
    bool shown_ = false;         // an update has completed since the server's first picture
    bool drawn_ = false;         // the update in progress has changed the picture
    bool sizedInUpdate_ = false; // the update in progress has laid the picture out anew
    bool laidOut_ = false;       // the current receiveSome call has laid the picture out
    uint64_t layouts_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t pendingWidth_ = 0;
    uint32_t pendingHeight_ = 0;
    std::vector<uint8_t> pixels_;
    uint32_t count_ = 0;     // security types, rectangles left, or text bytes left
    uint16_t rectX_ = 0, rectY_ = 0, rectW_ = 0, rectH_ = 0;
    uint64_t rectDone_ = 0;  // bytes of the current raw rectangle already copied
};

} // namespace vudozor_screen
