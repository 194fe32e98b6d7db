/*
 * Turns the server's bytes into a picture and queues what the viewer sends back, without touching
 * a socket. receiveSome runs a state machine whose states wait for their bytes, through need for
 * headers and texts or copyPixels for pixels, so a message may arrive in pieces of any size. After
 * the handshake, rectangles change pixels_ and endUpdate marks the picture changed and asks for
 * the next update. Replies and input share the buffer out_, which the caller must fetch with
 * takeOutgoing and send, or the exchange stalls.
 */
#include "rfb_session.h"

#include <algorithm>
#include <cstring>

namespace vudozor_screen {

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void put16(std::string& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v);
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift);
}

// Gives need a non-null address for n == 0, so an empty text, such as a desktop name of length 0,
// does not look like one still on its way.
const uint8_t kNothing = 0;

} // namespace

// Returns a pointer into the caller's data when the whole item is there, and otherwise collects it
// in gather_. For n = 12 with 5 bytes given, it takes the 5 and returns null; the next call takes
// up to 7 more. Null means the input is used up, and the same n must be asked for again, which
// holds because the state has not moved on. A gathered item stays valid until the next one
// replaces held_.
const uint8_t* RfbSession::need(size_t n, const uint8_t*& data, size_t& size) {
    if (n == 0) return &kNothing;
    if (gather_.empty() && size >= n) {
        const uint8_t* p = data;
        data += n;
        size -= n;
        return p;
    }
    const size_t take = std::min(n - gather_.size(), size);
    gather_.append(reinterpret_cast<const char*>(data), take);
    data += take;
    size -= take;
    if (gather_.size() < n) return nullptr;
    held_ = std::move(gather_);
    gather_.clear();
    return reinterpret_cast<const uint8_t*>(held_.data());
}

void RfbSession::checkSize(uint32_t width, uint32_t height) {
    if (width > kMaxPictureSide || height > kMaxPictureSide || uint64_t(width) * height > kMaxPicturePixels)
        throw RfbError("picture of " + std::to_string(width) + " x " + std::to_string(height) + " exceeds the limits");
}

void RfbSession::layOut(uint32_t width, uint32_t height) {
    checkSize(width, height);
    // The pending size is set along with the real one, so takePendingSize sees no change until a
    // desktop-size rectangle asks for another.
    width_ = pendingWidth_ = width;
    height_ = pendingHeight_ = height;
    pixels_.assign(size_t(width) * height * 4, 0);
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
    ++layouts_;
    laidOut_ = true;
}

void RfbSession::takePendingSize() {
    // The same size again changes nothing: the picture stays as it is.
    if (pendingWidth_ == width_ && pendingHeight_ == height_) return;
    // Of several desktop-size rectangles in a row the last one wins, with one layout. A second
    // change after a raw rectangle has forced the first would cost another whole picture, so it is
    // refused.
    if (sizedInUpdate_) throw RfbError("the picture changes its size twice in one update");
    sizedInUpdate_ = true;
    drawn_ = true;
    layOut(pendingWidth_, pendingHeight_);
}

void RfbSession::endUpdate() {
    // Catches a new size that no raw rectangle followed. It comes before the request below, which
    // must cover the new width and height.
    takePendingSize();
    // An update that changed nothing (an empty one, or the same size again) posts no copy of the
    // picture.
    if (drawn_ || !shown_) changed_ = true;
    shown_ = true;
    // The server sends updates in answer to requests, so even an update without rectangles must
    // ask for the next one.
    requestUpdate(true);
    state_ = State::normal;
}

void RfbSession::requestUpdate(bool incremental) {
    out_ += char(3);
    out_ += char(incremental ? 1 : 0);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, uint16_t(width_));
    put16(out_, uint16_t(height_));
}

