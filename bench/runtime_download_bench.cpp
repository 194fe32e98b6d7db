// The runtime installer's two heavy steps, each with a peer on the same input in the same run:
// - downloading and hashing a 256 MiB archive from the fake service (ours: the installer's
//   streamed download with its SHA-256 check; peer: `curl -o` then `sha256sum`), and the peak
//   memory growth of ours (it streams to disk, so it stays flat);
// - the entry check of a 20,000-entry tar.gz archive (ours: listing and checking every entry;
//   peer: `tar -tzf`).
// Run through runtime_download_bench.sh, which installs curl when it is missing.

#include "app/local/archive_check.h"
#include "app/local/runtime_installer.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "bench/ratio_reporter.h"
#include "tools/fake_service/fake_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstring>

namespace {

using namespace vudozor;

// Widened before the shift: 256 << 20 is 268,435,456 bytes, a multiple of 8, which archiveBytes
// relies on to fill the buffer completely.
constexpr qsizetype kArchiveBytes = qsizetype(256) << 20;
constexpr int kEntries = 20000;

// The archive is served by a second process running this program with "--serve": the fake's own
// buffers would otherwise count in the peak memory measured here.
struct Served {
    QProcess process;
    QString digest;
    QUrl uri;
};

// main sets both pointers before the benchmarks run, and they use them without a check.
Served* served = nullptr;
QTemporaryDir* scratch = nullptr;
// In KiB, the largest growth over the installer's iterations; -1 until one has finished.
long peakGrowthKb = -1;

// The key includes its colon: for "VmRSS:" a line "VmRSS:   5120 kB" gives 5120. An unreadable
// file or an absent key gives -1.
long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// A xorshift generator from a fixed start, so every run serves the same bytes. The start must not
// be zero, because xorshift would then produce only zeros.
QByteArray archiveBytes() {
    QByteArray body(kArchiveBytes, Qt::Uninitialized);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (qsizetype i = 0; i + 8 <= body.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(body.data() + i, &x, 8);
    }
    return body;
}

// The server process: prints "<port> <sha256>" and serves until its input closes.
int serveArchive() {
    const QByteArray body = archiveBytes();
    fake::FakeService service;
    service.listen();
    // The handler holds the body by reference; that works because body lives in this function
    // until exec() returns.
    service.route("GET", "/downloads/big.tar.gz", [&body](const fake::HttpRequest&) {
        fake::HttpResponse r;
        r.contentType = "application/octet-stream";
        r.body = body;
        return r;
    });
    std::printf("%d %s\n", int(service.port()),
                QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().constData());
    // Standard output is a pipe here and therefore fully buffered. Without the flush the line
    // would stay in the buffer and serve() would wait until its timeout.
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char c;
        // End of input reads as 0 and stops the server, so it also ends when the parent dies.
        // Bytes that do arrive are dropped.
        if (::read(0, &c, 1) <= 0) QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

bool serve() {
    served = new Served;
    served->process.start(QCoreApplication::applicationFilePath(), {"--serve"});
    // The child creates and hashes all 256 MiB before it prints its line, hence the long limit.
    if (!served->process.waitForReadyRead(60000)) return false;
    const QList<QByteArray> parts = served->process.readLine().trimmed().split(' ');
    if (parts.size() != 2) return false;
    served->uri = QUrl(QStringLiteral("http://127.0.0.1:%1/downloads/big.tar.gz").arg(QString::fromLatin1(parts[0])));
    served->digest = QString::fromLatin1(parts[1]);
    return true;
}

void BM_Download_Installer(benchmark::State& state) {
    BridgeRuntime bridge{NativeLibLocation{}};
    NativeLib native(bridge);
    LinuxLocalSystem system;
    OwnedCommandRunner commands(native);
    QNetworkAccessManager http;
    RuntimeInstaller installer(InstallerServices{system, commands, native, http, systemClock(), LocalSettings{}},
                               LocalLocation(scratch->filePath("rt"), scratch->filePath("data")), served->uri, {});
    const QString file = scratch->filePath("ours.tar.gz");
    for (auto _ : state) {
        // Each iteration starts without the file; removing it comes before the timer starts and is
        // not counted.
        QFile::remove(file);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 resets the kernel's peak resident size (VmHWM) to the current one. Otherwise
        // an earlier, higher peak would hide this download's growth.
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        // QFile buffers the write, so the reset takes effect at the latest here, before the
        // starting size is read.
        clear.close();
        const long before = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        std::exception_ptr error;
        // The coroutine captures nothing, since the lambda object is gone after this statement
        // while the download may still be suspended. The order moves into the coroutine's own
        // frame; the references point to locals that outlive it because the loop below waits for
        // done.
        [](RuntimeInstaller& i, DownloadRequest order, bool& d, std::exception_ptr& e) -> QCoro::Task<void> {
            try {
                co_await i.download(std::move(order));
            } catch (...) {
                // Kept for after the timing. An exception that escaped here would leave done false
                // and the wait below without an end.
                e = std::current_exception();
            }
            d = true;
        }(installer, DownloadRequest{"repository", served->uri, file, served->digest, int64_t(kArchiveBytes), {}}, done, error);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - before);
        if (error) state.SkipWithError(errorText(error).toStdString().c_str());
    }
    QFile::remove(file);
}
// The fixed count and manual timing become part of the benchmark's name,
// "/iterations:3/manual_time", which main has to repeat exactly.
BENCHMARK(BM_Download_Installer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Download_CurlSha256sum(benchmark::State& state) {
    const QString file = scratch->filePath("peer.tar.gz");
    for (auto _ : state) {
        QFile::remove(file);
        QElapsedTimer timer;
        timer.start();
        QProcess peer;
        // The file and the address reach the script as $1 and $2 (the second "sh" is $0), so
        // neither needs shell quoting.
        peer.start("sh", {"-c", "curl -s -o \"$1\" \"$2\" && sha256sum \"$1\"", "sh", file, served->uri.toString()});
        peer.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // curl without -f exits 0 even when it saved an HTTP error page, so the digest is compared
        // as well.
        if (peer.exitCode() != 0 || !peer.readAllStandardOutput().startsWith(served->digest.toLatin1()))
            state.SkipWithError("curl or sha256sum failed (is curl installed?)");
    }
    QFile::remove(file);
}
BENCHMARK(BM_Download_CurlSha256sum)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

QString bigArchive() {
    // Both entry benchmarks share one archive, built by whichever asks first.
    static QString path;
    if (!path.isEmpty()) return path;
    const QString tree = scratch->filePath("tree");
    // 200 folders of 99 files make 200 × (99 + 1) = 20,000 entries, and the top folder pkg adds
    // one more. The checks below therefore ask for at least kEntries, not an exact count.
    for (int d = 0; d < kEntries / 100; ++d) {
        const QString folder = QStringLiteral("%1/pkg/d%2").arg(tree).arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 99; ++f) {
            QFile file(QStringLiteral("%1/file-%2.js").arg(folder).arg(f));
            file.open(QIODevice::WriteOnly);
            file.write("module.exports = 1;\n");
        }
    }
    path = scratch->filePath("entries.tar.gz");
    QProcess::execute("tar", {"-czf", path, "-C", tree, "pkg"});
    return path;
}

void BM_EntryCheck_Ours(benchmark::State& state) {
    // Fetched before the loop, so building the archive is not timed.
    const QString archive = bigArchive();
    for (auto _ : state) {
        const std::vector<ArchiveEntry> entries = listTarGz(archive);
        if (firstUnsafeEntry(entries) || entries.size() < size_t(kEntries)) state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_EntryCheck_Ours)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EntryCheck_TarList(benchmark::State& state) {
    const QString archive = bigArchive();
    for (auto _ : state) {
        // Starting tar is part of the measured time. The reporter uses wall time, so waiting for
        // the child counts although this process is idle.
        QProcess tar;
        tar.start("tar", {"-tzf", archive});
        tar.waitForFinished(-1);
        if (tar.readAllStandardOutput().count('\n') < kEntries) state.SkipWithError("wrong listing");
    }
}
BENCHMARK(BM_EntryCheck_TarList)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must come before serve(), or each child would start another server, and before Google
    // Benchmark parses the arguments, as it does not know --serve.
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serveArchive();
    QTemporaryDir dir;
    scratch = &dir;
    if (!serve()) {
        std::fprintf(stderr, "the archive server did not start\n");
        return 1;
    }
    const int code = bench::runWithRatios(
        argc, argv,
        {{"256 MiB download + SHA-256: installer / curl -o + sha256sum",
          {"BM_Download_Installer/iterations:3/manual_time", "BM_Download_CurlSha256sum/iterations:3/manual_time"}},
         {"20,000-entry archive: entry check / tar -tzf", {"BM_EntryCheck_Ours/iterations:5", "BM_EntryCheck_TarList/iterations:5"}}});
    std::printf("\npeak memory growth of the installer's 256 MiB download: %.1f MiB\n", double(peakGrowthKb) / 1024.0);
    // Closing the child's input is its signal to quit; the wait then gives it up to ten seconds to
    // finish.
    served->process.closeWriteChannel();
    served->process.waitForFinished(10000);
    return code;
}
