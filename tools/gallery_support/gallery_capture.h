#pragma once

// What the screenshot galleries share: letting the program run for a while in real time, waiting
// for a state, and saving a window's picture.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace vudozor::gallery {

// Runs the event loop for `ms` milliseconds of real time.
inline void settle(int ms = 150) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or `limitMs` pass; whether it holds.
inline bool until(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) settle(20);
    return done();
}

// Lets the window settle, then writes its picture and says so.
inline bool save(QWidget* top, const QString& path) {
    settle();
    const bool ok = top->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The folder named after "--out" on the command line, else `fallback`.
inline QString outDir(const QStringList& args, const QString& fallback) {
    const qsizetype out = args.indexOf(QStringLiteral("--out"));
    return out >= 0 && out + 1 < args.size() ? args[out + 1] : fallback;
}

} // namespace vudozor::gallery
