// Feeds arbitrary bytes to both sides of the native library's wire: the bridge's decoders of
// replies and stream messages, and the library's readers of requests and of the tunnel's picture
// protocol. The first byte picks the reader. Whatever decodes must hold together: a picture's
// buffer is exactly width × height × 4 bytes within the limits.
#include "fuzz/client_entries/client_fuzz_entries.h"

#include "app/screen/bridge/native_wire.h"
#include "native/rfb_session.h"
#include "native/wire_codec.h"

#include <cstdlib>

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

void pictureStream(const uint8_t* data, size_t size) {
    vudozor_screen::RfbSession session;
    try {
        // Feed in uneven pieces, as a tunnel delivers them.
        size_t at = 0, step = 1;
        while (at < size) {
            const size_t n = std::min(step, size - at);
            session.receive(data + at, n);
            at += n;
            step = step * 3 % 1031 + 1;
            if (session.takePictureChanged())
                check(session.pixels().size() == size_t(session.width()) * session.height() * 4);
        }
    } catch (const vudozor_screen::RfbError&) {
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
        pictureStream(rest.data(), rest.size());
    }
}