// Copies what has arrived straight into the picture and resumes at rectDone_, which may lie inside
// a pixel. With rectW_ = 2 a row is 8 bytes: at rectDone_ = 13 the copy goes on in row 1 at byte 5
// and takes at most 3 bytes, because the next row starts width_ pixels further on. There col | 3
// is 7, the first padding byte at or after col.
void RfbSession::copyPixels(const uint8_t*& data, size_t& size) {
    const uint64_t rowBytes = uint64_t(rectW_) * 4;
    const uint64_t total = rowBytes * rectH_;
    while (size > 0 && rectDone_ < total) {
        const uint64_t row = rectDone_ / rowBytes;
        const uint64_t col = rectDone_ % rowBytes;
        const size_t chunk = size_t(std::min<uint64_t>(size, rowBytes - col));
        uint8_t* dst = pixels_.data() + ((uint64_t(rectY_) + row) * width_ + rectX_) * 4;
        std::memcpy(dst + col, data, chunk);
        // The fourth byte is padding on the wire; pictures are opaque.
        for (uint64_t i = col | 3; i < col + chunk; i += 4) dst[i] = 255;
        data += chunk;
        size -= chunk;
        rectDone_ += chunk;
    }
}

void RfbSession::receive(const uint8_t* data, size_t size) {
    while (size > 0) {
        const size_t n = receiveSome(data, size);
        data += n;
        size -= n;
    }
}

