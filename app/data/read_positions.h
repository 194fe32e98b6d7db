#pragma once

#include "app/data/clock.h"
#include "app/data/preferences_store.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QSet>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

// Decides which conversations show an unread mark. Per signed-in user it remembers three kinds of
// marks, all message seq numbers: a baseline per node (its cursor when the client first saw it, so
// that a fresh install does not mark the whole history unread), the highest incoming message
// received per conversation and the highest message viewed per conversation. Marks only rise.
// They live in memory and are written to the preferences store under
// "read:<base address>:<user id>:<mark key>", so that they survive restarts.
//
// A busy conversation raises marks for every message, and each write of the preferences rewrites
// and syncs the whole file: changed marks are therefore collected and written together, one write
// kWriteDelayMs after the first change of a burst (or at flush()).
class ReadPositions : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kWriteDelayMs = 500;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // The store is used only after load(): before it, marks live in memory and nothing is stored.
    // A write that fails goes to onWriteFailure (the marks stay in memory and are written again
    // with the next write).
    explicit ReadPositions(PreferencesStore& store, Clock& clock, FailureHandler onWriteFailure = {},
                           QObject* parent = nullptr);
    ~ReadPositions() override;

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
    // Marks changed in memory and not yet written.
    qsizetype pendingWrites() const { return dirty_.size(); }

    // Writes the changed marks now, in one write of the store.
    void flush();
    // Writes what is pending; later changes notify nobody.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Sets the mark in memory, notifies and schedules its write.
    void set(const QString& key, int64_t value, bool notify);

    PreferencesStore& store_;
    FailureHandler onWriteFailure_;
    std::unique_ptr<Timer> writeTimer_;
    bool loaded_ = false;
    QString prefix_;
    QHash<QString, int64_t> marks_;
    // Keys (without the prefix) changed since the last write, in the order they first changed.
    QList<QString> dirtyOrder_;
    QSet<QString> dirty_;
};

} // namespace vudozor
