#pragma once

// What the screen library's tests put at both ends of a watch: a screen server that speaks the
// tunnel by hand over loopback (the WebSocket handshake, RFB bytes in binary frames) and misbehaves
// as a test needs (it stops reading, floods, holds the connection), the host that records what the
// library posts, and a hang guard in processor time.

#include "native/message_post.h"
#include "native/wire_codec.h"
#include "tests/office_engine/support/processor_time.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vudozor_screen::test {

// A hang guard: the processor time a test may spend, with a wide margin over what it needs. A
// library thread that runs away can be neither stopped nor waited for, so a guard that trips
// reports the failure and ends the program.
class CpuHangGuard {
public:
    explicit CpuHangGuard(double seconds) : start_(kivo::testing::processorSeconds()), seconds_(seconds) {}

    double spent() const { return kivo::testing::processorSeconds() - start_; }

    void check(const char* what) const {
        if (spent() <= seconds_) return;
        ADD_FAILURE() << "hang guard: " << what << " took more than " << seconds_ << " s of processor time";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }

private:
    double start_;
    double seconds_;
};

// The bytes an RFB 3.8 server sends, built up in order.
class RfbServerBytes {
public:
    RfbServerBytes& u8(uint8_t v) {
        bytes += char(v);
        return *this;
    }
    RfbServerBytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    RfbServerBytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    RfbServerBytes& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // Version, no authentication, a desktop of width × height.
    RfbServerBytes& greet(uint16_t width, uint16_t height) {
        raw("RFB 003.008\n").u8(1).u8(1).u32(0);
        u16(width).u16(height).raw(std::string(16, '\0')).u32(4).raw("desk");
        return *this;
    }
    RfbServerBytes& updateHeader(uint16_t rects) { return u8(0).u8(0).u16(rects); }
    RfbServerBytes& rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t encoding) {
        return u16(x).u16(y).u16(w).u16(h).u32(uint32_t(encoding));
    }
    // Pixels whose first three bytes count up from `seed`, padding byte 0.
    RfbServerBytes& pixels(int count, uint8_t seed) {
        for (int i = 0; i < count; ++i)
            u8(uint8_t(seed + 3 * i)).u8(uint8_t(seed + 3 * i + 1)).u8(uint8_t(seed + 3 * i + 2)).u8(0);
        return *this;
    }
    std::string bytes;
};

// A frame as a server sends it (unmasked).
inline std::string serverFrame(uint8_t opcode, std::string_view payload) {
    std::string frame;
    frame += char(0x80 | opcode);
    const uint64_t n = payload.size();
    if (n < 126) {
        frame += char(n);
    } else if (n <= 0xFFFF) {
        frame += char(126);
        frame += char(n >> 8);
        frame += char(n);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += char(n >> shift);
    }
    frame.append(payload);
    return frame;
}

inline std::string closePayload(uint16_t code, std::string_view reason) {
    std::string payload;
    payload += char(code >> 8);
    payload += char(code);
    payload.append(reason);
    return payload;
}

// One frame of the viewer's (masked), unmasked again.
struct ViewerFrame {
    uint8_t opcode = 0;
    std::string payload;
};

// The whole frames at the start of `bytes`, which loses them.
inline std::vector<ViewerFrame> takeViewerFrames(std::string& bytes) {
    std::vector<ViewerFrame> frames;
    size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2) break;
        const auto b1 = uint8_t(bytes[at + 1]);
        uint64_t length = b1 & 0x7F;
        size_t head = 2;
        if (length == 126) head = 4;
        if (length == 127) head = 10;
        if (bytes.size() - at < head + 4) break;
        if (head > 2) {
            length = 0;
            for (size_t i = 2; i < head; ++i) length = (length << 8) | uint8_t(bytes[at + i]);
        }
        if (bytes.size() - at < head + 4 + length) break;
        ViewerFrame frame;
        frame.opcode = uint8_t(bytes[at]) & 0x0F;
        const char* mask = bytes.data() + at + head;
        frame.payload.assign(bytes, at + head + 4, size_t(length));
        for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] = char(frame.payload[i] ^ mask[i & 3]);
        frames.push_back(std::move(frame));
        at += head + 4 + size_t(length);
    }
    bytes.erase(0, at);
    return frames;
}

// A screen server on loopback with one connection at a time. Every wait polls in short slices and
// checks the hang guard between them.
class FakeScreenServer {
public:
    FakeScreenServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer: a server that stops reading stops taking the viewer's bytes soon.
        const int small = 16 << 10;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~FakeScreenServer() {
        drop();
        ::close(listener_);
    }
    FakeScreenServer(const FakeScreenServer&) = delete;
    FakeScreenServer& operator=(const FakeScreenServer&) = delete;

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws/tunnel?ticket=t"; }

