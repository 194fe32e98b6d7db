/*
 * Runs install and toggle actions through the relay, follows the resulting operation by polling,
 * and sends local files in chunks into an import. run() starts an action and arms the timer,
 * tick() starts one poll() at a time, and poll() replaces operation_ until its status is final.
 * upload() sets importId_, which a later install sends in place of the identifier. Coroutines may
 * resume after the controller is gone or after a newer action began, so self is tested before
 * members, then stopped_ and, for actions, generation_. State changes are announced with
 * changed(), which views answer by reading everything again.
 */
#include "app/features/automation/extension_install_controller.h"

#include "app/data/clock.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/import_uploads.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>

namespace vudozor {

namespace {

// Only the exact string "running" keeps the polling alive. A null, a non-string or an unknown
// status counts as final, so an unexpected answer ends the action instead of being polled forever.
bool finalStatus(const Json& operation) {
    const Json& status = json::at(operation, "status");
    return !(status.is_string() && status.get<std::string>() == "running");
}

// Null becomes an empty line, which keeps each part of operationText() at its fixed place: status
// "running" with null detail and results gives "running" followed by two line breaks.
QString lineOf(const Json& value) {
    return value.is_null() ? QString() : json::text(value);
}

} // namespace

ExtensionInstallController::ExtensionInstallController(RelayCalls& relay, SessionInfo& session,
                                                       std::shared_ptr<ImportUploads> uploads, Clock& clock,
                                                       QString nodeId, QString kind, std::optional<Json> entry,
                                                       QObject* parent)
    : QObject(parent),
      relay_(relay),
      session_(session),
      uploads_(std::move(uploads)),
      clock_(clock),
      nodeId_(std::move(nodeId)),
      kind_(std::move(kind)),
      entry_(std::move(entry)) {
    if (entry_) {
        // Taken over only when it is a string; otherwise the field starts empty.
        const Json& identifier = json::at(*entry_, "identifier");
        if (identifier.is_string()) identifier_ = qs(identifier);
    }
}

ExtensionInstallController::~ExtensionInstallController() = default;

void ExtensionInstallController::setSelected(const QString& botId, bool on) {
    // Removing first keeps each id in the list once and puts a bot ticked again at the end:
    // ticking A, then B, then unticking and ticking A leaves B, A.
    selected_.removeAll(botId);
    if (on) selected_.append(botId);
    Q_EMIT changed();
}

QString ExtensionInstallController::operationText() const {
    if (!operation_) return {};
    return lineOf(json::at(*operation_, "status")) + QLatin1Char('\n') + lineOf(json::at(*operation_, "detail")) +
           QLatin1Char('\n') + lineOf(json::at(*operation_, "results"));
}

// False as soon as the timer is dropped, even if a request is still in flight; poll() uses this to
// discard an answer that comes after the action ended.
bool ExtensionInstallController::polling() const {
    return timer_ && timer_->isActive();
}

void ExtensionInstallController::stop() {
    // Nothing lowers this flag again. The raised generation outdates a waiting run() or poll(),
    // whereas the upload loop checks only the flag, and only to leave the state alone while it
    // keeps sending.
    stopped_ = true;
    ++generation_;
    timer_.reset();
}

QCoro::Task<void> ExtensionInstallController::run(QString method, std::optional<bool> enabled) {
    const QPointer<ExtensionInstallController> self(this);
    // Taken before the first co_await, so a later run() or stop() can be noticed on return.
    // Dropping the timer also ends the polling of the previous operation.
    const uint64_t generation = ++generation_;
    timer_.reset();
    busy_ = true;
    Q_EMIT changed();

    Json params = Json::object();
    params["kind"] = kind_.toStdString();
    Json bots = Json::array();
    for (const QString& id : std::as_const(selected_)) bots.push_back(id.toStdString());
    params["botIds"] = std::move(bots);
    if (method == QLatin1String("extensions.install")) {
        // A finished upload wins over the text, since identifier_ then holds just the display name
        // of what was uploaded.
        if (importId_)
            params["importId"] = importId_->toStdString();
        else
            params["identifier"] = identifier_.toStdString();
    } else {
        params["name"] = entry_ ? json::at(*entry_, "id") : Json();
        params["enabled"] = enabled.value_or(true);
    }
    Json answer;
    try {
        answer = co_await relay_.rpc(method, std::move(params), nodeId_);
    } catch (const std::exception& failure) {
        // An outdated answer must leave busy_ alone: if action 2 started while action 1 waited,
        // clearing it here would enable the buttons in the middle of action 2.
        if (!self || stopped_ || generation != generation_) co_return;
        error_ = errorText(failure);
        busy_ = false;
        Q_EMIT changed();
        co_return;
    }
    if (!self || stopped_ || generation != generation_) co_return;
    operation_ = std::move(answer);
    if (json::at(*operation_, "operationId").is_null()) {
        // Without an operation to follow, the first answer is the outcome.
        busy_ = false;
        Q_EMIT changed();
        co_return;
    }
    // Even an answer that is already final is polled once: the node has the last word.
    timer_ = clock_.createTimer(false, [this] { tick(); });
    timer_->start(kPollMs);
    Q_EMIT changed();
}

void ExtensionInstallController::tick() {
    // Skips this beat while the previous request is unanswered. The flag is shared by all actions,
    // so a new operation is first polled once a request of the earlier one has returned.
    if (inFlight_ || !operation_) return;
    inFlight_ = true;
    // The id and generation are copied because operation_ and generation_ can change while the
    // request waits.
    const Json operationId = json::at(*operation_, "operationId");
    const uint64_t generation = generation_;
    detach(this, "extension operation poll", [this, operationId, generation] { return poll(operationId, generation); });
}

QCoro::Task<void> ExtensionInstallController::poll(Json operationId, uint64_t generation) {
    const QPointer<ExtensionInstallController> self(this);
    Json answer;
    Json params = Json::object();
    params["operationId"] = std::move(operationId);
    try {
        answer = co_await relay_.rpc(QStringLiteral("operations.get"), std::move(params), nodeId_);
    } catch (const std::exception& failure) {
        if (!self) co_return;
        // Cleared before the check for an outdated answer, here and on success; leaving early with
        // it set would make tick() skip every later poll.
        inFlight_ = false;
        if (stopped_ || generation != generation_) co_return;
        // One failed poll ends the action. operation_ keeps its last answer, so its text stays
        // visible beside the error.
        timer_.reset();
        error_ = errorText(failure);
        busy_ = false;
        Q_EMIT changed();
        co_return;
    }
    if (!self) co_return;
    inFlight_ = false;
    // Answers after the operation ended, or of an earlier action, change nothing.
    if (stopped_ || generation != generation_ || !polling()) co_return;
    operation_ = std::move(answer);
    // The timer and busy_ change before the signal, so views see the final status and the end of
    // the action together.
    if (finalStatus(*operation_)) finishAction();
    Q_EMIT changed();
}

void ExtensionInstallController::finishAction() {
    timer_.reset();
    busy_ = false;
}

std::vector<UploadFile> ExtensionInstallController::listFolder(const QString& folder, int maxFiles,
                                                               const QString& tooMany) {
    std::vector<UploadFile> files;
    const QString root = QDir(folder).absolutePath();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The iterator does not descend into linked directories, but links can still be listed as
        // entries, so they are dropped here.
        if (info.isSymLink()) continue;
        // Cuts off the root and its separator: with root "/home/me/pack" (13 characters),
        // "/home/me/pack/src/a.js" is cut at 14 and leaves "src/a.js".
        QString relative = path.mid(root.size() + 1);
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Whole segments are compared, so "sub/.git/HEAD" is left out and ".gitignore" stays.
        if (relative.split(QLatin1Char('/')).contains(QLatin1String(".git"))) continue;
        // Tested before adding: with a limit of 2, two files pass and the third throws. Skipped
        // links and ".git" files do not count.
        if (int(files.size()) >= maxFiles) throw StateError(tooMany);
        files.push_back({relative, path});
    }
    return files;
}

