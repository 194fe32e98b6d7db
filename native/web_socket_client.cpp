/*
 * Opens a WebSocket over plain TCP or TLS and then moves binary messages both ways on a
 * non-blocking socket. connect must succeed first: it runs the TCP, TLS and HTTP upgrade steps in
 * turn and hands the bytes that arrived behind the answer to the frame reader. After that pump
 * reads a slice and feed cuts it into frames, passing message bytes to the caller's handler and
 * control frames to handleControl. Outgoing frames gather in out_ through queueFrame and leave
 * only when flush runs. Nothing here locks, so an object must be used by one thread at a time.
 */
#include "web_socket_client.h"

#include "wire_codec.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vudozor_screen {

// Owns the TLS handles of one connection. Either may still be null when connect throws halfway
// through the setup, hence the checks. The socket is not freed with them, because SSL_set_fd
// leaves the descriptor with the caller.
struct WebSocketClient::Tls {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

struct Address {
    bool secure = false;
    std::string host;
    std::string port;
    std::string target;  // path and query
};

Address parseUrl(const std::string& url) {
    Address a;
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        a.secure = true;
        rest = url.substr(6);
    } else {
        throw WebSocketError("Not a tunnel address: " + sanitizeUtf8(url));
    }
    // The address goes into a request line: nothing in it may end or split that line.
    for (unsigned char c : rest)
        if (c <= 0x20 || c == 0x7F) throw WebSocketError("Not a tunnel address: " + sanitizeUtf8(url));
    const size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    a.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (a.target[0] == '?') a.target.insert(0, "/");
    if (const size_t hash = a.target.find('#'); hash != std::string::npos) a.target.erase(hash);
    if (a.target.empty()) a.target = "/";
    if (authority.find('@') != std::string::npos || authority.empty())
        throw WebSocketError("Not a tunnel address: " + sanitizeUtf8(url));
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) throw WebSocketError("Not a tunnel address: " + sanitizeUtf8(url));
        a.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') throw WebSocketError("Not a tunnel address: " + sanitizeUtf8(url));
            a.port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.rfind(':');
        a.host = authority.substr(0, colon);
        if (colon != std::string::npos) a.port = authority.substr(colon + 1);
    }
    if (a.port.empty()) a.port = a.secure ? "443" : "80";
    if (a.host.empty() || a.port.size() > 5 || !std::all_of(a.port.begin(), a.port.end(), ::isdigit))
        throw WebSocketError("Not a tunnel address: " + sanitizeUtf8(url));
    return a;
}

// Milliseconds left for poll. Less than one whole millisecond counts as expired, and the result is
// never negative, since poll would take that as waiting forever. The cap keeps a distant deadline
// within int.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

// Waits until fd is ready for `events`; throws when the deadline passes or the cancel fd fires.
void waitFor(int fd, short events, Clock::time_point deadline, int cancelFd, const std::string& what) {
    // The timeout is worked out again on every round, so interruptions by signals do not extend
    // the wait. When poll itself times out, the next round finds no time left and throws.
    // Cancelling wins over a ready socket. Error and hang-up events also count as ready: the
    // caller's next socket call then reports the actual failure.
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int timeout = remainingMs(deadline);
        if (timeout == 0) throw WebSocketError(what + ": timed out");
        const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw WebSocketError(what + ": " + std::strerror(errno));
        if (cancelFd >= 0 && fds[1].revents) throw WebSocketError(what + ": cancelled");
        if (fds[0].revents) return;
    }
}

std::string base64(const unsigned char* data, size_t size) {
    // Four characters for every three bytes begun, plus one for the terminating zero that
    // EVP_EncodeBlock writes. The 16 byte nonce needs 25 bytes here and is cut to 24 characters by
    // the resize.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(size_t(n));
    return out;
}

