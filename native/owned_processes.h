#pragma once

#include "message_post.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vudozor_screen {

// The children the library runs for the client, by the client's id. Each child gets exactly the
// given environment, three pipes as its standard streams and no other descriptor, and a process
// group of its own so that a kill also ends what it started. One thread per child reads its output
// line by line, feeds its standard input and waits for its end; its events go to the run's port:
// kind 1 (standard output) and 2 (standard error) per line without the line end (the lines read in
// one go share one message, each its own record), then kind 3 with
// the exit code (128 + the signal number for a child ended by a signal) or kind 4 with the reason it
// could not start, then the end of the stream.
class OwnedProcesses {
public:
    explicit OwnedProcesses(MessagePost& post) : post_(post) {}
    ~OwnedProcesses() { shutdown(); }

    void run(const std::string& id, const std::string& program, const std::vector<std::string>& arguments,
             const std::string& workingDirectory, const std::vector<std::string>& environment, int64_t port);
    // Queues `data` for the child's standard input and returns at once; with `endInput` the input is
    // closed once everything queued has been written. An error text when the input is closed or
    // full. An id that runs no child (any more) is no error: the write or kill raced with the end,
    // which the run's stream reports.
    std::optional<std::string> write(const std::string& id, const std::string& data, bool endInput);
    // Ends the child's process group.
    std::optional<std::string> kill(const std::string& id);
    // Kills every child and returns once every thread has ended, with all it held.
    void shutdown();

    // Longest output line posted as one event; a longer one is posted in pieces of this size.
    static constexpr size_t kMaxLine = 1 << 20;
    // A batch of lines is posted once it holds this many bytes (and whenever the pipe is drained).
    static constexpr size_t kBatchBytes = 64 << 10;
    // Most bytes waiting for a child that does not read its input.
    static constexpr size_t kMaxPendingInput = 1 << 20;

    struct Run;

private:
    // The run's thread: what it reads with is gone when it returns.
    void serve(Run& run);
    void finish(const std::shared_ptr<Run>& run);

    MessagePost& post_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::string, std::shared_ptr<Run>> runs_;
    // Threads that have finished and are not joined yet (joinEnded).
    std::vector<std::thread> ended_;
    int threads_ = 0;
    bool closed_ = false;
};

} // namespace vudozor_screen
