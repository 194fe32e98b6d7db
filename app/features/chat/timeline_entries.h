#pragma once

#include "app/features/chat/work.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace vudozor {

// What the timeline shows for one group of messages, as its tile needs it.
struct TimelineEntry {
    const work::MessageGroup* group = nullptr;
    // The time before the entry when it follows a gap of 30 minutes or more (or opens the list).
    std::optional<QDateTime> divider;
    // The group is a work block; live while it belongs to the turn still running.
    bool steps = false;
    bool live = false;
    // The previous entry has the same author and nothing stands between them.
    bool continued = false;
    // The last entry while the conversation is working.
    bool working = false;

    const ChatMessage& first() const { return *group->front(); }
    // The view key of the entry: its first message id.
    const QString& key() const { return first().messageId; }
};

// The entries of a conversation's timeline, split at `since` into the earlier list (grown upward
// by loading older pages) and the newer one. Grouping runs once, over the shown messages; each
// entry's flags are worked out only when the view asks for it, so a conversation of thousands of
// messages costs only what is on screen.
class TimelineEntries {
public:
    TimelineEntries(const std::vector<const ChatMessage*>& messages, std::optional<int64_t> since, bool working);
    // The entries of the same conversation after a change, made from the last ones: the first
    // `unchanged` shown messages are those the previous entries were made from, so only the
    // entries from the first one touching a changed message on are made again (an arriving
    // message makes one). Falls back to grouping everything when the split at `since` moved or a
    // changed message belongs to the earlier list. `previous` is left empty.
    TimelineEntries(TimelineEntries&& previous, const std::vector<const ChatMessage*>& messages, size_t unchanged,
                    std::optional<int64_t> since, bool working);

    int count() const { return int(groups_.size()); }
    int earlierCount() const { return earlier_; }
    TimelineEntry entry(int index) const;
    // The index of the entry whose first message has this id, or -1.
    int indexOf(const QString& key) const;
    // The index of the entry holding this message, or -1.
    int indexHolding(const QString& messageId) const;
    const work::MessageGroup& group(int index) const { return groups_[size_t(index)]; }
    // How many entries were made afresh for this state, and how many were taken over unchanged
    // from the previous one.
    int made() const { return made_; }
    int kept() const { return kept_; }

private:
    // Groups the shown messages from `from` on, of the earlier list or of the newer one.
    void group(const std::vector<const ChatMessage*>& messages, size_t from, bool earlier);
    void finish();

    std::vector<work::MessageGroup> groups_;
    // Where each group's messages lie among the shown ones: its first, and one past its last.
    std::vector<size_t> starts_;
    std::vector<size_t> ends_;
    std::optional<int64_t> since_;
    int made_ = 0;
    int kept_ = 0;
    int earlier_ = 0;
    bool working_ = false;
    // The first index from which on every entry opens with a question or approval card.
    int controlTail_ = 0;
    // Entry index by key, made on first look-up.
    mutable QHash<QString, int> index_;
    // Parsed times of each group's first and last message, two slots per group, filled on first use.
    mutable std::vector<std::pair<const ChatMessage*, std::optional<QDateTime>>> times_;
};

} // namespace vudozor
