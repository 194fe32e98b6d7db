#include "owned_processes.h"

#include "ended_threads.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vudozor_screen {

struct OwnedProcesses::Run {
    std::string id;
    int64_t port = 0;
    pid_t pid = -1;
    int pidFd = -1;
    int wakeFd = -1;
    int outFd = -1;
    int errFd = -1;
    // Guards what the caller's thread and the run's thread share: the input queue, and the pid's
    // validity (a reaped pid may be reused, so a kill after the reap must not reach anyone).
    std::mutex mutex;
    int inFd = -1;
    std::string pendingInput;
    bool endInput = false;
    bool reaped = false;
    // Set under the processes' lock before the thread can finish; finish() hands it to ended_.
    std::thread thread;
};

namespace {

std::string errnoText(int code) { return std::strerror(code); }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void post(MessagePost& out, int64_t port, uint8_t kind, std::string_view text, int32_t code) {
    WireWriter message;
    writeOwnedEvent(message, kind, text, code);
    out.post(port, message);
}

void postEnd(MessagePost& out, int64_t port) {
    WireWriter message;
    writeStatus(message, Action::end);
    out.post(port, message);
}

// The program as the child's own PATH finds it: the environment the child gets is the one that
// counts, never this process's.
std::string resolveProgram(const std::string& program, const std::vector<std::string>& environment) {
    if (program.find('/') != std::string::npos) return program;
    std::string path;
    for (const std::string& entry : environment)
        if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Cuts a line piece at most `limit` bytes long without splitting a UTF-8 sequence.
size_t pieceLength(const std::string& buffer, size_t limit) {
    size_t n = limit;
    while (n > 0 && n > limit - 4 && (uint8_t(buffer[n]) & 0xC0) == 0x80) --n;
    return n == 0 ? limit : n;
}

// Splits one output stream into lines and gathers them into batch messages: one posted message
// carries every line read in one go (up to kBatchBytes), since a message per line costs the host a
// queue entry and a wake-up each and made a chatty child several times slower to read.
class LineSplitter {
public:
    LineSplitter(MessagePost& out, int64_t port, uint8_t kind) : out_(out), port_(port), kind_(kind) {}

    void feed(const char* data, size_t size) {
        size_t start = 0;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != '\n') continue;
            buffer_.append(data + start, i - start);
            emitLine();
            start = i + 1;
        }
        buffer_.append(data + start, size - start);
        while (buffer_.size() > OwnedProcesses::kMaxLine) {
            const size_t n = pieceLength(buffer_, OwnedProcesses::kMaxLine);
            addRepaired(std::string_view(buffer_).substr(0, n));
            buffer_.erase(0, n);
        }
    }

    // The last line of a child that ended without a line end.
    void flushLine() {
        if (!buffer_.empty()) emitLine();
    }

    // Posts the lines gathered so far.
    void post() {
        if (batch_.size() == 0) return;
        out_.post(port_, batch_);
        batch_.clear();
    }

private:
    void emitLine() {
        if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
        addRepaired(buffer_);
        buffer_.clear();
    }

    // Most output is well-formed: it is copied once, into the batch; only ill-formed text is
    // repaired into a copy first.
    void addRepaired(std::string_view text) {
        if (isValidUtf8(text)) add(text);
        else add(sanitizeUtf8(text));
    }

    void add(std::string_view text) {
        if (batch_.size() == 0) writeBatchStart(batch_);
        writeOwnedEventRecord(batch_, kind_, text, 0);
        if (batch_.size() >= OwnedProcesses::kBatchBytes) post();
    }

    MessagePost& out_;
    int64_t port_;
    uint8_t kind_;
    std::string buffer_;
    WireWriter batch_;
};

// Reads what a pipe holds now. False at its end or on an error (the descriptor is then closed).
bool readAvailable(int& fd, LineSplitter& lines, size_t budget) {
    char chunk[65536];
    size_t total = 0;
    while (total < budget) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            lines.feed(chunk, size_t(n));
            total += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        lines.post();
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        closeFd(fd);
        return false;
    }
    lines.post();
    return true;
}

