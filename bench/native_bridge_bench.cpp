// The native library's two hot paths through the bridge, in one run:
// - a child printing 1,000,000 lines, read through the library, the bridge and OwnedProcess, and
//   the same child read by QProcess (the ratio is ours / QProcess's);
// - 1920 × 1080 pictures from the fake service's tunnel to a QImage each, per second (goal ≥ 60;
//   the bridge copies each picture once), and the peak memory growth while the consumer stalls
//   for one second (a picture port keeps at most one undelivered picture).

#include "app/local/owned_process.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "bench/ratio_reporter.h"
#include "bench/threaded_fake_tunnel.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_tunnel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

using namespace vudozor;

constexpr int kLines = 1000000;

NativeLibLocation location() {
    NativeLibLocation l;
    l.settingFolder = QStringLiteral(VUDOZOR_NATIVE_BENCH_DIR);
    return l;
}

// Runs a coroutine to its end from plain code by handling events on this thread until it reports
// back. T cannot be void, since the result is held in an optional.
template <typename T>
T wait(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing: its temporary object is gone after this statement, while the
    // coroutine may still be suspended. The task moves into the coroutine's own frame, and the
    // references stay valid because the loop below holds this function open until done is set.
    [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e, bool& d) -> QCoro::Task<void> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        // Reached after success and after a caught exception alike; if a failure skipped it, the
        // event loop would never end.
        d = true;
    }(std::move(task), value, error, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Must come before the value is read, because the optional is empty after a failure.
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

void BM_OwnedLines_Bridge(benchmark::State& state) {
    BridgeRuntime runtime(location());
    NativeLib native(runtime);
    // Loads the library before the timed loop, so the first iteration does not pay for it. The
    // bool exists only to give wait a value to hold.
    wait([](NativeLib& n) -> QCoro::Task<bool> {
        co_await n.ensureNative();
        co_return true;
    }(native));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const OwnedResult result = wait(runOwned(native, QStringLiteral(OWNED_CHILD_BINARY),
                                                 {QStringLiteral("lines"), QString::number(kLines)}));
        // Manual time is given in seconds: 2,500,000,000 ns becomes 2.5.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // A run that drops lines is marked as an error, so its time does not pass for a valid
        // result.
        if (result.lines.size() != kLines) state.SkipWithError("lines lost");
    }
}
// The iteration count and manual timing become part of the benchmark's reported name, which main
// spells out for the ratio; change them together.
BENCHMARK(BM_OwnedLines_Bridge)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OwnedLines_QProcess(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        QStringList lines;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            // One signal can bring many lines or end in the middle of one; an unfinished line
            // stays in the process's buffer until the rest arrives.
            while (process.canReadLine()) {
                QByteArray line = process.readLine();
                // readLine keeps the newline, so it is cut off here.
                line.chop(1);
                lines << QString::fromUtf8(line);
            }
        });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(OWNED_CHILD_BINARY), {QStringLiteral("lines"), QString::number(kLines)});
        loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (lines.size() != kLines) state.SkipWithError("lines lost");
    }
}
BENCHMARK(BM_OwnedLines_QProcess)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The fake tunnel keeps sending while the consumer stalls.
void tunnelPictures() {
    bench::ThreadedFakeTunnel tunnel(1920, 1080);
    tunnel.setFrameRate(500);

    QNetworkAccessManager http;
    QNetworkRequest request(QUrl(tunnel.origin().toString() + "/api/tunnels"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer token-ada");
    QNetworkReply* reply = http.post(request, R"({"nodeId":"n","botId":"b","kind":"vnc"})");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto answer = fake::Json::parse(reply->readAll().toStdString());
    // The ticket from the answer goes into a WebSocket address that keeps the origin's host and
    // port.
    QUrl url = tunnel.origin();
    url.setScheme("ws");
    url.setPath("/ws/tunnel");
    url.setQuery("ticket=" + QString::fromStdString(answer["ticket"].get<std::string>()));

    BridgeRuntime runtime(location());
    NativeLib native(runtime);
    wait([](NativeLib& n) -> QCoro::Task<bool> {
        co_await n.ensureNative();
        co_return true;
    }(native));
    int pictures = 0;
    quint64 checksum = 0;
    auto stream = native.watchScreen("bench", url.toString());
    stream->listen(
        [&](const ScreenFrame& frame) {
            const QImage image = frame.toImage();
            if (!image.isNull()) {
                ++pictures;
                // Reads one pixel of each picture so that its data is used; the remainder keeps x
                // within 0 to 1919.
                checksum += image.pixel(pictures % 1920, 0);
            }
        },
        [](std::exception_ptr) { std::printf("tunnel failed\n"); }, [] {});
    bench::runEventsFor(1000);  // warm up
    const int before = pictures;
    QElapsedTimer timer;
    timer.start();
    bench::runEventsFor(3000);
    // Divides by the measured time, not the nominal 3000 ms: 270 pictures in 3000 ms give 90 per
    // second.
    const double perSecond = (pictures - before) * 1000.0 / double(timer.elapsed());

    // Stall the consumer for a second while the library keeps receiving; then measure the peak.
    bench::resetPeakMemory();
    // Taken right after the peak is reset, so the later difference covers only the stall and the
    // catching up after it.
    const long rssBefore = bench::statusKb("VmRSS:");
    // Sleeping blocks this thread's event loop, so no events are handled here meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bench::runEventsFor(500);
    const long peak = bench::statusKb("VmHWM:");
    std::printf("\n1920 x 1080 pictures from the fake tunnel to a QImage: %.1f per second (goal >= 60)\n", perSecond);
    std::printf("peak memory growth while the consumer stalls for 1 s: %.1f MiB (one picture is 7.9 MiB)\n",
                double(peak - rssBefore) / 1024.0);
    // The callbacks refer to locals of this function, so the stream is cancelled before they go
    // away.
    stream->cancel();
    (void)checksum;
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform on construction; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int code = bench::runWithRatios(
        argc, argv,
        {{"1,000,000 child lines: library + bridge / QProcess",
          {"BM_OwnedLines_Bridge/iterations:3/manual_time", "BM_OwnedLines_QProcess/iterations:3/manual_time"}}});
    // Runs after the benchmarks whatever their outcome, and its figures do not affect the exit
    // code.
    tunnelPictures();
    return code;
}
