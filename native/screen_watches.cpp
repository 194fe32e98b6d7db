#include "screen_watches.h"

#include "ended_threads.h"
#include "rfb_session.h"
#include "web_socket_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vudozor_screen {

struct ScreenWatches::Watch {
    std::string id;
    std::string url;
    int64_t port = 0;
    // Readable while inputs wait; the stop descriptor only once the watch is to end (it also
    // cancels a connection attempt, which queued inputs must not do).
    int wakeFd = -1;
    int stopFd = -1;
    std::mutex mutex;
    std::deque<ScreenInput> inputs;
    bool stopping = false;
    // Set under the watches' lock before the thread can finish; finish() hands it to ended_.
    std::thread thread;
};

namespace {

// Inputs queued while the tunnel is slow; a viewer that floods beyond this loses the newest.
constexpr size_t kMaxQueuedInputs = 4096;

void signal(int fd) {
    const uint64_t one = 1;
    if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
    }
}

void drain(int fd) {
    uint64_t count;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

void discardSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

} // namespace

void ScreenWatches::watch(const std::string& id, const std::string& url, int64_t port) {
    auto fail = [&](const std::string& text) {
        WireWriter message;
        writeStatus(message, Action::error, sanitizeUtf8(text));
        post_.post(port, message);
    };
    auto watch = std::make_shared<Watch>();
    watch->id = id;
    watch->url = url;
    watch->port = port;
    std::unique_lock lock(mutex_);
    joinEnded(ended_, lock);
    if (closed_) return fail("The library is shutting down");
    if (watches_.count(id)) return fail("A screen watch with the id " + id + " is running");
    watch->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watch->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto undo = [&] {
        if (watch->wakeFd >= 0) ::close(watch->wakeFd);
        if (watch->stopFd >= 0) ::close(watch->stopFd);
    };
    if (watch->wakeFd < 0 || watch->stopFd < 0) {
        const int error = errno;
        undo();
        return fail(std::string("Cannot watch the screen: ") + std::strerror(error));
    }
    try {
        watch->thread = std::thread([this, watch] {
            serve(*watch);
            finish(watch);
        });
    } catch (const std::system_error& e) {
        undo();
        return fail(std::string("Cannot watch the screen: ") + e.what());
    }
    watches_[id] = watch;
    ++threads_;
}

void ScreenWatches::input(const std::string& id, ScreenInput input) {
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(mutex_);
        auto it = watches_.find(id);
        if (it == watches_.end()) return;
        watch = it->second;
    }
    std::lock_guard lock(watch->mutex);
    if (watch->stopping) return;
    const bool ends = input.kind == "pause" || input.kind == "close";
    if (watch->inputs.size() >= kMaxQueuedInputs && !ends) return;
    watch->inputs.push_back(std::move(input));
    signal(watch->wakeFd);
    if (ends) signal(watch->stopFd);
}