// Returns the oldest entry of OpenSSL's error queue and empties the rest. The queue belongs to the
// thread and SSL_get_error looks at it, so a leftover entry could make a later, unrelated call
// appear to have failed.
std::string tlsErrorText() {
    const unsigned long e = ERR_get_error();
    if (!e) return "handshake failed";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

WebSocketClient::WebSocketClient() = default;

// The TLS state goes before the descriptor it uses. No closing frame is sent and queued output is
// discarded; a caller that wants a proper close uses sendClose and flush beforehand.
WebSocketClient::~WebSocketClient() {
    tls_.reset();
    if (fd_ >= 0) ::close(fd_);
}

// Every waitFor below shares one deadline, so a slow step leaves less time for those after it.
// When a step throws after the TCP connection is made, fd_ and tls_ stay set and the destructor
// releases them.
void WebSocketClient::connect(const std::string& url, int timeoutMs, int cancelFd) {
    const Address address = parseUrl(url);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string where = address.host + ":" + address.port;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); rc != 0)
        throw WebSocketError("Cannot connect to " + where + ": " + ::gai_strerror(rc));
    std::string failure = "no address";
    for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            failure = std::strerror(errno);
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // A timeout or a cancel ends the whole attempt, whereas a refused address only moves
            // on to the next one. The descriptor is closed here because fd_ does not own it yet.
            try {
                waitFor(fd, POLLOUT, deadline, cancelFd, "Cannot connect to " + where);
            } catch (...) {
                ::close(fd);
                ::freeaddrinfo(found);
                throw;
            }
            // Being writable only means that the attempt has ended, not that it succeeded;
            // SO_ERROR holds the outcome. It is copied into errno so that the failure branch below
            // can treat immediate and delayed errors alike.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            rc = error == 0 ? 0 : -1;
            errno = error;
        }
        if (rc != 0) {
            failure = std::strerror(errno);
            ::close(fd);
            continue;
        }
        fd_ = fd;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) throw WebSocketError("Cannot connect to " + where + ": " + failure);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    if (address.secure) {
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_client_method());
        if (!tls_->context) throw WebSocketError("TLS with " + where + ": " + tlsErrorText());
        SSL_CTX_set_min_proto_version(tls_->context, TLS1_2_VERSION);
        // The system's trusted certificates and SSL_VERIFY_PEER make the handshake fail on an
        // untrusted chain. That alone would accept a valid certificate of some other host, so
        // SSL_set1_host also ties it to the requested one. The name set through
        // SSL_set_tlsext_host_name only tells the server which certificate to present.
        SSL_CTX_set_default_verify_paths(tls_->context);
        SSL_CTX_set_verify(tls_->context, SSL_VERIFY_PEER, nullptr);
        tls_->ssl = SSL_new(tls_->context);
        // SSL_write normally insists that a retry passes the same buffer. Here queueFrame may
        // append to the chunk that flush is still sending and so move its memory, which the moving
        // buffer mode permits. Partial writes let flush advance outAt_ by whatever was taken.
        SSL_set_mode(tls_->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_set_fd(tls_->ssl, fd_);
        SSL_set_tlsext_host_name(tls_->ssl, address.host.c_str());
        SSL_set1_host(tls_->ssl, address.host.c_str());
        for (;;) {
            const int rc = SSL_connect(tls_->ssl);
            if (rc == 1) break;
            const int e = SSL_get_error(tls_->ssl, rc);
            if (e == SSL_ERROR_WANT_READ) {
                waitFor(fd_, POLLIN, deadline, cancelFd, "TLS with " + where);
            } else if (e == SSL_ERROR_WANT_WRITE) {
                waitFor(fd_, POLLOUT, deadline, cancelFd, "TLS with " + where);
            } else {
                // A failed certificate check has a more precise reason in the verify result than
                // in the error queue, so that text is preferred.
                const long verify = SSL_get_verify_result(tls_->ssl);
                throw WebSocketError("TLS with " + where + ": " +
                                     (verify != X509_V_OK ? X509_verify_cert_error_string(verify) : tlsErrorText()));
            }
        }
    }

    unsigned char nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    const std::string key = base64(nonce, sizeof nonce);
    const bool defaultPort = address.port == (address.secure ? "443" : "80");
    const std::string hostHeader = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
                                   (defaultPort ? "" : ":" + address.port);
    const std::string request = "GET " + address.target + " HTTP/1.1\r\nHost: " + hostHeader +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    for (size_t sent = 0; sent < request.size();) {
        const long n = writeSome(reinterpret_cast<const uint8_t*>(request.data()) + sent, request.size() - sent);
        if (n < 0) throw WebSocketError("Cannot open the tunnel at " + where + ": the connection broke");
        if (n == 0) {
            // Over TLS a zero from writeSome does not say which direction is blocked, since a
            // write may have to read first. The wait therefore accepts either, while a plain
            // socket only ever waits to become writable.
            waitFor(fd_, tlsWantsWrite_ || !tls_ ? POLLOUT : POLLIN | POLLOUT, deadline, cancelFd, "Cannot open the tunnel at " + where);
            continue;
        }
        sent += size_t(n);
    }

    std::string answer;
    size_t headLength = 0;
    // Zero means that the head is still incomplete. It cannot be confused with a finished head,
    // whose length includes the four bytes of the blank line.
    while (headLength == 0) {
        uint8_t buffer[4096];
        const long n = readSome(buffer, sizeof buffer);
        if (n < 0) throw WebSocketError("Cannot open the tunnel at " + where + ": the connection closed");
        if (n == 0) {
            waitFor(fd_, tlsWantsWrite_ ? POLLOUT : POLLIN, deadline, cancelFd, "Cannot open the tunnel at " + where);
            continue;
        }
        answer.append(reinterpret_cast<const char*>(buffer), size_t(n));
        headLength = readAnswer(answer, key, where);
    }
    // What came with the answer is the start of the frames; it fits the read buffer, since the
    // head is bounded and the answer was read in small pieces.
    in_ = std::make_unique<uint8_t[]>(kReadSlice);
    inAt_ = 0;
    inEnd_ = std::min(answer.size() - headLength, kReadSlice);
    std::memcpy(in_.get(), answer.data() + headLength, inEnd_);
}

