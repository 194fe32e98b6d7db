// Feeds arbitrary bytes to both sides of the native library's wire: the bridge's decoders of
// replies and stream messages, and the library's readers of requests and of what the tunnel's
// server sends (the opening handshake's answer, WebSocket frames, the picture protocol). The first
// byte picks the reader. Whatever decodes must hold together: a picture's buffer is exactly
// width × height × 4 bytes within the limits, a close is never code 0 (which reads as a picture),
// and the viewer's send queue stays within its bound. The work per input is bounded: the picture
// is laid out anew (the costly step, up to a whole picture) a few times at most.
#include "fuzz/client_entries/client_fuzz_entries.h"

#include "app/screen/bridge/native_wire.h"
#include "native/rfb_session.h"
#include "native/web_socket_client.h"
#include "native/wire_codec.h"

#include <cstdlib>
#include <string_view>

namespace {

void check(bool invariant) {
    if (!invariant) std::abort();
}

void libraryRequest(uint8_t function, const uint8_t* data, size_t size) {
    using namespace vudozor_screen;
    try {
        WireReader in(data, size);
        switch (function % 5) {
        case 0:
            in.text();
            break;
        case 1:
            in.text(), in.text(), in.textList(), in.text(), in.textList(), in.port();
            break;
        case 2:
            in.text(), in.text(), in.boolean();
            break;
        case 3:
            in.text();
            readScreenInput(in);
            break;
        default:
            in.text(), in.text(), in.port();
        }
        in.expectEnd();
    } catch (const WireError&) {
    }
}

// Layouts allowed per input: the server's first size and a resize, and a third attempt, which one
// update may not make.
constexpr uint64_t kMaxFuzzLayouts = 3;

// The picture protocol's side of the tunnel; it takes nothing more once the layouts are spent.
struct FuzzPictureFeed {
    vudozor_screen::RfbSession session;

    bool spent() const { return session.layouts() >= kMaxFuzzLayouts; }

    size_t take(const uint8_t* data, size_t size) {
        if (spent()) return 0;
        const size_t n = session.receiveSome(data, size);
        check(n <= size);
        if (session.takePictureChanged())
            check(session.pixels().size() == size_t(session.width()) * session.height() * 4);
        return n;
    }
};

// Uneven pieces, as a tunnel delivers them.
size_t nextFuzzStep(size_t step) { return step * 3 % 1031 + 1; }

void pictureStream(const uint8_t* data, size_t size) {
    FuzzPictureFeed feed;
    try {
        size_t at = 0, step = 1;
        while (at < size && !feed.spent()) {
            const size_t n = std::min(step, size - at);
            const size_t taken = feed.take(data + at, n);
            at += taken;
            // A piece cut short by a layout goes on from where it stopped.
            if (taken == n) step = nextFuzzStep(step);
        }
    } catch (const vudozor_screen::RfbError&) {
    }
}

void tunnelFrames(const uint8_t* data, size_t size) {
    using vudozor_screen::WebSocketClient;
    WebSocketClient client;
    FuzzPictureFeed feed;
    const WebSocketClient::DataHandler onData = [&](const uint8_t* bytes, size_t n) { return feed.take(bytes, n); };
    try {
        size_t at = 0, step = 1;
        while (at < size) {
            const uint8_t* piece = data + at;
            const size_t n = std::min(step, size - at);
            size_t left = n;
            WebSocketClient::Closed closed;
            const bool ended = client.feed(piece, left, onData, closed);
            check(left <= n);
            at += n - left;
            if (ended) {
                check(closed.code == 1005 || WebSocketClient::validCloseCode(closed.code));
                break;
            }
            if (left == n) break;  // the picture feed takes nothing more
            if (left == 0) step = nextFuzzStep(step);
        }
    } catch (const vudozor_screen::WebSocketError&) {
    } catch (const vudozor_screen::RfbError&) {
    }
    // Pongs and the closing frame are owed to what the server sent; the queue keeps its bound.
    check(client.queuedBytes() <= WebSocketClient::kMaxQueued + 256);
}

// The opening handshake's answer to the key of RFC 6455's example, read as the viewer reads it (in
// pieces of 4096 bytes), then the frames that came with it.
void tunnelAnswer(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t head = 0;
    try {
        for (size_t read = std::min<size_t>(4096, size); head == 0; read = std::min<size_t>(read + 4096, size)) {
            head = vudozor_screen::WebSocketClient::readAnswer(input.substr(0, read), "dGhlIHNhbXBsZSBub25jZQ==",
                                                               "fuzz");
            if (head == 0 && read == size) return;
        }
    } catch (const vudozor_screen::WebSocketError&) {
        return;
    }
    check(head >= 4 && head <= size);
    tunnelFrames(data + head, size - head);
}

void tunnelStream(uint8_t variant, const uint8_t* data, size_t size) {
    switch (variant % 3) {
    case 0:
        pictureStream(data, size);
        break;
    case 1:
        tunnelFrames(data, size);
        break;
    default:
        tunnelAnswer(data, size);
    }
}

} // namespace

void vudozor::fuzz::nativeMessages(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const uint8_t selector = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (selector % 5) {
    case 0:
        try {
            native_wire::decodeStatusReply(rest);
        } catch (const std::exception&) {
        }
        break;
    case 1: {
        const auto m = native_wire::decodeOwnedEventMessage(rest);
        check(m.kind != native_wire::StreamMessage<OwnedEvent>::Kind::error || m.error);
        break;
    }
    case 2: {
        const auto m = native_wire::decodeScreenFrameMessage(rest);
        if (m.kind == native_wire::StreamMessage<ScreenFrame>::Kind::event) {
            const ScreenFrame& f = m.record;
            check(f.width <= native_wire::kMaxPictureSide && f.height <= native_wire::kMaxPictureSide);
            check(uint64_t(f.pixels.size()) == uint64_t(f.width) * f.height * 4);
            const QImage image = f.toImage();
            check(image.isNull() || (image.width() == int(f.width) && image.height() == int(f.height)));
        }
        break;
    }
    case 3:
        libraryRequest(selector / 5, rest.data(), rest.size());
        break;
    default:
        tunnelStream(selector / 5, rest.data(), rest.size());
    }
}