    // Takes the next connection and answers its opening handshake.
    void accept(const CpuHangGuard& guard) {
        drop();
        waitFor(listener_, POLLIN, guard);
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ASSERT_GE(connection_, 0);
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!readSome(request, guard)) return;
        }
        const std::string name = "sec-websocket-key:";
        std::string lowered = request;
        for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lowered.find(name);
        ASSERT_NE(at, std::string::npos);
        const size_t start = request.find_first_not_of(' ', at + name.size());
        const std::string key = request.substr(start, request.find("\r\n", start) - start);
        const std::string accepted = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(accepted.data()), accepted.size(), digest);
        char encoded[64] = {};
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded), digest, sizeof digest);
        send(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
                std::string(encoded) + "\r\n\r\n",
            guard);
    }

    // Sends all of `bytes`; false once the viewer has gone.
    bool send(std::string_view bytes, const CpuHangGuard& guard) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes.remove_prefix(size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(connection_, POLLOUT, guard)) return false;
                continue;
            }
            return false;
        }
        return true;
    }

    // Picture protocol bytes in one binary message.
    bool sendRfb(const std::string& bytes, const CpuHangGuard& guard) { return send(serverFrame(0x2, bytes), guard); }

    // Reads what has arrived into `into`, waiting for something first; false at the end.
    bool readSome(std::string& into, const CpuHangGuard& guard) {
        for (;;) {
            char buffer[65536];
            const ssize_t n = ::recv(connection_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                into.append(buffer, size_t(n));
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(connection_, POLLIN, guard)) return false;
                continue;
            }
            return false;
        }
    }

    // Everything the viewer sends until it closes the connection.
    std::string readToEnd(const CpuHangGuard& guard) {
        std::string all;
        while (readSome(all, guard)) {}
        return all;
    }

    void drop() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }

private:
    // Waits in short slices until `fd` is ready; false when it is closed or broken.
    static bool waitFor(int fd, short events, const CpuHangGuard& guard) {
        for (;;) {
            guard.check("the fake screen server's wait");
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, 20);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) continue;
            if (p.revents & events) return true;
            return false;
        }
    }

    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};

// What the library posted to one port: pictures (their pixels kept while small) and closing
// frames, then an error or the end.
struct PostedStream {
    struct Frame {
        uint32_t width = 0;
        uint32_t height = 0;
        size_t pixelBytes = 0;
        std::vector<uint8_t> pixels;
        std::string message;
        uint16_t closeCode = 0;
    };
    std::vector<Frame> frames;
    std::string error;
    bool ended = false;
};

// The host side: a post function that reads each message as the bridge would and frees it.
class FakeScreenHost {
public:
    FakeScreenHost() { post.open(this, &FakeScreenHost::receive); }
    ~FakeScreenHost() { post.close(); }
    FakeScreenHost(const FakeScreenHost&) = delete;
    FakeScreenHost& operator=(const FakeScreenHost&) = delete;

    PostedStream stream(int64_t port) {
        std::lock_guard lock(mutex_);
        return streams_[port];
    }

    // Waits until `done` holds for the port's stream.
    void waitFor(int64_t port, const std::function<bool(const PostedStream&)>& done, const CpuHangGuard& guard) {
        std::unique_lock lock(mutex_);
        while (!done(streams_[port])) {
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            guard.check("waiting for the library's messages");
            lock.lock();
        }
    }

    MessagePost post;

private:
    static uint32_t le32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    static int receive(void* self, int64_t port, uint8_t* data, size_t size) {
        auto* host = static_cast<FakeScreenHost*>(self);
        {
            std::lock_guard lock(host->mutex_);
            PostedStream& stream = host->streams_[port];
            if (size >= 1 && data[0] == 0 && size >= 13) {
                PostedStream::Frame frame;
                frame.width = le32(data + 1);
                frame.height = le32(data + 5);
                frame.pixelBytes = le32(data + 9);
                const uint8_t* at = data + 13;
                if (frame.pixelBytes <= (1u << 20)) frame.pixels.assign(at, at + frame.pixelBytes);
                at += frame.pixelBytes;
                const uint32_t textLength = le32(at);
                frame.message.assign(reinterpret_cast<const char*>(at + 4), textLength);
                at += 4 + textLength;
                frame.closeCode = uint16_t(at[0] | at[1] << 8);
                stream.frames.push_back(std::move(frame));
            } else if (size >= 1 && (data[0] == 1 || data[0] == 3)) {
                stream.error.assign(reinterpret_cast<const char*>(data + 5), le32(data + 1));
                stream.ended = true;
            } else {
                stream.ended = true;
            }
        }
        host->changed_.notify_all();
        std::free(data);
        return 1;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int64_t, PostedStream> streams_;
};

} // namespace vudozor_screen::test
