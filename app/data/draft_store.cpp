/*
 * Holds the per-user interface state in memory and tells listeners which key changed. The
 * per-entry setters of the four maps go through assign(), which reports whether the map changed,
 * and that answer decides whether a signal goes out. restore() replaces the whole state with one
 * signal, and writeTo() copies it into the account document. After disposal writes still land, but
 * no signal follows.
 */
#include "app/data/draft_store.h"

namespace vudozor {

namespace {

// Sets or (with no value) removes an entry; true when the map changed.
template <typename V>
bool assign(OrderedMap<V>& map, const QString& key, std::optional<V> value) {
    if (!value) return map.remove(key);
    if (const V* held = map.find(key); held && *held == *value) return false;
    map.insertOrAssign(key, std::move(*value));
    return true;
}

template <typename V>
Json toObject(const OrderedMap<V>& map) {
    Json out = Json::object();
    for (const auto& [key, value] : map) {
        // QString has no JSON form of its own, so texts go in as UTF-8, while Json values are
        // stored as they are.
        if constexpr (std::is_same_v<V, QString>)
            out[key.toStdString()] = value.toStdString();
        else
            out[key.toStdString()] = value;
    }
    return out;
}

} // namespace

void DraftStore::setWorkspaceValue(const QString& key, Json value) {
    // operator[] creates a null slot for a new key, so a null value is let through the equality
    // test below and is still announced.
    Json& slot = workspace_[key.toStdString()];
    if (slot == value && !slot.is_null()) return;
    slot = std::move(value);
    if (!disposed_) Q_EMIT workspaceChanged(key);
}

void DraftStore::setDraft(const QString& key, std::optional<QString> text) {
    // assign() stands first in the condition because it does the write; with disposed_ tested
    // first, a disposed store would drop the change.
    if (assign(drafts_, key, std::move(text)) && !disposed_) Q_EMIT draftChanged(key);
}

void DraftStore::setQuote(const QString& key, std::optional<QString> text) {
    if (assign(quotes_, key, std::move(text)) && !disposed_) Q_EMIT quoteChanged(key);
}

void DraftStore::setAttachments(const QString& key, std::optional<Json> files) {
    if (assign(attachments_, key, std::move(files)) && !disposed_) Q_EMIT attachmentsChanged(key);
}

void DraftStore::setRoutineDraft(const QString& key, std::optional<Json> draft) {
    if (assign(routineDrafts_, key, std::move(draft)) && !disposed_) Q_EMIT routineDraftChanged(key);
}

void DraftStore::restore(State state) {
    workspace_ = std::move(state.workspace);
    drafts_ = std::move(state.drafts);
    quotes_ = std::move(state.quotes);
    routineDrafts_ = std::move(state.routineDrafts);
    attachments_ = std::move(state.attachments);
    // Sent after all five members are replaced, so a listener never reads a mix of old and new
    // state.
    if (!disposed_) Q_EMIT reset();
}

void DraftStore::clear() {
    restore(State{});
}

void DraftStore::writeTo(Json& account) const {
    account["workspace"] = workspace_;
    account["drafts"] = toObject(drafts_);
    account["quotes"] = toObject(quotes_);
    account["routineDrafts"] = toObject(routineDrafts_);
    account["attachments"] = toObject(attachments_);
}

} // namespace vudozor
