#pragma once

// The stand-in service's screen tunnel on a thread of its own, so that it keeps sending while the
// thread under measure is blocked or stalls; and the process memory figures the tunnel benches
// print.
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_tunnel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <cstring>

namespace bench {

class ThreadedFakeTunnel {
public:
    // Signs up "ada@example.com" with the token "token-ada" and serves pictures of the size.
    ThreadedFakeTunnel(int width, int height) {
        thread_.start();
        context_.moveToThread(&thread_);
        onThread([&] {
            service_ = new vudozor::fake::FakeService;
            service_->listen();
            service_->addAccount("ada@example.com", "pw", "token-ada", "user-ada");
            tunnel_ = new vudozor::fake::FakeTunnel(*service_);
            tunnel_->setPictureSize(width, height);
        });
    }
    ~ThreadedFakeTunnel() {
        onThread([&] { delete service_; });
        thread_.quit();
        thread_.wait();
    }
    ThreadedFakeTunnel(const ThreadedFakeTunnel&) = delete;
    ThreadedFakeTunnel& operator=(const ThreadedFakeTunnel&) = delete;

    QUrl origin() const { return service_->origin(); }
    int picturesSent() const { return tunnel_->picturesSent(); }
    void setFrameRate(int rate) {
        onThread([&] { tunnel_->setFrameRate(rate); });
    }

private:
    template <typename F>
    void onThread(F f) {
        QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection);
    }

    QThread thread_;
    QObject context_;
    vudozor::fake::FakeService* service_ = nullptr;  // owns the tunnel; lives on thread_
    vudozor::fake::FakeTunnel* tunnel_ = nullptr;
};

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
inline long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts a new peak: VmHWM falls back to the present resident size.
inline void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Runs the event loop for `ms` real milliseconds.
inline void runEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace bench
