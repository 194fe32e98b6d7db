/*
 * Installs the runtime in four ordered steps and records each finished one, so that a later run
 * takes up where an earlier one stopped. run() drives the steps; they get their files through
 * download() and fetchJson(), and run programs through command() or, for the unpacking that is
 * logged, an OwnedProcess of their own. DownloadJob carries one transfer from request to renamed
 * file. Cancelling is shared state: cancel() sets cancelled_ and stops whatever is in flight, and
 * the coroutines look at the flag, and at whether the installer still exists, after their waits.
 */
#include "app/local/runtime_installer.h"

#include "app/data/one_shot.h"
#include "app/local/archive_check.h"
#include "app/local/cancellation.h"
#include "app/local/owned_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

namespace vudozor {

namespace {

// run() goes through these in order: the runtime must be fetched before it can be unpacked, and
// unpacked before the last step can use its launcher. The names are also what is stored as
// completed, so renaming one makes existing installations repeat that step.
const QStringList kInstallerSteps = {QStringLiteral("node"), QStringLiteral("repository"),
                                     QStringLiteral("python-deps"), QStringLiteral("verify")};

// A running SHA-256 over data that arrives in pieces. The object owns its OpenSSL context, so it
// cannot be copied: two owners would free the same context twice.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 size) { EVP_DigestUpdate(ctx_, data, size_t(size)); }
    // Finalises the context, so it may be called once and nothing can be added afterwards. The 32
    // bytes become 64 lowercase hex digits, the same form isDigest() demands, which lets digests
    // be compared as plain strings.
    QString hex() {
        unsigned char out[32];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, out, &n);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(n)).toHex());
    }

private:
    EVP_MD_CTX* ctx_;
};

// Adds a file's bytes to a running digest; false when it cannot be read.
bool hashFile(const QString& path, Sha256& hash) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Reading in pieces of 1 MiB keeps memory use flat however large the archive is.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) return true;
        hash.add(chunk.constData(), n);
    }
}

bool isDigest(const QString& text) {
    // \z is used because $ would also accept a line break after the 64 digits. Uppercase is
    // refused, so callers lower the text first.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    return hex.match(text).hasMatch();
}

void removeFile(const QString& path) {
    // A file that is already missing counts as removed; an existing one that cannot be deleted is
    // an error.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw LocalFileError(QStringLiteral("Cannot delete file"), path);
}

void renameOver(const QString& from, const QString& to) {
    // std::rename replaces an existing target, as the finished download must.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw LocalFileError(QStringLiteral("Cannot rename file"), from);
}

void makeFolder(const QString& path) {
    // mkpath creates missing parents too and succeeds when the folder already exists, so steps can
    // call this on every attempt.
    if (!QDir().mkpath(path)) throw LocalFileError(QStringLiteral("Cannot create directory"), path);
}

int64_t microsNow(Clock& clock) {
    // The clock is read in milliseconds, so the last three digits are zero: 1234 ms gives 1234000.
    return clock.now().toMSecsSinceEpoch() * 1000;
}

// One streamed download, driven by the reply's signals: the answer's status and range are checked
// before the partial file is touched; each chunk is written, hashed and counted; the time limits
// run on the injected clock.
class DownloadJob : public QObject {
public:
    // Both timers end the job through fail(), the same way as a bad answer or a cancel, so run()
    // has a single place to wait on. The request is held by value because it is needed until the
    // transfer ends.
    DownloadJob(DownloadRequest order, Clock& clock, const RuntimeInstaller::Progress& progress,
                std::function<bool()> cancelled)
        : order_(std::move(order)), progress_(progress), cancelled_(std::move(cancelled)), done_(this) {
        responseTimer_ = clock.createTimer(true, [this] {
            fail(std::make_exception_ptr(
                TimeoutException(QStringLiteral("No response within %1 s").arg(RuntimeInstaller::kResponseMs / 1000))));
        });
        idleTimer_ = clock.createTimer(true, [this] {
            fail(std::make_exception_ptr(
                TimeoutException(QStringLiteral("No data for %1 s").arg(RuntimeInstaller::kIdleMs / 1000))));
        });
    }