void ScreenWatches::serve(Watch& watch) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    auto postStatus = [&](Action action, const std::string& text = {}) {
        WireWriter message;
        writeStatus(message, action, sanitizeUtf8(text));
        post_.post(watch.port, message);
    };
    auto stopRequested = [&] {
        std::lock_guard lock(watch.mutex);
        return watch.stopping || std::any_of(watch.inputs.begin(), watch.inputs.end(), [](const ScreenInput& i) {
                   return i.kind == "pause" || i.kind == "close";
               });
    };

    WebSocketClient tunnel;
    RfbSession rfb;
    try {
        tunnel.connect(watch.url, kConnectTimeoutMs, watch.stopFd);
    } catch (const WebSocketError& e) {
        // A watch the viewer has already left ends quietly.
        if (stopRequested()) postStatus(Action::end);
        else postStatus(Action::error, e.what());
        return;
    }

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> leaving;  // set once the viewer asked to end: flush, then go
    try {
        for (;;) {
            std::deque<ScreenInput> inputs;
            bool shuttingDown;
            {
                std::lock_guard lock(watch.mutex);
                inputs.swap(watch.inputs);
                shuttingDown = watch.stopping;
            }
            for (const ScreenInput& in : inputs) {
                if (leaving) break;
                if (in.kind == "pause" || in.kind == "close") {
                    // Inputs queued before the end still go out, ahead of the closing handshake.
                    if (const std::string out = rfb.takeOutgoing(); !out.empty()) tunnel.sendBinary(out);
                    tunnel.sendClose(in.kind == "close" ? kCloseSession : kPauseSession, in.kind);
                    leaving = Clock::now() + std::chrono::seconds(2);
                } else if (!rfb.ready()) {
                    // Input before the picture protocol is set up has nowhere to go.
                } else if (in.kind == "pointer") {
                    rfb.pointer(in.x, in.y, in.mask);
                } else if (in.kind == "key") {
                    rfb.key(in.key, in.down);
                } else if (in.kind == "paste") {
                    rfb.paste(in.text);
                }
            }
            if (shuttingDown) {
                // The host is ending and waits for this thread: the closing frame goes out if the
                // socket takes it now, and nothing waits on the server.
                tunnel.sendClose(kPauseSession, "pause");
                try {
                    tunnel.flush();
                } catch (const WebSocketError&) {
                }
                postStatus(Action::end);
                break;
            }
            if (const std::string out = rfb.takeOutgoing(); !out.empty()) tunnel.sendBinary(out);
            tunnel.flush();
            discardSigpipe();
            if (leaving && (!tunnel.wantsWrite() || Clock::now() >= *leaving)) {
                postStatus(Action::end);
                break;
            }

            pollfd fds[2] = {{tunnel.fd(), short(POLLIN | (tunnel.wantsWrite() ? POLLOUT : 0)), 0},
                             {watch.wakeFd, POLLIN, 0}};
            int timeout = -1;
            if (tunnel.hasBuffered()) timeout = 0;
            else if (leaving) timeout = 50;
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) throw WebSocketError("The tunnel connection broke");
            if (fds[1].revents) drain(watch.wakeFd);
            if (!fds[0].revents && !tunnel.hasBuffered()) continue;

            // One bounded slice per turn: a read of at most kReadSlice bytes, and at most one
            // layout of the picture (what the picture protocol leaves waits for the next turn), so
            // inputs, pause, close and stop are seen between slices whatever the server sends.
            WebSocketClient::Closed closed;
            const bool ended = tunnel.pump(
                [&](const uint8_t* data, size_t size) -> size_t {
                    // Once leaving, what still arrives only ends in the closing handshake.
                    return leaving ? size : rfb.receiveSome(data, size);
                },
                closed);
            if (rfb.takePictureChanged() && !leaving) {
                WireWriter message;
                uint8_t* pixels = writePictureHeader(message, rfb.width(), rfb.height());
                if (!rfb.pixels().empty()) std::memcpy(pixels, rfb.pixels().data(), rfb.pixels().size());
                post_.post(watch.port, message);
            }
            if (ended) {
                if (!leaving) {
                    WireWriter message;
                    writeCloseFrame(message, closed.code, closed.reason);
                    post_.post(watch.port, message);
                }
                postStatus(Action::end);
                break;
            }
        }
    } catch (const RfbError& e) {
        tunnel.sendClose(1002, "protocol error");
        try {
            tunnel.flush();
        } catch (...) {
        }
        if (leaving) postStatus(Action::end);
        else postStatus(Action::error, std::string("Tunnel protocol error: ") + e.what());
    } catch (const WebSocketError& e) {
        if (leaving) postStatus(Action::end);
        else postStatus(Action::error, e.what());
    }
    discardSigpipe();
}

void ScreenWatches::finish(const std::shared_ptr<Watch>& watch) {
    {
        std::lock_guard lock(watch->mutex);
        watch->stopping = true;
        ::close(watch->wakeFd);
        ::close(watch->stopFd);
        watch->wakeFd = watch->stopFd = -1;
    }
    std::lock_guard lock(mutex_);
    auto it = watches_.find(watch->id);
    if (it != watches_.end() && it->second == watch) watches_.erase(it);
    ended_.push_back(std::move(watch->thread));
    --threads_;
    idle_.notify_all();
}

void ScreenWatches::shutdown() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (auto& [id, watch] : watches_) {
        std::lock_guard watchLock(watch->mutex);
        watch->stopping = true;
        signal(watch->wakeFd);
        signal(watch->stopFd);
    }
    idle_.wait(lock, [this] { return threads_ == 0; });
    joinEnded(ended_, lock);
    // Ready for the next host (a program opens the library once; test programs open it per test).
    closed_ = false;
}

} // namespace vudozor_screen