size_t RfbSession::receiveSome(const uint8_t* data, size_t size) {
    const size_t given = size;
    laidOut_ = false;
    for (;;) {
        // A layout ends the call once it has bytes left over; steps that take no bytes still run
        // (the viewer's answer to the server's first picture must not wait for more bytes).
        if (laidOut_ && size > 0) return given - size;
        const uint8_t* p = nullptr;
        switch (state_) {
        case State::version:
            if (!(p = need(12, data, size))) return given - size;
            // The last three digits are compared as text: 007 is refused, while 008 and higher
            // pass, 889 for one, and still get 003.008 as the answer.
            if (std::memcmp(p, "RFB 003.", 8) != 0 || p[11] != '\n' || std::memcmp(p + 8, "008", 3) < 0)
                throw RfbError("the tunnel does not speak RFB 3.8");
            out_ += "RFB 003.008\n";
            state_ = State::securityCount;
            break;
        case State::securityCount:
            if (!(p = need(1, data, size))) return given - size;
            count_ = p[0];
            // An empty list of types is a refusal. Its reason has the same form as the one after a
            // failed security result, so both go through securityFailure.
            state_ = count_ == 0 ? State::securityFailure : State::securityTypes;
            break;
        case State::securityTypes: {
            if (!(p = need(count_, data, size))) return given - size;
            if (std::find(p, p + count_, uint8_t(1)) == p + count_)
                throw RfbError("the tunnel asks for an authentication the viewer does not offer");
            out_ += char(1);
            state_ = State::securityResult;
            break;
        }
        case State::securityResult:
            if (!(p = need(4, data, size))) return given - size;
            if (be32(p) != 0) {
                state_ = State::securityFailure;
                break;
            }
            out_ += char(1);  // ClientInit: share the desktop with other viewers
            state_ = State::serverInit;
            break;
        case State::securityFailure:
            if (!(p = need(4, data, size))) return given - size;
            count_ = be32(p);
            // Checked before need gathers the text, so the announced length cannot make gather_
            // grow past kMaxText.
            if (count_ > kMaxText) throw RfbError("the tunnel refused the session");
            state_ = State::securityResultReason;
            break;
        case State::securityResultReason:
            if (!(p = need(count_, data, size))) return given - size;
            throw RfbError("the tunnel refused the session: " +
                           sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(p), count_)));
        case State::serverInit:
            if (!(p = need(24, data, size))) return given - size;
            // Bytes 4 to 19 are the server's own pixel format, skipped because the viewer sets its
            // own in the next state. If bytes are left after this layout, the call ends and the
            // name waits for the next one.
            layOut(be16(p), be16(p + 2));
            count_ = be32(p + 20);
            if (count_ > kMaxText) throw RfbError("desktop name too long");
            state_ = State::serverName;
            break;
        case State::serverName: {
            if (!(p = need(count_, data, size))) return given - size;
            // 32 bits per pixel, 24 significant, little-endian, true colour with red at bit 16:
            // the bytes of a pixel are blue, green, red, padding.
            out_ += char(0);
            out_.append(3, '\0');
            out_ += char(32);
            out_ += char(24);
            out_ += char(0);
            out_ += char(1);
            put16(out_, 255);
            put16(out_, 255);
            put16(out_, 255);
            out_ += char(16);
            out_ += char(8);
            out_ += char(0);
            out_.append(3, '\0');
            // The encoding list: the count of 2 must match the values written after it.
            // kDesktopSize, -223, travels as 0xFFFFFF21 and State::rect reads it back as signed.
            out_ += char(2);
            out_ += char(0);
            put16(out_, 2);
            put32(out_, uint32_t(kRaw));
            put32(out_, uint32_t(kDesktopSize));
            requestUpdate(false);
            state_ = State::normal;
            break;
        }
        case State::normal:
            if (!(p = need(1, data, size))) return given - size;
            switch (p[0]) {
            case 0:
                state_ = State::updateHeader;
                break;
            case 2:  // bell
                break;
            case 3:
                state_ = State::cutText;
                break;
            // The length of an unknown message is not known either, so there is no way to skip to
            // the next one.
            default:
                throw RfbError("unexpected server message " + std::to_string(p[0]));
            }
            break;
        case State::updateHeader:
            if (!(p = need(3, data, size))) return given - size;
            count_ = be16(p + 1);
            drawn_ = false;
            sizedInUpdate_ = false;
            if (count_ == 0) endUpdate();
            else state_ = State::rect;
            break;
        case State::rect: {
            if (!(p = need(12, data, size))) return given - size;
            rectX_ = be16(p);
            rectY_ = be16(p + 2);
            rectW_ = be16(p + 4);
            rectH_ = be16(p + 6);
            const int32_t encoding = int32_t(be32(p + 8));
            if (encoding == kDesktopSize) {
                checkSize(rectW_, rectH_);
                pendingWidth_ = rectW_;
                pendingHeight_ = rectH_;
            } else if (encoding == kRaw) {
                // The rectangle's coordinates refer to the new size, so that is laid out before
                // the bounds are checked.
                takePendingSize();
                if (uint32_t(rectX_) + rectW_ > width_ || uint32_t(rectY_) + rectH_ > height_)
                    throw RfbError("rectangle outside the picture");
                rectDone_ = 0;
                // An empty rectangle has no pixel bytes and counts as done at once; for others
                // count_ drops only after their last byte, in rectPixels.
                if (uint64_t(rectW_) * rectH_ > 0) {
                    drawn_ = true;
                    state_ = State::rectPixels;
                    break;
                }
            } else {
                throw RfbError("unsupported encoding " + std::to_string(encoding));
            }
            if (--count_ == 0) endUpdate();
            break;
        }
        case State::rectPixels:
            copyPixels(data, size);
            if (rectDone_ < uint64_t(rectW_) * 4 * rectH_) return given - size;
            if (--count_ == 0) endUpdate();
            else state_ = State::rect;
            break;
        case State::cutText:
            if (!(p = need(7, data, size))) return given - size;
            count_ = be32(p + 3);
            if (count_ > kMaxText) throw RfbError("server clipboard text too long");
            state_ = State::cutTextBody;
            break;
        case State::cutTextBody: {
            // The viewer has no use for the remote clipboard; its text is skipped.
            const size_t skip = std::min<size_t>(count_, size);
            data += skip;
            size -= skip;
            count_ -= uint32_t(skip);
            if (count_ > 0) return given - size;
            state_ = State::normal;
            break;
        }
        }
    }
}

bool RfbSession::takePictureChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

std::string RfbSession::takeOutgoing() {
    std::string out;
    out.swap(out_);
    return out;
}

// Like key and paste, this only queues bytes. Call them once ready() is true: earlier, the bytes
// would land in the middle of the handshake.
void RfbSession::pointer(uint16_t x, uint16_t y, uint8_t mask) {
    out_ += char(5);
    out_ += char(mask);
    put16(out_, x);
    put16(out_, y);
}

void RfbSession::key(uint32_t keysym, bool down) {
    out_ += char(4);
    out_ += char(down ? 1 : 0);
    put16(out_, 0);
    put32(out_, keysym);
}

void RfbSession::paste(std::string_view utf8) {
    out_ += char(6);
    out_.append(3, '\0');
    put32(out_, uint32_t(utf8.size()));
    out_.append(utf8);
}

} // namespace vudozor_screen
