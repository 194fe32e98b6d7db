#pragma once

// Runs a piece of work in a forked child under a processor-time limit and (outside sanitizer
// builds) a memory limit, so that hostile inputs cannot hang or exhaust the test process, and a
// crash is reported as a result instead of ending the test program. The child hands back text.
// The limit counts the child's own processor time, never the wall clock, so a busy machine
// cannot make a run time out: it is a hang guard only, and callers give it a wide margin and
// check the engine's own budgets for the real verdict.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kivo::testing {

struct LimitedRun {
    enum class End { finished, crashed, timedOut } end = End::crashed;
    std::string output;
    std::string describe() const {
        return end == End::finished ? output : end == End::timedOut ? "timed out" : "crashed";
    }
};

inline LimitedRun runLimited(const std::function<std::string()>& work, unsigned cpuSeconds,
                             size_t memoryBytes = size_t(3) << 30) {
    LimitedRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
        rlimit memory{memoryBytes, memoryBytes};
        setrlimit(RLIMIT_AS, &memory);
#else
        (void)memoryBytes;
#endif
        // SIGXCPU at the soft limit; the hard one, a little later, kills a child that ignores it.
        rlimit processor{cpuSeconds, cpuSeconds + 5};
        setrlimit(RLIMIT_CPU, &processor);
        std::string out;
        try {
            out = work();
        } catch (...) {
            out = "escaped exception";
        }
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.end = LimitedRun::End::finished;
    else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        run.end = LimitedRun::End::timedOut;
    return run;
}

} // namespace kivo::testing
