#pragma once

// A small RFC 6455 client for the tunnel, over plain TCP (ws) or TLS (wss, certificate and host
// name checked against the system's trust store). After connect() it is driven by poll(): the
// owner polls fd() for reading (and for writing while wantsWrite()), then calls pump().

#include <cstddef>
#include <cstdint>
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

    // Reads what has arrived: the payload of binary messages goes to `onData` as it comes, pings
    // are answered. Returns true once the tunnel has closed; `closed` then holds the code and reason
    // (1006 when the connection broke without a closing handshake). Throws WebSocketError on a
    // protocol violation.
    using DataHandler = std::function<void(const uint8_t* data, size_t size)>;
    bool pump(const DataHandler& onData, Closed& closed);

    // Queue a message or the closing handshake; flush() sends what the socket takes now.
    void sendBinary(std::string_view payload);
    void sendClose(uint16_t code, std::string_view reason);
    void flush();
    bool closeSent() const { return closeSent_; }
    // Data is already waiting (the read budget ran out, or TLS holds decrypted bytes): pump again
    // without waiting for the socket.
    bool hasBuffered() const;

    // Limit on data read per pump() call, so inputs and the closing handshake are not starved.
    static constexpr size_t kReadBudget = 4 << 20;

private:
    struct Tls;

    void queueFrame(uint8_t opcode, std::string_view payload);
    // Transport: bytes read or written, 0 when the call would block, -1 at the end or on an error.
    long readSome(uint8_t* buffer, size_t size);
    long writeSome(const uint8_t* data, size_t size);
    bool handleControl(uint8_t opcode, Closed& closed);

    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    bool tlsWantsWrite_ = false;
    std::string out_;
    bool closeSent_ = false;
    std::string pending_;  // bytes read with the handshake answer, not consumed yet
    // Frame parsing state.
    std::string header_;
    uint64_t payloadLeft_ = 0;
    uint8_t opcode_ = 0;
    bool inFrame_ = false;
    bool inMessage_ = false;
    std::string control_;
    bool moreToRead_ = false;
};

} // namespace vudozor_screen
