#pragma once

#include "app/data/preferences_store.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vudozor {

// Decides which conversations show an unread mark. Per signed-in user it remembers three kinds of
// marks, all message seq numbers: a baseline per node (its cursor when the client first saw it, so
// that a fresh install does not mark the whole history unread), the highest incoming message
// received per conversation and the highest message viewed per conversation. Marks only rise.
// They live in memory and are written through to the preferences store under
// "read:<base address>:<user id>:<mark key>", so that they survive restarts.
class ReadPositions : public QObject {
    Q_OBJECT
public:
    // The store is used only after load(): before it, marks live in memory and nothing is stored.
    explicit ReadPositions(PreferencesStore& store, QObject* parent = nullptr);

    // Switches to the marks of one scope (base address, ":", user id): the marks in memory are
    // replaced by the stored keys under "read:<scope>:". A stored value that is not an integer is a
    // TypeError; the marks read before it stay. Notifies.
    void load(const QString& scope);

    // Sets the node's baseline once; an existing baseline never changes. Does not notify.
    void baseline(const QString& nodeId, int64_t seq);
    // Raises the received mark of an incoming message. Without a baseline (and no mark yet) the
    // current value is seq itself, so nothing is set before the node's first snapshot.
    void received(const QString& nodeId, const QString& conversationId, int64_t seq);
    // Raises the viewed position.
    void viewed(const QString& nodeId, const QString& conversationId, int64_t seq);
    // The received mark, or 0.
    int64_t latest(const QString& nodeId, const QString& conversationId) const;
    // Whether something counted arrived after the last viewed position.
    bool unread(const QString& nodeId, const QString& conversationId, int64_t seq) const;

    // "read:<scope>:" after load, "" before.
    const QString& prefix() const { return prefix_; }
    // A mark by its key ("<node>", "<node>:<conversation>", "incoming:<node>:<conversation>").
    std::optional<int64_t> mark(const QString& key) const;
    qsizetype markCount() const { return marks_.size(); }

    // Later changes notify nobody.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Sets the mark in memory, notifies, then writes it through (a failed write reaches the
    // caller; the mark in memory stays).
    void set(const QString& key, int64_t value, bool notify);

    PreferencesStore& store_;
    bool loaded_ = false;
    QString prefix_;
    QHash<QString, int64_t> marks_;
};

} // namespace vudozor