    QCoro::Task<void> run(QNetworkAccessManager& http, QPointer<QNetworkReply>& current, int64_t offset) {
        offset_ = offset;
        QNetworkRequest request(order_.uri);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Only a partial shorter than the known size is continued. With a size of 1000, a partial
        // of 400 bytes asks for "bytes=400-", while one of 1000 bytes, such as a download whose
        // digest did not match, sends no range and is fetched again from the start.
        if (order_.size && offset > 0 && offset < *order_.size)
            request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(qlonglong(offset)) + '-');
        reply_ = http.get(request);
        // Chunks wait in the reply's buffer only up to this much; the rest stays in the socket.
        reply_->setReadBufferSize(1 << 20);
        current = reply_;
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { onResponse(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { onData(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
        responseTimer_->start(RuntimeInstaller::kResponseMs);
        // The error is kept rather than passed on at once, so that timers, file and reply are
        // cleaned up the same way after success and failure.
        std::exception_ptr failure;
        try {
            co_await done_;
        } catch (...) {
            failure = std::current_exception();
        }
        responseTimer_->stop();
        idleTimer_->stop();
        if (file_.isOpen()) file_.close();
        if (reply_) {
            // Disconnected before the abort because abort() itself emits finished, which would
            // otherwise call back into onFinished().
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
        }
        if (failure) std::rethrow_exception(failure);
    }

    // Called from outside through abortReply_ while run() is waiting; the failure wakes run(),
    // which then does the cleanup.
    void abort() { fail(std::make_exception_ptr(InstallFailure(order_.step, QStringLiteral("cancelled")))); }

private:
    void fail(std::exception_ptr error) {
        // The first outcome stands: a timeout, a cancel and a transport error can come close
        // together, and the later ones change nothing.
        if (!done_.isDone()) done_.fail(std::move(error));
        responseTimer_->stop();
        idleTimer_->stop();
        if (reply_) reply_->disconnect(this);
    }

    // Judges the answer's head once and prepares the file for it. It is reached from
    // metaDataChanged and again from onData(), so answered_ makes repeated calls cheap. False
    // means that no body may be read: the status is not there yet, a redirect is being followed,
    // or the job has failed.
    bool onResponse() {
        if (answered_) return true;
        if (done_.isDone() || !reply_) return false;
        const QVariant statusValue = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid()) return false;
        // A redirect is followed by the manager: its own answer comes later.
        const int status = statusValue.toInt();
        if (status >= 300 && status < 400 && reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return false;
        answered_ = true;
        responseTimer_->stop();
        try {
            if (status != 200 && status != 206)
                throw InstallFailure(order_.step, order_.statusPrefix + QStringLiteral("HTTP %1").arg(status));
            const QString part = order_.file + QStringLiteral(".part");
            // The server decides whether the download resumes. A plain 200 after a range request
            // carries the whole file, so the partial is truncated and counting starts at 0.
            const bool resume = status == 206;
            if (resume) {
                // Checked before the partial is opened: a refused answer leaves it as it was.
                const QByteArray range = reply_->rawHeader("content-range");
                // With 400 bytes on disk the range must begin with "bytes 400-". Appending a piece
                // that starts anywhere else would leave a gap or an overlap in the file.
                if (!range.startsWith(QByteArray("bytes ") + QByteArray::number(qlonglong(offset_)) + '-'))
                    throw InstallFailure(order_.step, QStringLiteral("Invalid download range"));
            }
            file_.setFileName(part);
            if (!file_.open(resume ? QIODevice::WriteOnly | QIODevice::Append
                                   : QIODevice::WriteOnly | QIODevice::Truncate))
                throw LocalFileError(QStringLiteral("Cannot open file"), part);
            count_ = resume ? offset_ : 0;
            // The digest covers the whole file: what an earlier attempt left counts first.
            if (order_.digest && resume && !hashFile(part, hash_))
                throw LocalFileError(QStringLiteral("Cannot read file"), part);
            if (order_.size)
                total_ = *order_.size;
            else if (const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader); length.isValid())
                total_ = length.toLongLong();
            // From here the idle limit takes over from the response limit; onData() restarts it
            // after each batch.
            idleTimer_->start(RuntimeInstaller::kIdleMs);
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
        return true;
    }

    void onData() {
        if (done_.isDone() || !reply_) return;
        if (!onResponse()) return;
        try {
            if (cancelled_()) throw InstallFailure(order_.step, QStringLiteral("cancelled"));
            char chunk[1 << 16];
            // Read until the reply is empty: its buffer is bounded, so bytes left lying there
            // would hold back the rest of the transfer.
            while (true) {
                const qint64 n = reply_->read(chunk, sizeof chunk);
                if (n <= 0) break;
                const int64_t limit = order_.size ? *order_.size : RuntimeInstaller::kMaxUnsizedBytes;
                // Checked before writing, so the partial cannot grow past the expected size, or
                // past the general cap when no size is known.
                if (count_ + n > limit) throw InstallFailure(order_.step, QStringLiteral("Incomplete download"));
                if (file_.write(chunk, n) != n)
                    throw LocalFileError(QStringLiteral("Cannot write file"), file_.fileName());
                if (order_.digest) hash_.add(chunk, n);
                count_ += n;
                if (total_ && *total_ > 0) {
                    // Whole percents, rounded down: 1500 of 4000 bytes gives 37. Progress is
                    // reported only when this number changes, and since lastPercent_ starts at -1,
                    // a first 0% is reported too.
                    const int64_t percent = count_ * 100 / *total_;
                    if (percent != lastPercent_) {
                        lastPercent_ = percent;
                        if (progress_)
                            progress_(order_.step, QStringLiteral("running"), QStringLiteral("%1%").arg(percent));
                    }
                }
            }
            idleTimer_->start(RuntimeInstaller::kIdleMs);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void onFinished() {
        if (done_.isDone() || !reply_) return;
        // Without a status the server never answered, so this is a connection failure. With one,
        // even an error goes on to onData(), where onResponse() turns a status such as 404 into
        // the step's own message.
        if (reply_->error() != QNetworkReply::NoError &&
            !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            fail(std::make_exception_ptr(SocketException(reply_->errorString())));
            return;
        }
        // Bytes may still be buffered when finished arrives; they have to be written and counted
        // before the size is compared.
        onData();
        if (done_.isDone()) return;
        if (!answered_) {
            fail(std::make_exception_ptr(SocketException(reply_->errorString())));
            return;
        }
        try {
            // Closing flushes what QFile still buffers, and it has to happen before the file is
            // renamed.
            file_.close();
            // A body cut short is first of all incomplete, however the transport ended.
            if (order_.size && count_ != *order_.size)
                throw InstallFailure(order_.step, QStringLiteral("Incomplete download"));
            // Qt numbers its network and proxy errors below ContentAccessDenied. Errors from there
            // on concern the server's answer, which the status check has already judged.
            if (reply_->error() != QNetworkReply::NoError && reply_->error() < QNetworkReply::ContentAccessDenied)
                throw SocketException(reply_->errorString());
            if (order_.digest && hash_.hex() != *order_.digest)
                throw InstallFailure(order_.step, QStringLiteral("download digest mismatch"));
            // The final name appears only after the size and digest checks have passed, so an
            // interrupted transfer remains visible as a .part file.
            renameOver(order_.file + QStringLiteral(".part"), order_.file);
            done_.complete(Done{});
        } catch (...) {
            fail(std::current_exception());
        }
    }

    DownloadRequest order_;
    RuntimeInstaller::Progress progress_;
    std::function<bool()> cancelled_;
    OneShot<Done> done_;
    std::unique_ptr<Timer> responseTimer_;
    std::unique_ptr<Timer> idleTimer_;
    QPointer<QNetworkReply> reply_;
    QFile file_;
    Sha256 hash_;
    int64_t offset_ = 0;
    int64_t count_ = 0;
    std::optional<int64_t> total_;
    int64_t lastPercent_ = -1;
    bool answered_ = false;
};

} // namespace

// Builds a child's environment from the inherited one without three families of variables,
// whatever their case: "uv_cache_dir" is dropped, "MY_UV_DIR" stays because the prefix must be at
// the start. The extra entries are added last and unfiltered, so they can set names from those
// families and override inherited values.
OwnedEnvironment isolatedEnvironment(const OwnedEnvironment& inherited, const OwnedEnvironment& extra) {
    static const QRegularExpression families(QStringLiteral("\\A(HERMES_|VUDOZOR_|UV_)"),
                                             QRegularExpression::CaseInsensitiveOption);
    OwnedEnvironment out;
    for (const auto& [name, value] : inherited)
        if (!families.match(name).hasMatch()) out.insertOrAssign(name, value);
    for (const auto& [name, value] : extra) out.insertOrAssign(name, value);
    return out;
}

// An unreadable file gives nullopt, which equals no digest; download() therefore treats such a
// file as changed and fetches it again.
std::optional<QString> sha256OfFile(const QString& path) {
    Sha256 hash;
    if (!hashFile(path, hash)) return std::nullopt;
    return hash.hex();
}

RuntimeInstaller::RuntimeInstaller(InstallerServices services, LocalLocation location, QUrl base, Progress onProgress,
                                   QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      location_(std::move(location)),
      base_(std::move(base)),
      onProgress_(std::move(onProgress)),
      cancellation_(new Cancellation(this)) {}

RuntimeInstaller::~RuntimeInstaller() = default;

void RuntimeInstaller::report(const QString& step, const QString& state, const QString& detail) {
    if (onProgress_) onProgress_(step, state, detail);
}

// Only the home differs between callers; the tools and cache folders are the same for all of them.
OwnedEnvironment RuntimeInstaller::hermesEnvironment(const QString& home) const {
    OwnedEnvironment extra;
    extra.insertOrAssign(QStringLiteral("HERMES_HOME"), home);
    extra.insertOrAssign(QStringLiteral("HERMES_RUNTIME_DIR"), location_.tools());
    extra.insertOrAssign(QStringLiteral("UV_CACHE_DIR"), location_.cache());
    return isolatedEnvironment(services_.system.environment(), extra);
}

void RuntimeInstaller::cancel() {
    // Set first: stopping the reply or the child can wake a waiting coroutine, and it must find
    // the flag already set to report a cancel instead of an ordinary failure.
    cancelled_ = true;
    cancellation_->cancel();
    if (abortReply_) abortReply_();
    // child_ is set only while unpackRuntime() waits for its own process. Programs started through
    // command() are reached through cancellation_ instead.
    if (child_) child_->kill();
}

QCoro::Task<OwnedResult> RuntimeInstaller::command(QString step, QString executable, QStringList arguments,
                                                   std::optional<OwnedEnvironment> environment,
                                                   QString workingDirectory) {
    QPointer<RuntimeInstaller> self(this);
    // Tested before starting as well as after: a cancel that came between two programs must keep
    // the second from starting.
    if (cancelled_) throw cancelledFailure(step);
    OwnedResult result =
        co_await services_.commands.run(std::move(executable), std::move(arguments), std::move(environment),
                                        std::move(workingDirectory), {}, cancellation_);
    // A cancelled run ended its child: whatever it answered, nothing that follows may run.
    if (!self || self->cancelled_) throw InstallFailure(step, QStringLiteral("cancelled"));
    co_return result;
}

QCoro::Task<void> RuntimeInstaller::run() {
    QPointer<RuntimeInstaller> self(this);
    QStringList done = location_.completed();
    makeFolder(location_.logs());
    for (const QString& step : kInstallerSteps) {
        if (cancelled_) throw cancelledFailure(step);
        // Completed steps are skipped, except the last one, which is repeated on every run so that
        // an installation recorded as complete is still tried out. Skipped steps are reported as
        // done as well.
        if (!done.contains(step) || step == QLatin1String("verify")) {
            report(step, QStringLiteral("running"), QString());
            try {
                if (step == QLatin1String("node"))
                    co_await installNode();
                else if (step == QLatin1String("repository"))
                    co_await downloadRuntime();
                else if (step == QLatin1String("python-deps"))
                    co_await unpackRuntime();
                else
                    co_await prepareAccount(location_.join(location_.runtime(), QStringLiteral("bootstrap-home")));
            } catch (...) {
                // Stopping a reply or a child surfaces as all sorts of errors; once a cancel was
                // asked for, they are all reported as "cancelled" under the current step. If the
                // installer itself has gone, the error passes on unchanged.
                if (self && self->cancelled_) throw InstallFailure(step, QStringLiteral("cancelled"));
                throw;
            }
            // A step whose work ended as the cancel came is not recorded: the next run does it again.
            if (!self || self->cancelled_) throw InstallFailure(step, QStringLiteral("cancelled"));
            if (!done.contains(step)) done << step;
            // Recorded after each step and not at the end, so a failure in a later step does not
            // cost the earlier ones.
            location_.record(done);
        }
        report(step, QStringLiteral("done"), QString());
    }
}

QCoro::Task<void> RuntimeInstaller::download(DownloadRequest order) {
    QPointer<RuntimeInstaller> self(this);
    if (cancelled_) throw cancelledFailure(order.step);
    const QFileInfo existing(order.file);
    if (existing.isFile()) {
        // A complete file is used only after its digest is checked again: a file changed since it
        // was fetched is fetched anew.
        const bool sizeMatches = !order.size || existing.size() == *order.size;
        if (sizeMatches && (!order.digest || sha256OfFile(order.file) == *order.digest)) co_return;
        removeFile(order.file);
    }
    const QString part = order.file + QStringLiteral(".part");
    const QFileInfo partial(part);
    // A partial is continued only when the full size is known. Without a size there is no telling
    // whether it is short or already complete, so the download starts from 0.
    const int64_t offset = order.size && partial.isFile() ? partial.size() : 0;
    auto job = std::make_unique<DownloadJob>(order, services_.clock, onProgress_,
                                             [self] { return !self || self->cancelled_; });
    DownloadJob* raw = job.get();
    // Holds a bare pointer to the job, which lives in this coroutine's frame. It must be cleared
    // below, on success and failure alike, before the job is destroyed.
    abortReply_ = [raw] { raw->abort(); };
    std::exception_ptr failure;
    try {
        co_await raw->run(services_.http, reply_, offset);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) self->abortReply_ = {};
    if (failure) std::rethrow_exception(failure);
    if (!self || self->cancelled_) throw cancelledFailure(order.step);
}

QCoro::Task<Json> RuntimeInstaller::fetchJson(QString step, QUrl uri, QString statusPrefix) {
    QPointer<RuntimeInstaller> self(this);
    if (cancelled_) throw cancelledFailure(step);
    QNetworkRequest request(uri);
    // The reply goes with the network manager, which may go while this waits: it is held weakly, and
    // the wait resumes through the application, not through the reply.
    QPointer<QNetworkReply> reply = services_.http.get(request);
    // Zero means no limit: the body is left in the reply until it is complete, and the
    // downloadProgress handler bounds its size instead.
    reply->setReadBufferSize(0);
    OneShot<Done> finished;
    // Shared with the timer's callback, because an abort by itself does not tell a timeout from a
    // cancel.
    auto timedOut = std::make_shared<bool>(false);
    auto timer = services_.clock.createTimer(true, [timedOut, reply] {
        *timedOut = true;
        if (reply) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(Done{}); });
    QObject::connect(reply, &QObject::destroyed, [finished]() mutable { finished.complete(Done{}); });
    abortReply_ = [reply] {
        if (reply) reply->abort();
    };
    // The response within one limit, then the whole body within another from its beginning.
    timer->start(kResponseMs);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [timer = timer.get()] { timer->start(kBodyMs); });
    constexpr qint64 kMaxDocument = 1 << 20;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDocument && reply) reply->abort();
    });
    co_await finished;
    timer->stop();
    if (reply) {
        // Cuts the handlers before the frame ends; one of them holds a bare pointer to the timer,
        // which goes with the frame.
        reply->disconnect();
        reply->deleteLater();
    }
    if (self) self->abortReply_ = {};
    // The order of these checks matters. A cancel and a timeout both abort the reply, possibly
    // after a 200 has arrived, so they are ruled out before the status and body are believed.
    if (!self || self->cancelled_ || !reply) throw InstallFailure(step, QStringLiteral("cancelled"));
    if (*timedOut) throw TimeoutException(QStringLiteral("No whole answer within %1 s").arg(kResponseMs / 1000));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw SocketException(reply->errorString());
    if (status.toInt() != 200) throw InstallFailure(step, statusPrefix + QStringLiteral("HTTP %1").arg(status.toInt()));
    const QByteArray body = reply->readAll();
    if (body.size() > kMaxDocument) throw FormatException(QStringLiteral("The document is too large"));
    try {
        co_return Json::parse(body.toStdString());
    } catch (const std::exception&) {
        throw FormatException(QStringLiteral("The document is not JSON"));
    }
}

QCoro::Task<void> RuntimeInstaller::installNode() {
    QPointer<RuntimeInstaller> self(this);
    // The executable is the mark of a finished step: if it exists, nothing is fetched or unpacked.
    if (QFileInfo::exists(location_.nodeExecutable())) co_return;
    const RuntimeLayout& layout = location_.layout();
    const QString downloads = location_.join(location_.runtime(), QStringLiteral("downloads"));
    makeFolder(downloads);
    const QString archive = location_.join(downloads, layout.nodeArchive);
    QUrl uri = services_.settings.nodeSite;
    uri.setPath(QStringLiteral("/dist/v") + pinned::kNodeVersion + QLatin1Char('/') + layout.nodeArchive);
    DownloadRequest order{QStringLiteral("node"), uri, archive, services_.settings.nodeDigest(location_.platform()),
                          std::nullopt,           {}};
    co_await download(std::move(order));
    if (!self || self->cancelled_) throw InstallFailure(QStringLiteral("node"), QStringLiteral("cancelled"));
    // The archive is checked before tar gets to see it, so a refused one leaves nothing unpacked.
    checkArchive(QStringLiteral("node"), archive);
    const QString nodeFolder = location_.join(location_.runtime(), QStringLiteral("node"));
    // Unpacking goes into a folder with a random name, so leftovers of an interrupted attempt do
    // not mix with this one.
    const QString extract =
        location_.join(nodeFolder, QStringLiteral(".extract-%1").arg(QRandomGenerator::system()->generate()));
    makeFolder(extract);
    QStringList arguments;
    arguments << QStringLiteral("-xf") << archive << QStringLiteral("-C") << extract;
    const OwnedResult tar = co_await command(QStringLiteral("node"), services_.system.tarProgram(), arguments);
    if (tar.exitCode != 0) throw InstallFailure(QStringLiteral("node"), tar.output());
    // The archive is expected to hold one folder named like itself without the ending:
    // "a-b.tar.gz" unpacks to "a-b". That folder is what becomes the node root.
    QString inner = layout.nodeArchive;
    for (const char* ending : {".zip", ".tar.gz"})
        if (inner.endsWith(QLatin1String(ending))) inner.chop(qsizetype(std::strlen(ending)));
    // A folder left by an attempt that never got its executable is replaced.
    if (QFileInfo::exists(location_.nodeRoot())) QDir(location_.nodeRoot()).removeRecursively();
    const QString unpacked = location_.join(extract, inner);
    if (QFileInfo(unpacked).isDir()) renameOver(unpacked, location_.nodeRoot());
    // Also catches an archive without the expected folder, where nothing was renamed.
    if (!QFileInfo::exists(location_.nodeExecutable()))
        throw InstallFailure(QStringLiteral("node"), QStringLiteral("node executable missing after extraction"));
}

QCoro::Task<void> RuntimeInstaller::downloadRuntime() {
    QPointer<RuntimeInstaller> self(this);
    const QString target = location_.layout().runtimeTarget;
    const QString folder = QStringLiteral("/downloads/hermes/") + pinned::kRuntime + QLatin1Char('/');
    const Json manifest = co_await fetchJson(QStringLiteral("repository"),
                                             base_.resolved(QUrl(folder + target + QStringLiteral(".json"))), {});
    if (!self || self->cancelled_) throw InstallFailure(QStringLiteral("repository"), QStringLiteral("cancelled"));
    // A missing or non-string field reads as an empty string, so the comparisons below refuse it
    // without a separate error path.
    auto text = [&manifest](const char* key) -> QString {
        if (!manifest.is_object() || !manifest.contains(key) || !manifest[key].is_string()) return {};
        return QString::fromStdString(manifest[key].get<std::string>());
    };
    // A manifest that is not an object fails here already, before its size field is looked up
    // directly.
    if (text("version") != pinned::kRuntime || text("target") != target)
        throw InstallFailure(QStringLiteral("repository"), QStringLiteral("Runtime version or platform mismatch"));
    if (!manifest.contains("bytes") || !manifest["bytes"].is_number_integer() || manifest["bytes"].get<int64_t>() < 0)
        throw FormatException(QStringLiteral("The runtime manifest has no size"));
    // The archive is run once unpacked: without a digest to check it against it is not taken.
    const QString digest = text("sha256").toLower();
    if (!isDigest(digest))
        throw InstallFailure(QStringLiteral("repository"), QStringLiteral("download digest missing"));
    const QString downloads = location_.join(location_.runtime(), QStringLiteral("downloads"));
    makeFolder(downloads);
    DownloadRequest order{
        QStringLiteral("repository"),
        base_.resolved(QUrl(folder + target + QStringLiteral(".tar.gz"))),
        location_.join(downloads, QStringLiteral("hermes-") + pinned::kRuntime + QStringLiteral(".tar.gz")),
        digest,
        manifest["bytes"].get<int64_t>(),
        {}};
    co_await download(std::move(order));
}

QCoro::Task<void> RuntimeInstaller::unpackRuntime() {
    QPointer<RuntimeInstaller> self(this);
    // Unpacking happens under another name and the folder is renamed at the end, so a manifest in
    // the payload folder stands for a finished extraction.
    if (QFileInfo::exists(location_.join(location_.payload(), QStringLiteral("manifest.json")))) co_return;
    const QString archive = location_.join(location_.join(location_.runtime(), QStringLiteral("downloads")),
                                           QStringLiteral("hermes-") + pinned::kRuntime + QStringLiteral(".tar.gz"));
    checkArchive(QStringLiteral("python-deps"), archive);
    const QString extract = location_.payload() + QStringLiteral(".extract-%1").arg(microsNow(services_.clock));
    makeFolder(extract);
    // Declared before the child, so it is destroyed after it and the process can write to it for
    // as long as it lives.
    auto log = std::make_unique<QFile>(location_.join(location_.logs(), QStringLiteral("install-runtime.log")));
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append))
        throw LocalFileError(QStringLiteral("Cannot open file"), log->fileName());
    QStringList arguments;
    arguments << QStringLiteral("-xzf") << archive << QStringLiteral("-C") << extract;
    std::unique_ptr<OwnedProcess> child = co_await OwnedProcess::start(
        services_.native, services_.system.tarProgram(), arguments,
        hermesEnvironment(location_.join(location_.runtime(), QStringLiteral("bootstrap-home"))), location_.runtime(),
        log.get());
    // child_ was not set while start() was awaited, so a cancel in that time could not reach this
    // process; it is killed here instead.
    if (!self || self->cancelled_) {
        child->kill();
        throw InstallFailure(QStringLiteral("python-deps"), QStringLiteral("cancelled"));
    }
    child_ = child.get();
    const int code = co_await child->exitCode();
    if (self) self->child_ = nullptr;
    if (!self || cancelled_) throw InstallFailure(QStringLiteral("python-deps"), QStringLiteral("cancelled"));
    // The recent lines serve as the error text: the end of tar's output plus any failure text of
    // the library, which arrives with code -1.
    if (code != 0) throw InstallFailure(QStringLiteral("python-deps"), child->recent().join(QLatin1Char('\n')));
    renameOver(extract, location_.payload());
}

