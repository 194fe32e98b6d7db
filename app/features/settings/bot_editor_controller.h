#pragma once

#include "app/data/delivery_queue.h"
#include "app/data/json.h"
#include "app/features/settings/model_texts.h"
#include "app/ui/page_node_id.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class NodeRegistry;
class RelayCalls;

// What the bot editor works over: the computer whose bot or group it edits or creates, which
// whoever opens the editor names.
struct BotEditorServices {
    RelayCalls& relay;
    NodeRegistry& nodes;
    PageNodeId nodeId;
    // Stages a file the user picks for a conversation of a node; none when the dialog was cancelled.
    std::function<QCoro::Task<std::optional<Json>>(QString nodeId, QString conversationId)> pickFile;
    // Puts a staged file on its node and gives its file id; the entry keeps the upload's progress.
    std::function<QCoro::Task<QString>(EntryHandle entry, QString nodeId, QString conversationId)> upload;
};

// How the editor was opened.
struct BotEditorOptions {
    // Told of a bot being created, and of none when the save ends.
    using PendingReport = std::function<void(std::optional<Json>)>;

    bool group = false;
    // The bot or group being edited; none creates one.
    std::optional<Json> existing = std::nullopt;
    // Create a bot from a Hermes profile archive.
    bool importProfile = false;
    // The archive to import when the opener already has one (a staged file record).
    std::optional<Json> profileArchive = std::nullopt;
    PendingReport onPending = {};
};

// The bot and group editor without its views: the form's state, the handle derived from the name,
// the save that creates a bot or group directly or queues the update of an existing one, the
// approval setting read from the node, the archive and the pick of a profile archive. It works on
// the computer its services name: its reads, its writes and the pending bot it reports stay there
// when another computer is selected while the form is open or a call waits.
class BotEditorController : public QObject {
    Q_OBJECT
public:
    // The avatar choices, in the order they are shown.
    struct Shape {
        const char* value;
        const char16_t* zh;
        const char16_t* en;
    };
    static const std::vector<Shape>& shapes();
    static const QStringList& colors();
    struct ApprovalMode {
        const char* value;
        const char16_t* zh;
        const char16_t* en;
    };
    static const std::vector<ApprovalMode>& approvalModes();
    // A group has at least this many members and at most kMaxMembers.
    static constexpr int kMinMembers = 2;
    static constexpr int kMaxMembers = 6;
    static constexpr int kHandleLength = 24;

    // What the save ended with: whether the page closes, and the new conversation of a create.
    struct SaveResult {
        bool close = false;
        std::optional<Json> conversation;
    };

    BotEditorController(BotEditorServices services, BotEditorOptions options, QObject* parent = nullptr);

    // The handle a name gives: trimmed, lower-cased, one leading "@" dropped, spaces and
    // characters outside a–z, 0–9, CJK, "_" and "-" turned into "-", no "-" at either end, and
    // at most 24 user-perceived characters.
    static QString deriveHandle(const QString& name);

    const BotEditorOptions& options() const { return options_; }
    bool group() const { return options_.group; }
    bool editing() const { return options_.existing.has_value(); }
    bool importProfile() const { return options_.importProfile; }
    bool creatingBot() const { return !options_.group && !editing(); }
    // The node the editor works on ("" when none was selected: its calls are refused).
    const QString& nodeId() const { return nodeId_; }

    const QString& name() const { return name_; }
    const QString& handle() const { return handle_; }
    bool handleEdited() const { return handleEdited_; }
    const QString& model() const { return model_; }
    const std::optional<QString>& sourceId() const { return sourceId_; }
    const QString& contextOverride() const { return context_; }
    const QString& color() const { return color_; }
    const QString& shape() const { return shape_; }
    const QString& approvalMode() const { return approval_; }
    const QStringList& members() const { return members_; }
    const std::optional<QString>& leadBotId() const { return lead_; }
    // The profile archive record, none until one is chosen.
    std::optional<Json> archive() const;
    const ModelNotice& notice() const { return notice_; }
    bool saving() const { return saving_; }
    bool permissionsLoaded() const { return permissionsLoaded_; }
    bool saveEnabled() const;
    // The editor's node's bots that can be members, in node order (records).
    std::vector<Json> candidates() const;

    void setName(const QString& text);
    // Typed in the handle field: the handle stays as typed from now on.
    void setHandle(const QString& text);
    void setContextOverride(const QString& text);
    void setColor(const QString& color);
    void setShape(const QString& shape);
    void setApprovalMode(const QString& mode);
    // What the model choice reported.
    void setSelection(const std::optional<QString>& sourceId, const QString& model);
    void setMember(const QString& botId, bool member);
    void setLead(const QString& botId);

    QCoro::Task<SaveResult> save();
    // Reads the bot's approval setting; save waits for it.
    QCoro::Task<void> loadPermissions();
    // Archives the bot or group (asked first by the view); true when the page closes.
    QCoro::Task<bool> archiveRecord();
    // Lets the user pick the archive of a profile import.
    QCoro::Task<void> pickArchive();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<SaveResult> saveGroup();
    QCoro::Task<SaveResult> saveBot();
    void fail(std::exception_ptr error);
    void report(std::optional<Json> pending) const;

    BotEditorServices services_;
    const QString nodeId_;
    BotEditorOptions options_;
    QString name_;
    QString handle_;
    QString model_;
    QString context_;
    QString color_;
    QString shape_;
    QString approval_ = QStringLiteral("manual");
    ModelNotice notice_;
    std::optional<QString> lead_;
    std::optional<QString> sourceId_;
    // Shared with the upload, which writes the archive's importId, offset and fileId into it.
    std::shared_ptr<Json> archive_;
    QStringList members_;
    bool saving_ = false;
    bool permissionsLoaded_ = true;
    bool handleEdited_ = false;
};

} // namespace vudozor
