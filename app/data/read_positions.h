#pragma once

#include "app/data/json.h"
#include "app/data/preferences_store.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vudozor {

// Decides which conversations show an unread mark. Per signed-in user it remembers three kinds of
// marks, all message seq numbers: a baseline per node (its cursor when the client first saw it, so
// that a fresh install does not mark the whole history unread), the highest incoming message
// received per conversation and the highest message viewed per conversation. Marks only rise,
// except that a node whose log restarted has its marks forgotten.
//
// Marks live in memory and are stored with the user's content: the content cache takes them as
// its "reads" document with the next flush after a change (onChange asks for that flush), so a
// busy conversation costs no write of its own. Earlier versions kept them in the preferences
// under "read:<base address>:<user id>:<mark key>"; load() reads them from there once, for a
// content folder that has no "reads" document yet, and the next flush stores them with the content.
class ReadPositions : public QObject {
    Q_OBJECT
public:
    // legacy: the preferences that earlier versions kept the marks in (only read).
    explicit ReadPositions(PreferencesStore& legacy, std::function<void()> onChange = {}, QObject* parent = nullptr);
    ~ReadPositions() override;

    // Switches to the marks of one scope (base address, ":", user id): the marks in memory are
    // replaced by the stored document's, or, without one, by the preferences keys under
    // "read:<scope>:". A stored value that is not an integer is a TypeError; the marks read before
    // it stay. Notifies.
    void load(const QString& scope, const std::optional<Json>& stored = std::nullopt);

    // Sets the node's baseline once; an existing baseline never changes. Does not notify.
    void baseline(const QString& nodeId, int64_t seq);
    // Raises the received mark of an incoming message. Without a baseline (and no mark yet) the
    // current value is seq itself, so nothing is set before the node's first snapshot.
    void received(const QString& nodeId, const QString& conversationId, int64_t seq);
    // Raises the viewed position.
    void viewed(const QString& nodeId, const QString& conversationId, int64_t seq);
    // Forgets every mark of the node (its log restarted: old seqs mean nothing in the new one).
    // Notifies when something was forgotten.
    void forgetNode(const QString& nodeId);
    // The received mark, or 0.
    int64_t latest(const QString& nodeId, const QString& conversationId) const;
    // Whether something counted arrived after the last viewed position.
    bool unread(const QString& nodeId, const QString& conversationId, int64_t seq) const;

    // "read:<scope>:" after load, "" before.
    const QString& prefix() const { return prefix_; }
    // A mark by its key ("<node>", "<node>:<conversation>", "incoming:<node>:<conversation>").
    std::optional<int64_t> mark(const QString& key) const;
    qsizetype markCount() const { return marks_.size(); }
    // Whether marks changed since the document was last taken.
    bool pendingWrite() const { return dirty_; }

    // When marks changed since it was last taken (and load() has run), what makes the stored
    // document ({"marks": {key: seq}}, keys sorted) from a copy of the marks taken now, on any
    // thread; empty otherwise.
    std::function<Json()> takeDocument();
    // The taken document could not be written: it is offered again with the next flush.
    void markUnwritten();
    // Later changes notify nobody.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Sets the mark in memory, notifies and asks for a write.
    void set(const QString& key, int64_t value, bool notify);
    void touch();

    PreferencesStore& legacy_;
    std::function<void()> onChange_;
    bool loaded_ = false;
    bool dirty_ = false;
    QString prefix_;
    QHash<QString, int64_t> marks_;
};

} // namespace vudozor