// Makes a home usable: config file, link to the shared cache, then the launcher's install command
// and a version call that shows it runs. Parts already in place are kept, so repeating it is
// harmless to them. Failures carry the step name "account", even when run() calls this for its
// last step.
QCoro::Task<void> RuntimeInstaller::prepareAccount(QString home) {
    QPointer<RuntimeInstaller> self(this);
    const QString account = QStringLiteral("account");
    makeFolder(home);
    const QString config = location_.join(home, QStringLiteral("config.yaml"));
    // Copied only when missing, so settings changed in an existing home survive later runs.
    if (!QFileInfo::exists(config)) {
        const QString example = location_.join(location_.checkout(), QStringLiteral("cli-config.yaml.example"));
        if (!QFile::copy(example, config)) throw LocalFileError(QStringLiteral("Cannot copy file"), example);
    }
    const QString cacheLink = location_.join(home, QStringLiteral("cache"));
    if (cancelled_) throw cancelledFailure(account);
    // exists() follows links and is false for one whose target has gone. The second test notices
    // such a link, so no new link is attempted over it.
    if (!QFileInfo(cacheLink).exists() && !QFileInfo(cacheLink).isSymLink()) {
        makeFolder(location_.join(location_.runtime(), QStringLiteral("cache")));
        co_await services_.system.linkFolder(cacheLink, location_.join(location_.runtime(), QStringLiteral("cache")));
        if (!self || self->cancelled_) throw InstallFailure(account, QStringLiteral("cancelled"));
    }
    QStringList installArguments;
    installArguments << QStringLiteral("pm") << QStringLiteral("install") << QStringLiteral("--extra")
                     << QStringLiteral("all");
    const OwnedResult install =
        co_await command(account, location_.launcher(), installArguments, hermesEnvironment(home), home);
    if (install.exitCode != 0) throw InstallFailure(account, install.output());
    const QStringList versionArguments{QStringLiteral("--version")};
    const OwnedResult version =
        co_await command(account, location_.launcher(), versionArguments, hermesEnvironment(home), home);
    if (version.exitCode != 0) throw InstallFailure(account, version.output());
}

