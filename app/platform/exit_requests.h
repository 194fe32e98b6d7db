#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace vudozor {

// Requests of the operating system to end the program (session end, service stop, Ctrl+C in a
// terminal). The application answers each with exit or cancel: it may first have to stop local
// work or ask the user.
class ExitRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The receiver decides; a request that is cancelled leaves everything running.
    void requested();
};

// On POSIX systems: SIGTERM, SIGINT and SIGHUP become requests. The signal handler only writes
// a byte to a socket pair; the request is raised from the event loop.
class PosixExitRequests final : public ExitRequests {
    Q_OBJECT
public:
    explicit PosixExitRequests(QObject* parent = nullptr);
    ~PosixExitRequests() override;

private:
    void onSignal();
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vudozor
