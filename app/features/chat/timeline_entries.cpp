#include "app/features/chat/timeline_entries.h"

#include "app/features/chat/time_labels.h"

namespace vudozor {

namespace {

bool isControl(const ChatMessage& message) {
    return message.kind == QLatin1String("approval") || message.kind == QLatin1String("question");
}

} // namespace

TimelineEntries::TimelineEntries(const std::vector<const ChatMessage*>& messages, std::optional<int64_t> since,
                                 bool working)
    : working_(working) {
    std::vector<const ChatMessage*> earlier;
    std::vector<const ChatMessage*> newer;
    if (since) {
        for (const ChatMessage* message : messages) (message->seq < *since ? earlier : newer).push_back(message);
    } else {
        newer = messages;
    }
    groups_ = work::groupMessages(earlier);
    earlier_ = int(groups_.size());
    std::vector<work::MessageGroup> later = work::groupMessages(newer);
    groups_.insert(groups_.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
    controlTail_ = int(groups_.size());
    while (controlTail_ > 0 && isControl(*groups_[size_t(controlTail_ - 1)].front())) --controlTail_;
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
    out.continued = previous && !out.divider && previous->kind != QLatin1String("system") &&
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