QCoro::Task<void> RuntimeInstaller::fetchNodeProgram(QString binFolder) {
    QPointer<RuntimeInstaller> self(this);
    const QString account = QStringLiteral("account");
    const QString program = location_.join(binFolder, QStringLiteral("vudozor-node.cjs"));
    // download() gives the file its final name only after the digest matched, so an existing
    // program is not fetched again.
    if (QFileInfo::exists(program)) co_return;
    makeFolder(binFolder);
    const QString prefix = QStringLiteral("Node download failed: ");
    // The node program runs with the user's rights: its digest comes first, from beside it.
    const Json described =
        co_await fetchJson(account, base_.resolved(QUrl(QStringLiteral("/downloads/vudozor-node.json"))), prefix);
    if (!self || self->cancelled_) throw InstallFailure(account, QStringLiteral("cancelled"));
    // A missing or malformed entry becomes an empty text, which isDigest() then refuses. Lowering
    // the case accepts digests written in capitals.
    const QString digest = described.is_object() && described.contains("sha256") && described["sha256"].is_string()
                               ? QString::fromStdString(described["sha256"].get<std::string>()).toLower()
                               : QString();
    if (!isDigest(digest)) throw InstallFailure(account, QStringLiteral("download digest missing"));
    // No size is known here, so an interrupted fetch starts over and the general size cap applies.
    // The prefix goes in front of HTTP status messages only.
    DownloadRequest order{account,      base_.resolved(QUrl(QStringLiteral("/downloads/vudozor-node.cjs"))),
                          program,      digest,
                          std::nullopt, prefix};
    co_await download(std::move(order));
}

} // namespace vudozor