// Checks the server's upgrade answer and returns the offset of the first byte after the head, or 0
// to ask for more input. It is called again with the whole answer gathered so far, so it keeps no
// state between calls. The size limit applies only while the end of the head has not been found.
size_t WebSocketClient::readAnswer(std::string_view answer, std::string_view key, const std::string& where) {
    const size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (answer.size() > kMaxAnswerHead)
            throw WebSocketError("Cannot open the tunnel at " + where + ": answer head too long");
        return 0;
    }
    const std::string_view head = answer.substr(0, headEnd);
    const size_t lineEnd = head.find("\r\n");
    const std::string_view status = head.substr(0, lineEnd);
    const size_t space = status.find(' ');
    // The shortest usable status line is "HTTP/1.1 101", which is 12 characters. Any status other
    // than 101 is a refusal, redirects included, and its code goes into the error.
    if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0 || space == std::string::npos ||
        status.substr(space + 1, 3) != "101") {
        const std::string_view code = space == std::string::npos ? status : status.substr(space + 1, 3);
        throw WebSocketError("The tunnel refused the connection: HTTP " + sanitizeUtf8(code));
    }
    unsigned char digest[SHA_DIGEST_LENGTH];
    // The WebSocket standard has the server hash the key with this fixed text. A matching value
    // shows that the answer belongs to this request and comes from a WebSocket server, not from a
    // plain HTTP server or a cache.
    const std::string accepted = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1(reinterpret_cast<const unsigned char*>(accepted.data()), accepted.size(), digest);
    const std::string expected = base64(digest, sizeof digest);
    bool upgrade = false, acceptOk = false;
    size_t start = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string_view line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = lower(std::string(line.substr(0, colon)));
            std::string value(line.substr(colon + 1));
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            if (name == "upgrade" && lower(value) == "websocket") upgrade = true;
            if (name == "sec-websocket-accept" && value == expected) acceptOk = true;
        }
        start = end + 2;
    }
    if (!upgrade || !acceptOk) throw WebSocketError("Cannot open the tunnel at " + where + ": not a WebSocket answer");
    return headEnd + 4;
}

// Tells the caller whether to poll for writability. Besides queued frames, a TLS read can be stuck
// until the socket takes output, and waiting for input alone would then stall.
bool WebSocketClient::wantsWrite() const { return outBytes_ > 0 || tlsWantsWrite_; }

