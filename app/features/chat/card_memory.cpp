/*
 * Hands out shared card states by key, stamping an entry at each lookup so that the one looked up
 * longest ago goes when both maps together exceed the limit.
 */
#include "app/features/chat/card_memory.h"

#include "app/features/chat/chat_timeline.h"

#include <QWidget>

namespace vudozor {

template <typename T>
std::shared_ptr<T> CardMemory::entry(std::map<QString, std::pair<uint64_t, std::shared_ptr<T>>>& entries,
                                     const QString& key) {
    auto& slot = entries[key];
    if (!slot.second) slot.second = std::make_shared<T>();
    slot.first = ++next_;
    auto held = slot.second;
    // Holders of a dropped state keep it alive through their own pointer, but a later lookup of
    // its key starts a blank one.
    if (controls_.size() + works_.size() > kMaxEntries) forgetOldest();
    return held;
}

void CardMemory::forgetOldest() {
    auto oldest = [](auto& entries) {
        auto found = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second.first < found->second.first) found = it;
        return found;
    };
    auto control = oldest(controls_);
    auto work = oldest(works_);
    // An empty map yields its end iterator, which must not be read. With control stamps 5 and 9
    // and a work stamp 7, the control stamped 5 goes.
    if (work == works_.end() || (control != controls_.end() && control->second.first < work->second.first))
        controls_.erase(control);
    else
        works_.erase(work);
}

std::shared_ptr<ControlCardState> CardMemory::control(const QString& messageId) {
    return entry(controls_, messageId);
}

std::shared_ptr<WorkBlockState> CardMemory::work(const QString& key) {
    return entry(works_, key);
}

CardMemory* CardMemory::of(QWidget* view) {
    for (QWidget* w = view; w; w = w->parentWidget()) {
        auto* timeline = qobject_cast<ChatTimeline*>(w);
        if (!timeline) continue;
        auto* memory = timeline->findChild<CardMemory*>(QString(), Qt::FindDirectChildrenOnly);
        // Parented to the timeline, which thereby owns it and finds it on the next call.
        return memory ? memory : new CardMemory(timeline);
    }
    return nullptr;
}

} // namespace vudozor
