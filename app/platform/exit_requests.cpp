/*
 * Turns termination signals into a Qt signal raised from the event loop. The handler writes a byte
 * into one end of a process-wide socket pair; the notifier on the other end wakes onSignal(),
 * which drains it and emits requested().
 */
#include "app/platform/exit_requests.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vudozor {

#ifndef Q_OS_WIN
namespace {
int signalPipe[2] = {-1, -1};

void onPosixSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe just drops a repeated request.
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
}
} // namespace
#endif

PosixExitRequests::PosixExitRequests(QObject* parent) : ExitRequests(parent) {
#ifndef Q_OS_WIN
    if (signalPipe[0] >= 0) return; // one instance per process owns the signals
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PosixExitRequests::onSignal);
    struct sigaction action = {};
    action.sa_handler = onPosixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
#endif
}

PosixExitRequests::~PosixExitRequests() {
#ifndef Q_OS_WIN
    // Null when another instance held the signals or the socket pair failed: there is nothing here
    // to undo.
    if (!notifier_) return;
    // Handlers go first, so that no signal writes to a closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    notifier_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
#endif
}

void PosixExitRequests::onSignal() {
#ifndef Q_OS_WIN
    char buffer[16];
    // Non-blocking, so the loop ends once the socket is empty; signals that piled up become one
    // request.
    while (::read(signalPipe[1], buffer, sizeof buffer) > 0) {}
#endif
    Q_EMIT requested();
}

} // namespace vudozor