QCoro::Task<void> ExtensionInstallController::upload(std::vector<UploadFile> files, QString displayName) {
    const QPointer<ExtensionInstallController> self(this);
    // The chunks go on after the page closed: what the loop uses lives in this frame or in the
    // client, never in the controller.
    const std::shared_ptr<ImportUploads> uploads = uploads_;
    if (files.empty()) {
        // Nothing was sent: the import of an earlier upload, and the name the field shows for it,
        // stay what Install uses.
        if (stopped_) co_return;
        error_ = session_.zh() ? QStringLiteral("目录为空") : QStringLiteral("The folder is empty");
        Q_EMIT changed();
        co_return;
    }
    // Both catch blocks can run after the controller is gone, so self is tested before any member
    // is touched.
    const auto failed = [&](const QString& text) {
        if (!self || stopped_) return;
        // A failed upload leaves no import behind: Install never sends a partial one.
        importId_.reset();
        error_ = text;
        busy_ = false;
        Q_EMIT changed();
    };
    // What the loop needs once the controller may be gone.
    const QString nodeId = nodeId_;
    try {
        // A chunk is sent only while the session the upload began in goes on: a sign-out ends it,
        // and no file goes out under the next session's token.
        const int64_t session = uploads->generation();
        const Json created = co_await relay_.rpc(QStringLiteral("imports.create"), Json::object(), nodeId);
        if (!self) co_return;
        const QString importId = json::requireString(created, "importId");
        // The id is stored before any chunk has been sent, which is sound only because busy_ keeps
        // the actions disabled until the upload ends, and a failure resets the id.
        if (!stopped_) {
            importId_ = importId;
            busy_ = true;
            Q_EMIT changed();
        }
        const int count = int(files.size());
        for (int n = 0; n < count; ++n) {
            const UploadFile& file = files[size_t(n)];
            QFile source(file.path);
            if (!source.open(QIODevice::ReadOnly))
                throw StateError(QStringLiteral("Cannot read %1: %2").arg(file.name, source.errorString()));
            const qint64 length = source.size();
            qint64 offset = 0;
            // The body runs at least once, so an empty file still sends one empty chunk at offset
            // 0. A file of 500,000 bytes goes out as 196,608, 196,608 and 106,784 bytes at offsets
            // 0, 196,608 and 393,216.
            do {
                // One chunk at a time is in memory: read where the upload stands.
                QByteArray chunk;
                if (length > 0) {
                    chunk = source.read(std::min(kChunkBytes, length - offset));
                    // An empty read before the end means an error or a file that shrank; without
                    // the throw the offset would stand still and the loop would never finish.
                    if (chunk.isEmpty() && offset < length)
                        throw StateError(QStringLiteral("Cannot read %1: %2").arg(file.name, source.errorString()));
                }
                // Measured now because the chunk is moved into the call below.
                const qint64 sent = chunk.size();
                // Checked at the call: the chunk takes the token of this moment.
                if (uploads->generation() != session) throw StateError(QStringLiteral("Session ended"));
                const int status =
                    co_await uploads->putImportChunk(nodeId, importId, file.name, offset, std::move(chunk));
                if (status != 200) throw StateError(QStringLiteral("Upload HTTP %1").arg(status));
                offset += sent;
                if (self && !stopped_) {
                    // Gives for example "2/5  src/a.js". The name is filled in last, so a "%1"
                    // inside it is not taken for a placeholder.
                    progress_ = QStringLiteral("%1/%2  %3").arg(n + 1).arg(count).arg(file.name);
                    Q_EMIT changed();
                }
            } while (offset < length);
        }
        if (!self || stopped_) co_return;
        error_.clear();
        identifier_ = displayName;
        busy_ = false;
        Q_EMIT changed();
    } catch (const StateError& failure) {
        failed(failure.message());
    } catch (const std::exception& failure) {
        failed(errorText(failure));
    }
}

QCoro::Task<void> ExtensionInstallController::uploadFolder(QString folder, QString displayName, int maxFiles) {
    const QPointer<ExtensionInstallController> self(this);
    std::vector<UploadFile> files;
    try {
        // The listing runs before any co_await, so the members are still valid in the catch block.
        // A failure there leaves importId_ and busy_ untouched.
        files = listFolder(
            folder, maxFiles,
            session_.zh() ? QStringLiteral("目录中的文件过多") : QStringLiteral("The folder holds too many files"));
    } catch (const std::exception& failure) {
        if (stopped_) co_return;
        error_ = errorText(failure);
        Q_EMIT changed();
        co_return;
    }
    co_await upload(std::move(files), std::move(displayName));
}

} // namespace vudozor
