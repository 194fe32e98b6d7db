#pragma once

// A small RFC 6455 client for the tunnel, over plain TCP (ws) or TLS (wss, certificate and host
// name checked against the system's trust store). After connect() it is driven by poll(): the
// owner polls fd() for reading (and for writing while wantsWrite()), then calls pump().

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vudozor_screen {

// The tunnel could not be opened or broke; the text says why.
class WebSocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WebSocketClient {
public:
    struct Closed {
        uint16_t code = 0;
        std::string reason;
    };

    WebSocketClient();
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Opens the connection and completes the opening handshake within timeoutMs. A readable
    // `cancelFd` gives up early. Throws WebSocketError.
    void connect(const std::string& url, int timeoutMs, int cancelFd);

    int fd() const { return fd_; }
    bool wantsWrite() const;

    // Reads what has arrived, one read of at most kReadSlice bytes per call (what the data handler
    // left over from the last call comes first): the payload of binary messages goes to `onData` as
    // it comes, pings are answered. Returns true once the tunnel has closed; `closed` then holds the
    // code and reason (1006 when the connection broke without a closing handshake). Throws
    // WebSocketError on a protocol violation.
    // The handler returns how many of the bytes it took; when it takes fewer, the rest waits for the
    // next call (hasBuffered() says so), which lets it bound its work per call.
    using DataHandler = std::function<size_t(const uint8_t* data, size_t size)>;
    bool pump(const DataHandler& onData, Closed& closed);
    // The frame reader under pump(): parses `size` bytes from the server. It stops early when the
    // handler takes less than it was given or the tunnel closes; `data` and `size` then describe
    // what is left. Returns true once the tunnel has closed.
    bool feed(const uint8_t*& data, size_t& size, const DataHandler& onData, Closed& closed);

    // The opening handshake's answer as read so far. Returns the length of its head (the blank line
    // that ends it included) once that has arrived, 0 while more is needed; throws WebSocketError
    // when the head grows too long or is not a 101 that accepts `key`.
    static size_t readAnswer(std::string_view answer, std::string_view key, const std::string& where);

    // Queue a message or the closing handshake; flush() sends what the socket takes now.
    // sendBinary throws WebSocketError when the queue would pass kMaxQueued: a server that does
    // not read what it is sent ends the tunnel as a broken connection would.
    void sendBinary(std::string_view payload);
    void sendClose(uint16_t code, std::string_view reason);
    void flush();
    bool closeSent() const { return closeSent_; }
    // Data is already waiting (the handler left some, or TLS holds decrypted bytes): pump again
    // without waiting for the socket.
    bool hasBuffered() const;
    // Bytes queued and not sent yet.
    size_t queuedBytes() const { return outBytes_; }

    // Most bytes read per pump() call, so inputs, the closing handshake and a stop are not starved.
    static constexpr size_t kReadSlice = 256 << 10;
    // Most bytes waiting to be sent. Every pong and update request is owed to something the server
    // sent; one that sends while it does not read would otherwise grow the queue without end.
    static constexpr size_t kMaxQueued = 8 << 20;
    // Valid close codes on the wire (RFC 6455, 7.4): the defined ones the protocol lets an
    // endpoint send, and the registered and private ranges.
    static bool validCloseCode(uint16_t code);

private:
    struct Tls;

    // Small frames share queue buffers up to this size, so a flush writes them in few calls.
    static constexpr size_t kOutChunk = 64 << 10;
    // Longest answer head read in the opening handshake.
    static constexpr size_t kMaxAnswerHead = 16384;

    // Appends a frame to the queue; `bounded` frames throw past kMaxQueued (the closing frame may
    // always go).
    void queueFrame(uint8_t opcode, std::string_view payload, bool bounded);
    // Transport: bytes read or written, 0 when the call would block, -1 at the end or on an error.
    long readSome(uint8_t* buffer, size_t size);
    long writeSome(const uint8_t* data, size_t size);
    bool handleControl(uint8_t opcode, Closed& closed);

    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    bool tlsWantsWrite_ = false;
    // Frames waiting to be sent, in buffers of up to kOutChunk bytes (a larger message keeps its
    // own): a partial write moves an offset into the first, never the queue.
    std::deque<std::string> out_;
    size_t outAt_ = 0;
    size_t outBytes_ = 0;
    bool closeSent_ = false;
    // Bytes read and not parsed yet: [inAt_, inEnd_) of in_ (the handshake answer's tail, or what
    // the data handler left).
    std::unique_ptr<uint8_t[]> in_;
    size_t inAt_ = 0;
    size_t inEnd_ = 0;
    // Frame parsing state.
    std::string header_;
    uint64_t payloadLeft_ = 0;
    uint8_t opcode_ = 0;
    bool inFrame_ = false;
    bool inMessage_ = false;
    std::string control_;
};

} // namespace vudozor_screen
