// The remote screen page: pictures from the fake tunnel through the native library to the
// painted page, offscreen; one 1920 x 1080 picture decoded and painted against a copying decode
// (the peer); and memory while the UI thread is blocked.

#include "app/data/clock.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "app/screen/screen_page.h"
#include "app/ui/platform_look.h"
#include "bench/ratio_reporter.h"
#include "bench/threaded_fake_tunnel.h"
#include "tests/app/features/page_service_fakes.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_tunnel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <qcoro/qcoronetworkreply.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace vudozor;

ScreenFrame bigFrame() {
    ScreenFrame frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.pixels = fake::FakeTunnel::pattern(1920, 1080, 3);
    return frame;
}

// Ours: the frame's bytes wrapped as they are, painted fitted into a 1280 x 720 view.
void BM_Picture_WrapAndPaint(benchmark::State& state) {
    const ScreenFrame frame = bigFrame();
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const QImage picture = screenPicture(frame);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, 1280, 720), picture);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Picture_WrapAndPaint)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The peer: the usual decode, a copy of the bytes into a picture of its own, then the same paint.
void BM_Picture_CopyAndPaint(benchmark::State& state) {
    const ScreenFrame frame = bigFrame();
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const QImage picture = QImage(reinterpret_cast<const uchar*>(frame.pixels.constData()), 1920, 1080, 1920 * 4,
                                      QImage::Format_ARGB32)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, 1280, 720), picture);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Picture_CopyAndPaint)->Unit(benchmark::kMillisecond)->Repetitions(5);

QCoro::Task<Json> postTunnel(QNetworkAccessManager* http, QUrl origin, Json body) {
    QNetworkRequest request(origin.resolved(QUrl(QStringLiteral("/api/tunnels"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer token-ada");
    QNetworkReply* reply = http->post(request, QByteArray::fromStdString(body.dump()));
    co_await reply;
    reply->deleteLater();
    co_return Json::parse(reply->readAll().toStdString());
}

// The page open offscreen over the fake tunnel, which keeps sending while the UI thread is
// blocked.
void pagePictures() {
    bench::ThreadedFakeTunnel tunnel(1280, 720);
    const QUrl origin = tunnel.origin();

    NativeLibLocation location;
    location.settingFolder = QStringLiteral(VUDOZOR_NATIVE_BENCH_DIR);
    BridgeRuntime runtime(location);
    NativeLib native(runtime);
    test::FakeRelayCalls relay;
    relay.answers[QStringLiteral("screen.status")] = {
        Json{{"running", true}, {"installed", true}, {"holder", "bot"}, {"controllerSessionId", nullptr}}};
    NodeRegistry nodes;
    nodes.select(QStringLiteral("node-1"));
    test::FakeSession session(nodes);
    PlatformLook look;
    look.forceReducedMotion(true);
    QNetworkAccessManager http;
    ScreenPageServices services{relay, session, nodes, systemClock(), native, {}, {}, nullptr, MotionContext{systemClock(), look}};
    services.openTunnel = [&http, origin](Json body) { return postTunnel(&http, origin, std::move(body)); };
    services.tunnelAddress = [origin](QString ticket) {
        QUrl url = origin;
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/ws/tunnel"));
        url.setQuery(QStringLiteral("ticket=") + ticket);
        return url.toString();
    };
    auto* page = new ScreenPage(services, Json{{"botId", "bot-1"}, {"displayName", "Mia"}}, {});
    page->resize(1280, 900);
    page->show();
    int painted = 0;
    QObject::connect(&page->controller(), &ScreenController::pictureChanged, page, [&] {
        // Painted now, as the screen would show it.
        page->view()->repaint();
        ++painted;
    });

    for (int rate : {15, 30}) {
        tunnel.setFrameRate(rate);
        bench::runEventsFor(1500);  // connect and warm up
        const int sentBefore = tunnel.picturesSent();
        const int shownBefore = painted;
        QElapsedTimer timer;
        timer.start();
        bench::runEventsFor(4000);
        const double seconds = double(timer.elapsed()) / 1000.0;
        const double sent = (tunnel.picturesSent() - sentBefore) / seconds;
        const double shown = (painted - shownBefore) / seconds;
        std::printf("1280 x 720 at %d fps: %.1f pictures/s arrive, %.1f painted/s (ratio %.2f)\n", rate, sent, shown,
                    sent > 0 ? shown / sent : 0.0);
    }

    // Block the UI thread for 2 s at 30 fps: at most the newest undelivered picture waits.
    bench::runEventsFor(500);
    bench::resetPeakMemory();
    const long rssBefore = bench::statusKb("VmRSS:");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    bench::runEventsFor(500);
    const long peak = bench::statusKb("VmHWM:");
    std::printf("UI thread blocked 2 s at 30 fps: peak memory growth %.1f MiB (one 1280 x 720 picture is %.1f MiB)\n",
                double(peak - rssBefore) / 1024.0, 1280.0 * 720 * 4 / 1048576.0);
    delete page;
    bench::runEventsFor(200);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int code = bench::runWithRatios(
        argc, argv,
        {{"1920 x 1080 picture decoded and painted: wrap / copy",
          {"BM_Picture_WrapAndPaint", "BM_Picture_CopyAndPaint"}}});
    pagePictures();
    return code;
}
