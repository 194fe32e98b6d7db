#include "app/features/chat/timeline_entries.h"

#include "app/features/chat/time_labels.h"

namespace vudozor {

namespace {

bool isControl(const ChatMessage& message) {
    return message.kind == MessageKind::approval || message.kind == MessageKind::question;
}

} // namespace

TimelineEntries::TimelineEntries(const std::vector<const ChatMessage*>& messages, std::optional<int64_t> since,
                                 bool working)
    : since_(since), working_(working) {
    groups_.reserve(messages.size());
    if (since) group(messages, 0, true);
    earlier_ = int(groups_.size());
    group(messages, 0, false);
    finish();
}

TimelineEntries::TimelineEntries(TimelineEntries&& previous, const std::vector<const ChatMessage*>& messages,
                                 size_t unchanged, std::optional<int64_t> since, bool working)
    : since_(since), working_(working) {
    unchanged = std::min(unchanged, messages.size());
    // Everything that changed must belong to the newer list, where the entries grow.
    bool reuse = previous.since_ == since;
    if (reuse && since)
        for (size_t i = unchanged; i < messages.size() && reuse; ++i) reuse = messages[i]->seq >= *since;
    if (!reuse) {
        *this = TimelineEntries(messages, since, working);
        return;
    }
    // The first newer entry that reaches a changed message goes, with every entry after it.
    int cut = previous.earlier_;
    while (cut < previous.count() && previous.ends_[size_t(cut)] <= unchanged) ++cut;
    const size_t resume = cut < previous.count() ? std::min(previous.starts_[size_t(cut)], unchanged) : unchanged;
    groups_ = std::move(previous.groups_);
    starts_ = std::move(previous.starts_);
    ends_ = std::move(previous.ends_);
    times_ = std::move(previous.times_);
    index_ = std::move(previous.index_);
    earlier_ = previous.earlier_;
    for (int i = cut; i < int(groups_.size()) && !index_.isEmpty(); ++i)
        index_.remove(groups_[size_t(i)].front()->messageId);
    groups_.resize(size_t(cut));
    starts_.resize(size_t(cut));
    ends_.resize(size_t(cut));
    times_.resize(size_t(cut) * 2);
    kept_ = cut;
    group(messages, resume, false);
    // Keys of the new entries join the index when one is held; none is made here.
    if (!index_.isEmpty())
        for (int i = cut; i < count(); ++i) index_.insert(groups_[size_t(i)].front()->messageId, i);
    finish();
}

void TimelineEntries::group(const std::vector<const ChatMessage*>& messages, size_t from, bool earlier) {
    for (size_t i = from; i < messages.size(); ++i) {
        const ChatMessage* message = messages[i];
        if (since_ && (message->seq < *since_) != earlier) continue;
        // The newer list starts its own groups: nothing of it joins the last earlier one.
        switch (work::appendGrouped(groups_, message, earlier ? 0 : size_t(earlier_))) {
        case work::Grouped::skipped: break;
        case work::Grouped::joined: ends_.back() = i + 1; break;
        case work::Grouped::opened:
            starts_.push_back(i);
            ends_.push_back(i + 1);
            ++made_;
            break;
        }
    }
}

void TimelineEntries::finish() {
    controlTail_ = int(groups_.size());
    while (controlTail_ > 0 && isControl(*groups_[size_t(controlTail_ - 1)].front())) --controlTail_;
    // The parsed times of the kept entries stay; those of the changed ones are read again, as
    // their slots name the message they were read from.
    times_.resize(groups_.size() * 2);
}

TimelineEntry TimelineEntries::entry(int index) const {
    TimelineEntry out;
    const work::MessageGroup& group = groups_[size_t(index)];
    out.group = &group;
    const ChatMessage& first = *group.front();
    auto& firstSlot = times_[size_t(index) * 2];
    if (firstSlot.first != &first) firstSlot = {&first, time_labels::parseTime(first.createdAt)};
    const std::optional<QDateTime>& time = firstSlot.second;

    const ChatMessage* previous = index > 0 ? groups_[size_t(index - 1)].back() : nullptr;
    if (!previous) {
        out.divider = time;
    } else if (time) {
        auto& lastSlot = times_[size_t(index - 1) * 2 + 1];
        if (lastSlot.first != previous) lastSlot = {previous, time_labels::parseTime(previous->createdAt)};
        // A neighbour without a readable time cannot tell a gap: no divider rather than a guess.
        if (lastSlot.second && lastSlot.second->msecsTo(*time) >= time_labels::kDividerGapMs) out.divider = time;
    }
    out.steps = work::isWorkGroup(group);
    out.live = working_ && index >= controlTail_ - 1;
    out.continued = previous && !out.divider && previous->kind != MessageKind::system &&
                    previous->author.id == first.author.id && previous->author.type == first.author.type;
    out.working = working_ && index == count() - 1;
    return out;
}

int TimelineEntries::indexOf(const QString& key) const {
    if (index_.isEmpty() && !groups_.empty()) {
        index_.reserve(qsizetype(groups_.size()));
        for (int i = 0; i < count(); ++i) index_.insert(groups_[size_t(i)].front()->messageId, i);
    }
    return index_.value(key, -1);
}

int TimelineEntries::indexHolding(const QString& messageId) const {
    for (int i = count() - 1; i >= 0; --i)
        for (const ChatMessage* message : groups_[size_t(i)])
            if (message->messageId == messageId) return i;
    return -1;
}

} // namespace vudozor
