#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class Clock;
class ImportUploads;
class RelayCalls;
class SessionInfo;
class Timer;

// One file of an upload: its name in the import (the file's own name, or its path relative to
// the chosen folder with "/") and where it is on this computer.
struct UploadFile {
    QString name;
    QString path;
    bool operator==(const UploadFile&) const = default;
};

// The extension install without its views: the identifier, the ticked bots in ticking order, the
// action under way and its operation, the upload of a file or a folder into one import. All of it
// goes to one computer, `nodeId`, the one the page opened for: the import is made there, Install
// names it there, and every poll asks it.
//
// An action follows its operation with "operations.get" every 2 s, one poll in flight at a time;
// an answer that arrives after a final status is ignored, so a late "running" never replaces
// "done". A file is read chunk by chunk as it is sent, so a large file never sits in memory whole.
class ExtensionInstallController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kPollMs = 2000;
    static constexpr qint64 kChunkBytes = 196'608;
    // Folder listings stop here: a folder with more files than this is refused.
    static constexpr int kMaxFiles = 100'000;

    ExtensionInstallController(RelayCalls& relay, SessionInfo& session, std::shared_ptr<ImportUploads> uploads,
                               Clock& clock, QString nodeId, QString kind, std::optional<Json> entry,
                               QObject* parent = nullptr);
    ~ExtensionInstallController() override;

    const QString& kind() const { return kind_; }
    const std::optional<Json>& entry() const { return entry_; }
    const QString& identifier() const { return identifier_; }
    void setIdentifier(const QString& text) { identifier_ = text; }
    const QStringList& selected() const { return selected_; }
    void setSelected(const QString& botId, bool on);
    bool busy() const { return busy_; }
    const std::optional<Json>& operation() const { return operation_; }
    // status, detail and results of the operation, each as text, on three lines.
    QString operationText() const;
    const QString& error() const { return error_; }
    const std::optional<QString>& importId() const { return importId_; }
    const QString& progress() const { return progress_; }
    bool polling() const;
    // Install, Enable and Disable: a bot is ticked and nothing is under way.
    bool actionsEnabled() const { return !busy_ && !selected_.isEmpty(); }

    // "extensions.install" (enabled none) or "extensions.toggle" (with the flag).
    QCoro::Task<void> run(QString method, std::optional<bool> enabled = std::nullopt);
    // Uploads files under a new import; `displayName` goes into the identifier field afterwards.
    // No file at all is refused before anything is created, and the import of an earlier upload
    // stays the one Install sends. The chunks go on after the page closed, but not past the end of
    // the session the upload began in (ImportUploads::generation): the rest then fails with
    // "Session ended".
    QCoro::Task<void> upload(std::vector<UploadFile> files, QString displayName);
    // Lists a folder (below) and uploads its files; a listing that fails is shown as the upload's
    // error, with the earlier import kept.
    QCoro::Task<void> uploadFolder(QString folder, QString displayName, int maxFiles = kMaxFiles);
    // The files of a folder, recursively, links not followed, every file under a ".git" segment
    // left out, with paths relative to the folder. More than `maxFiles` files throw a StateError
    // with `tooMany` as its text.
    static std::vector<UploadFile> listFolder(
        const QString& folder, int maxFiles = kMaxFiles,
        const QString& tooMany = QStringLiteral("The folder holds too many files"));
    // The page closed: no more polls, and nothing more is shown.
    void stop();

Q_SIGNALS:
    void changed();

private:
    void tick();
    QCoro::Task<void> poll(Json operationId, uint64_t generation);
    void finishAction();

    RelayCalls& relay_;
    SessionInfo& session_;
    std::shared_ptr<ImportUploads> uploads_;
    Clock& clock_;
    const QString nodeId_;
    QString kind_;
    std::optional<Json> entry_;
    QString identifier_;
    QStringList selected_;
    std::optional<Json> operation_;
    QString error_;
    bool busy_ = false;
    std::optional<QString> importId_;
    QString progress_;
    std::unique_ptr<Timer> timer_;
    bool inFlight_ = false;
    // Raised by each action and by stop(): answers of an earlier action apply no more.
    uint64_t generation_ = 0;
    bool stopped_ = false;
};

} // namespace vudozor
