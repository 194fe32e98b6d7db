// The child the owned-process tests run. Its arguments are steps, done in order:
//   lines N         prints "line 1" … "line N" on standard output
//   err TEXT        prints TEXT on standard error
//   print TEXT      prints TEXT on standard output (no line end when TEXT ends in "\c")
//   env             prints every environment entry, one a line, as "env NAME=VALUE"
//   fds             prints every open descriptor as "fd N"
//   echo            echoes standard input line by line as "echo LINE"; "stop" ends it
//   ignore-stop     from now on "stop" is echoed like any other line
//   grandchild      starts a child of its own that sleeps, and prints "grandchild PID"
//   sleep           waits for ever without reading its input
//   exit N          ends with code N (the default end is code 0)
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    bool ignoreStop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        if (step == "lines") {
            const long n = std::strtol(arg, nullptr, 10);
            for (long k = 1; k <= n; ++k) std::printf("line %ld\n", k);
            ++i;
        } else if (step == "err") {
            std::fprintf(stderr, "%s\n", arg);
            ++i;
        } else if (step == "print") {
            std::string text = arg;
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\c") == 0) std::fputs(text.substr(0, text.size() - 2).c_str(), stdout);
            else std::printf("%s\n", text.c_str());
            ++i;
        } else if (step == "env") {
            for (char** e = environ; *e; ++e) std::printf("env %s\n", *e);
        } else if (step == "fds") {
            std::fflush(stdout);
            if (DIR* dir = opendir("/proc/self/fd")) {
                const int own = dirfd(dir);
                while (dirent* entry = readdir(dir)) {
                    if (entry->d_name[0] == '.') continue;
                    const int fd = std::atoi(entry->d_name);
                    if (fd != own) std::printf("fd %d\n", fd);
                }
                closedir(dir);
            }
        } else if (step == "echo") {
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line == "stop" && !ignoreStop) break;
                std::printf("echo %s\n", line.c_str());
                std::fflush(stdout);
            }
        } else if (step == "ignore-stop") {
            ignoreStop = true;
        } else if (step == "grandchild") {
            std::fflush(stdout);
            const pid_t pid = fork();
            if (pid == 0) {
                for (;;) pause();
            }
            std::printf("grandchild %d\n", int(pid));
        } else if (step == "sleep") {
            std::fflush(stdout);
            for (;;) pause();
        } else if (step == "exit") {
            std::fflush(stdout);
            return std::atoi(arg);
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
