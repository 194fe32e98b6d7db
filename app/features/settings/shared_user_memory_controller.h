#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vudozor {

class RelayCalls;
class SessionInfo;

// The shared user memory page without its views: the document all bots share, the additions
// and colliding edits awaiting review, the draft the user edits and the save that marks every
// shown addition and conflict reviewed. It follows the connection: coming online loads again.
class SharedUserMemoryController : public QObject {
    Q_OBJECT
public:
    // Every load and save goes to `nodeId`, the node whose memory this is.
    SharedUserMemoryController(RelayCalls& relay, QString nodeId, SessionInfo& session, QObject* parent = nullptr);

    // The sections of every text (split at "\n§\n", trimmed, empty and repeated ones dropped,
    // the first occurrence kept in place) joined again by "\n§\n".
    static QString combine(const QStringList& texts);

    const std::optional<Json>& answer() const { return answer_; }
    // The answer's `shared` object, or null.
    const Json& state() const;
    // The imports not yet reviewed and the conflicts not yet resolved, in their order.
    std::vector<Json> imports() const;
    std::vector<Json> conflicts() const;
    // The reviewed imports and resolved conflicts (the history).
    std::vector<Json> reviewedImports() const;
    std::vector<Json> resolvedConflicts() const;
    // The answer's `limit`, when it has one.
    std::optional<int64_t> limit() const;

    const QString& draft() const { return draft_; }
    bool edited() const { return edited_; }
    bool saving() const { return saving_; }
    bool online() const;
    const QString& errorText() const { return errorText_; }
    // The node's own `error` as text, when the answer has one.
    QString nodeError() const;
    // Saving is possible: not saving, online and the node says it is connected.
    bool saveEnabled() const;
    // The connection line says "Disconnected": offline, or the node says it is not connected.
    bool disconnected() const;

    // The user's typing.
    void setDraft(const QString& text);
    // A conflict's incoming text added to the draft.
    void addIncoming(const Json& conflict);

    QCoro::Task<void> load();
    // Saves the draft; true when the node took it.
    QCoro::Task<bool> save();

Q_SIGNALS:
    void changed();
    // A save went through ("Memory saved").
    void saved();

private:
    void connectionChanged();

    RelayCalls& relay_;
    const QString nodeId_;
    SessionInfo& session_;
    std::optional<Json> answer_;
    QString draft_;
    QString errorText_;
    bool saving_ = false;
    bool edited_ = false;
    // Raised by every completed save: a load that began before it would put back older text.
    uint64_t savesCompleted_ = 0;
};

} // namespace vudozor
