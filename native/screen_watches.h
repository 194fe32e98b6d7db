#pragma once

#include "message_post.h"
#include "wire_codec.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vudozor_screen {

// The screen watches the library runs for the client, by the client's watch id. Each watch has a
// thread that opens the tunnel, speaks its picture protocol and posts the whole picture after the
// updates that change it; when the tunnel closes it posts one closing frame with the code and reason. A tunnel that
// cannot be opened ends the stream with an error. Inputs are queued for the thread and the call
// returns at once.
class ScreenWatches {
public:
    explicit ScreenWatches(MessagePost& post) : post_(post) {}
    ~ScreenWatches() { shutdown(); }

    void watch(const std::string& id, const std::string& url, int64_t port);
    // Queues one input. An input for a watch that has ended is dropped: the viewer learns of the end
    // from the stream, and an input racing with it is not an error.
    void input(const std::string& id, ScreenInput input);
    // Closes every watch and returns once every thread has ended, its tunnel and picture gone. A
    // thread notices the stop between bounded slices of work and leaves without waiting on the
    // server (what the socket does not take at once of the closing frame is dropped).
    void shutdown();

    // Time allowed for opening a tunnel, TLS and the WebSocket handshake included.
    static constexpr int kConnectTimeoutMs = 10000;
    // Close codes the viewer sends: "close" ends the tunnel session, "pause" leaves it resumable.
    static constexpr uint16_t kCloseSession = 1000;
    static constexpr uint16_t kPauseSession = 1001;

    struct Watch;

private:
    // The watch's thread: it owns the tunnel and the picture, both gone when it returns.
    void serve(Watch& watch);
    void finish(const std::shared_ptr<Watch>& watch);

    MessagePost& post_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::string, std::shared_ptr<Watch>> watches_;
    // Threads that have finished and are not joined yet (joinEnded).
    std::vector<std::thread> ended_;
    int threads_ = 0;
    bool closed_ = false;
};

} // namespace vudozor_screen