// A write into a pipe whose reader is gone raises SIGPIPE in the writing thread; the run threads
// keep it blocked and take the pending signal away, so it never reaches the host process.
void discardSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

void writeInput(OwnedProcesses::Run& run) {
    std::lock_guard lock(run.mutex);
    while (run.inFd >= 0 && !run.pendingInput.empty()) {
        const ssize_t n = ::write(run.inFd, run.pendingInput.data(), run.pendingInput.size());
        if (n > 0) {
            run.pendingInput.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The child closed its input: what it will never read is dropped.
        if (errno == EPIPE) discardSigpipe();
        run.pendingInput.clear();
        closeFd(run.inFd);
    }
    if (run.pendingInput.empty() && run.endInput) closeFd(run.inFd);
}

} // namespace

void OwnedProcesses::run(const std::string& id, const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const std::vector<std::string>& environment,
                         int64_t port) {
    auto fail = [&](const std::string& text) {
        post(post_, port, 4, sanitizeUtf8(text), 0);
        postEnd(post_, port);
    };
    {
        std::unique_lock lock(mutex_);
        joinEnded(ended_, lock);
        if (closed_) return fail("The library is shutting down");
        if (runs_.count(id)) return fail("An owned process with the id " + id + " is running");
    }
    if (!workingDirectory.empty()) {
        struct stat st {};
        if (::stat(workingDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail("Cannot start " + program + ": the working folder " + workingDirectory + " does not exist");
    }
    const std::string path = resolveProgram(program, environment);
    if (path.empty()) return fail("Cannot start " + program + ": " + errnoText(ENOENT));

    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return fail("Cannot start " + program + ": " + errnoText(errno));
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(inPipe[0]), ::close(inPipe[1]);
        return fail("Cannot start " + program + ": " + errnoText(e));
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(inPipe[0]), ::close(inPipe[1]), ::close(outPipe[0]), ::close(outPipe[1]);
        return fail("Cannot start " + program + ": " + errnoText(e));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Whatever the host holds open (sockets, files, other children's pipes) stays out of the child,
    // marked close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(inPipe[1]), ::close(outPipe[0]), ::close(errPipe[0]);
        return fail("Cannot start " + program + ": " + errnoText(rc));
    }

    auto run = std::make_shared<Run>();
    run->id = id;
    run->port = port;
    run->pid = pid;
    run->inFd = inPipe[1];
    run->outFd = outPipe[0];
    run->errFd = errPipe[0];
    for (int fd : {run->inFd, run->outFd, run->errFd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    run->pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    run->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard lock(mutex_);
    try {
        run->thread = std::thread([this, run] {
            serve(*run);
            finish(run);
        });
    } catch (const std::system_error& e) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        for (int* fd : {&run->inFd, &run->outFd, &run->errFd, &run->pidFd, &run->wakeFd}) closeFd(*fd);
        return fail("Cannot run " + program + ": " + e.what());
    }
    runs_[id] = run;
    ++threads_;
    if (closed_) ::kill(-pid, SIGKILL);
}

void OwnedProcesses::serve(Run& run) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    LineSplitter out(post_, run.port, 1), err(post_, run.port, 2);
    bool exited = false;
    while (!exited) {
        pollfd fds[5];
        int n = 0;
        const int outSlot = run.outFd >= 0 ? n : -1;
        if (outSlot >= 0) fds[n++] = {run.outFd, POLLIN, 0};
        const int errSlot = run.errFd >= 0 ? n : -1;
        if (errSlot >= 0) fds[n++] = {run.errFd, POLLIN, 0};
        const int exitSlot = n;
        fds[n++] = {run.pidFd, POLLIN, 0};
        const int wakeSlot = n;
        fds[n++] = {run.wakeFd, POLLIN, 0};
        int inSlot = -1;
        {
            std::lock_guard lock(run.mutex);
            if (run.inFd >= 0 && !run.pendingInput.empty()) {
                inSlot = n;
                fds[n++] = {run.inFd, POLLOUT, 0};
            }
        }
        // Without a pid descriptor (an old kernel) the exit is polled for.
        const int timeout = run.pidFd >= 0 ? -1 : 50;
        if (::poll(fds, nfds_t(n), timeout) < 0 && errno != EINTR) break;
        if (fds[wakeSlot].revents) {
            uint64_t count;
            while (::read(run.wakeFd, &count, sizeof count) > 0) {
            }
        }
        writeInput(run);
        (void)inSlot;
        if (outSlot >= 0 && fds[outSlot].revents) readAvailable(run.outFd, out, 1 << 20);
        if (errSlot >= 0 && fds[errSlot].revents) readAvailable(run.errFd, err, 1 << 20);
        if (run.pidFd >= 0) {
            exited = fds[exitSlot].revents != 0;
        } else {
            std::lock_guard lock(run.mutex);
            siginfo_t info{};
            exited = ::waitid(P_PID, id_t(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
        }
    }

    int status = 0;
    {
        std::lock_guard lock(run.mutex);
        while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.reaped = true;
        closeFd(run.inFd);
        run.pendingInput.clear();
    }
    // What the child wrote before it ended is still in the pipes; children it left behind may keep
    // writing, so only what is there now is read.
    if (run.outFd >= 0) readAvailable(run.outFd, out, 16 << 20);
    if (run.errFd >= 0) readAvailable(run.errFd, err, 16 << 20);
    out.flushLine();
    err.flushLine();
    out.post();
    err.post();
    const int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    post(post_, run.port, 3, {}, code);
    postEnd(post_, run.port);
}

void OwnedProcesses::finish(const std::shared_ptr<Run>& run) {
    closeFd(run->outFd);
    closeFd(run->errFd);
    closeFd(run->pidFd);
    {
        // A writer signals the wake descriptor under this lock, so it never writes into a number
        // that has been closed and handed out again.
        std::lock_guard runLock(run->mutex);
        closeFd(run->wakeFd);
    }
    std::lock_guard lock(mutex_);
    auto it = runs_.find(run->id);
    if (it != runs_.end() && it->second == run) runs_.erase(it);
    ended_.push_back(std::move(run->thread));
    --threads_;
    idle_.notify_all();
}

std::optional<std::string> OwnedProcesses::write(const std::string& id, const std::string& data, bool endInput) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(id);
        // A child that has just ended is no error: its end is already on the way to the client.
        if (it == runs_.end()) return std::nullopt;
        run = it->second;
    }
    {
        std::lock_guard lock(run->mutex);
        if (run->inFd < 0 || run->endInput) return "The input of " + id + " is closed";
        if (data.size() > kMaxPendingInput - run->pendingInput.size()) return "The input of " + id + " is full";
        run->pendingInput += data;
        run->endInput = endInput;
        const uint64_t one = 1;
        if (run->wakeFd >= 0) [[maybe_unused]] ssize_t ignored = ::write(run->wakeFd, &one, sizeof one);
    }
    return std::nullopt;
}

std::optional<std::string> OwnedProcesses::kill(const std::string& id) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(id);
        if (it == runs_.end()) return std::nullopt;
        run = it->second;
    }
    std::lock_guard lock(run->mutex);
    if (!run->reaped) ::kill(-run->pid, SIGKILL);
    return std::nullopt;
}

void OwnedProcesses::shutdown() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (auto& [id, run] : runs_) {
        std::lock_guard runLock(run->mutex);
        if (!run->reaped) ::kill(-run->pid, SIGKILL);
    }
    idle_.wait(lock, [this] { return threads_ == 0; });
    joinEnded(ended_, lock);
    // Ready for the next host (a program opens the library once; test programs open it per test).
    closed_ = false;
}

} // namespace vudozor_screen