// Returns the bytes read, 0 when nothing can be read now, and -1 when the connection has ended or
// failed. An orderly end of the stream is also -1, so 0 always means try again later.
long WebSocketClient::readSome(uint8_t* buffer, size_t size) {
    if (tls_) {
        tlsWantsWrite_ = false;
        const int n = SSL_read(tls_->ssl, buffer, int(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int e = SSL_get_error(tls_->ssl, n);
        if (e == SSL_ERROR_WANT_READ) return 0;
        if (e == SSL_ERROR_WANT_WRITE) {
            tlsWantsWrite_ = true;
            return 0;
        }
        ERR_clear_error();
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) return long(n);
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long WebSocketClient::writeSome(const uint8_t* data, size_t size) {
    if (tls_) {
        const int n = SSL_write(tls_->ssl, data, int(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int e = SSL_get_error(tls_->ssl, n);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) return 0;
        ERR_clear_error();
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// Consumes frames from data and returns true once the server's closing frame is handled. Headers
// and control payloads may be split over several reads, so their progress lives in members. On
// return data and size describe what was left unread.
bool WebSocketClient::feed(const uint8_t*& data, size_t& size, const DataHandler& onData, Closed& closed) {
    while (size > 0) {
        if (!inFrame_) {
            header_ += char(*data++);
            --size;
            if (header_.size() < 2) continue;
            const auto h0 = uint8_t(header_[0]), h1 = uint8_t(header_[1]);
            if (h1 & 0x80) throw WebSocketError("Tunnel protocol error: masked frame from the server");
            const uint8_t len7 = h1 & 0x7F;
            // The low seven bits hold the length itself up to 125; 126 and 127 announce two or
            // eight further bytes, highest first. The bytes 82 7E 01 00 give need = 4 and a length
            // of 256.
            const size_t need = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0);
            if (header_.size() < need) continue;
            uint64_t length = len7;
            if (len7 >= 126) {
                length = 0;
                for (size_t i = 2; i < need; ++i) length = (length << 8) | uint8_t(header_[i]);
            }
            header_.clear();
            if (h0 & 0x70) throw WebSocketError("Tunnel protocol error: reserved bits set");
            opcode_ = h0 & 0x0F;
            const bool fin = h0 & 0x80;
            // Control frames may arrive between the fragments of a message, so this branch leaves
            // inMessage_ alone. They may not be fragmented themselves, and the 125 byte limit
            // bounds control_.
            if (opcode_ & 0x08) {
                if (length > 125 || !fin) throw WebSocketError("Tunnel protocol error: bad control frame");
                control_.clear();
            } else if (opcode_ == 0) {
                if (!inMessage_) throw WebSocketError("Tunnel protocol error: continuation without a message");
                inMessage_ = !fin;
            } else if (opcode_ == 2) {
                if (inMessage_) throw WebSocketError("Tunnel protocol error: message inside a message");
                inMessage_ = !fin;
            } else {
                throw WebSocketError("Tunnel protocol error: unexpected frame type " + std::to_string(opcode_));
            }
            payloadLeft_ = length;
            inFrame_ = true;
        } else {
            const size_t take = size_t(std::min<uint64_t>(size, payloadLeft_));
            size_t used = take;
            if (opcode_ & 0x08) control_.append(reinterpret_cast<const char*>(data), take);
            else if (take) used = std::min(onData(data, take), take);
            data += used;
            size -= used;
            payloadLeft_ -= used;
            // The handler took less than offered, so parsing stops inside the frame. The rest
            // stays in the read buffer and is offered again by the next pump, which keeps a slow
            // consumer from losing bytes.
            if (used < take) return false;
        }
        // Checked in the same round as the header, so an empty frame ends at once, even when no
        // input follows it. An empty data frame never reaches the handler.
        if (inFrame_ && payloadLeft_ == 0) {
            inFrame_ = false;
            if ((opcode_ & 0x08) && handleControl(opcode_, closed)) return true;
        }
    }
    return false;
}

// Does one bounded piece of work: at most one read, and only when the previous slice is used up.
// False means that the tunnel is still open, whether or not data arrived. If feed leaves 40 of 100
// bytes, inAt_ becomes 60 and the next call resumes there without reading.
bool WebSocketClient::pump(const DataHandler& onData, Closed& closed) {
    if (inAt_ == inEnd_) {
        inAt_ = inEnd_ = 0;
        const long n = readSome(in_.get(), kReadSlice);
        if (n == 0) return false;
        if (n < 0) {
            closed = {1006, "The tunnel connection broke"};
            return true;
        }
        inEnd_ = size_t(n);
    }
    const uint8_t* data = in_.get() + inAt_;
    size_t size = inEnd_ - inAt_;
    const bool ended = feed(data, size, onData, closed);
    inAt_ = inEnd_ - size;
    return ended;
}

// These bytes have already left the socket, so poll will not announce them. A caller must check
// here before it sleeps, or the data could wait until the server sends something more.
bool WebSocketClient::hasBuffered() const {
    return inAt_ < inEnd_ || (tls_ && SSL_pending(tls_->ssl) > 0);
}

// Codes 1005 and 1006 are excluded because pump and handleControl report them locally, for a close
// without a code and for a broken connection. Values such as 999, 1015 and 2000 are refused too.
bool WebSocketClient::validCloseCode(uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

bool WebSocketClient::handleControl(uint8_t opcode, Closed& closed) {
    if (opcode == 0x9) {
        // Nothing follows the viewer's own closing frame, an answer to a ping neither.
        if (!closeSent_) queueFrame(0xA, control_, true);
        return false;
    }
    if (opcode == 0xA) return false;
    if (opcode != 0x8) throw WebSocketError("Tunnel protocol error: unknown control frame");
    if (control_.size() == 1) throw WebSocketError("Tunnel protocol error: bad close frame");
    if (control_.empty()) {
        closed = {1005, std::string()};
    } else {
        // A code that is not valid on the wire (0 among them, which the bridge would read as a
        // picture) is a violation, never a close.
        const auto code = uint16_t((uint8_t(control_[0]) << 8) | uint8_t(control_[1]));
        if (!validCloseCode(code))
            throw WebSocketError("Tunnel protocol error: close code " + std::to_string(code) + " is not valid");
        closed.code = code;
        closed.reason = sanitizeUtf8(std::string_view(control_).substr(2));
    }
    if (!closeSent_) {
        // The reply repeats the server's code without its reason, or is empty if there was no
        // code. It is flushed once without waiting, and a failure is ignored because the close to
        // report is already known.
        queueFrame(0x8, std::string_view(control_).substr(0, std::min<size_t>(2, control_.size())), false);
        closeSent_ = true;
        try {
            flush();
        } catch (const WebSocketError&) {
        }
    }
    return true;
}

// Builds one complete, masked frame and queues it without touching the socket. A 200 byte binary
// payload gets the header 82 FE 00 C8 and a 4 byte mask, 208 bytes in all. Bounded frames throw
// once the queue would exceed kMaxQueued; closing frames are unbounded so that a full queue cannot
// prevent them.
void WebSocketClient::queueFrame(uint8_t opcode, std::string_view payload, bool bounded) {
    const uint64_t n = payload.size();
    const size_t headerSize = 2 + (n < 126 ? 0 : n <= 0xFFFF ? 2 : 8) + 4;
    if (bounded && (n > kMaxQueued || outBytes_ + headerSize + n > kMaxQueued))
        throw WebSocketError("The tunnel connection broke: the screen server does not take what the viewer sends");
    std::string frame;
    frame.reserve(headerSize + payload.size());
    frame += char(0x80 | opcode);
    if (n < 126) {
        frame += char(0x80 | n);
    } else if (n <= 0xFFFF) {
        frame += char(0x80 | 126);
        frame += char(n >> 8);
        frame += char(n);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += char(n >> shift);
    }
    unsigned char mask[4];
    RAND_bytes(mask, sizeof mask);
    frame.append(reinterpret_cast<const char*>(mask), 4);
    const size_t start = frame.size();
    frame.append(payload);
    for (size_t i = 0; i < payload.size(); ++i) frame[start + i] = char(uint8_t(frame[start + i]) ^ mask[i & 3]);
    outBytes_ += frame.size();
    // Small frames share a chunk to save writes. Appending is fine even if that chunk is partly
    // sent, since outAt_ counts from its start.
    if (!out_.empty() && out_.back().size() + frame.size() <= kOutChunk) out_.back() += frame;
    else out_.push_back(std::move(frame));
}

void WebSocketClient::sendBinary(std::string_view payload) {
    if (!closeSent_) queueFrame(0x2, payload, true);
}

void WebSocketClient::sendClose(uint16_t code, std::string_view reason) {
    if (closeSent_) return;
    std::string payload;
    payload += char(code >> 8);
    payload += char(code);
    // A control frame holds at most 125 bytes and the code takes two, which leaves 123 for the
    // reason.
    payload.append(reason.substr(0, 123));
    queueFrame(0x8, payload, false);
    closeSent_ = true;
}

// Sends until the queue is empty or the socket takes no more, in which case it returns and
// wantsWrite stays true. outAt_ marks the progress within the front chunk, while outBytes_ counts
// the unsent bytes of all chunks and drops with each partial write, making room for bounded
// frames.
void WebSocketClient::flush() {
    if (fd_ < 0) return;
    while (!out_.empty()) {
        std::string& front = out_.front();
        const long n = writeSome(reinterpret_cast<const uint8_t*>(front.data()) + outAt_, front.size() - outAt_);
        if (n == 0) return;
        if (n < 0) throw WebSocketError("The tunnel connection broke");
        outAt_ += size_t(n);
        outBytes_ -= size_t(n);
        if (outAt_ == front.size()) {
            out_.pop_front();
            outAt_ = 0;
        }
    }
}

} // namespace vudozor_screen
