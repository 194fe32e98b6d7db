/*
 * Holds seq marks in one hash and works out from them whether a conversation is unread. load()
 * comes first: until it has run, touch() neither sets dirty_ nor calls onChange_. After that a
 * changed mark sets dirty_ and asks for a flush, takeDocument() clears the flag and hands out a
 * builder for the JSON, and markUnwritten() raises the flag again when storing failed.
 */
#include "app/data/read_positions.h"

#include "app/data/errors.h"

#include <algorithm>

namespace vudozor {

namespace {

QString viewedKey(const QString& nodeId, const QString& conversationId) {
    return nodeId + QLatin1Char(':') + conversationId;
}

// The prefix keeps both marks of a conversation apart in the same hash: "n1:c7" is viewed,
// "incoming:n1:c7" received.
QString receivedKey(const QString& nodeId, const QString& conversationId) {
    return QStringLiteral("incoming:") + nodeId + QLatin1Char(':') + conversationId;
}

} // namespace

ReadPositions::ReadPositions(PreferencesStore& legacy, std::function<void()> onChange, QObject* parent)
    : QObject(parent), legacy_(legacy), onChange_(std::move(onChange)) {}

ReadPositions::~ReadPositions() = default;

void ReadPositions::load(const QString& scope, const std::optional<Json>& stored) {
    // Set before any mark is read, because touch() further down ignores calls while this is false.
    loaded_ = true;
    dirty_ = false;
    prefix_ = QStringLiteral("read:") + scope + QLatin1Char(':');
    marks_.clear();
    if (stored) {
        const Json& marks = json::at(*stored, "marks");
        if (!marks.is_null() && !marks.is_object()) throw TypeError(QStringLiteral("read positions are not an object"));
        if (marks.is_object()) {
            marks_.reserve(qsizetype(marks.size()));
            for (auto it = marks.begin(); it != marks.end(); ++it) {
                const auto value = json::asInt64(it.value());
                if (!value)
                    throw TypeError(
                        QStringLiteral("read position '%1' is not an integer").arg(QString::fromStdString(it.key())));
                marks_.insert(QString::fromStdString(it.key()), *value);
            }
        }
    } else {
        // Marks of an earlier version, read once: the next flush keeps them with the content.
        for (const QString& key : legacy_.keys()) {
            if (!key.startsWith(prefix_)) continue;
            const auto value = json::asInt64(legacy_.get(key));
            if (!value) throw TypeError(QStringLiteral("read position '%1' is not an integer").arg(key));
            // Only the part after the prefix becomes the key: with scope "s", "read:s:n1:c7" is
            // kept as "n1:c7".
            marks_.insert(key.mid(prefix_.size()), *value);
        }
        if (!marks_.isEmpty()) touch();
    }
    Q_EMIT changed();
}

// An absent mark differs from a stored 0, which lets callers chain their own fallbacks with
// value_or.
std::optional<int64_t> ReadPositions::mark(const QString& key) const {
    auto it = marks_.constFind(key);
    if (it == marks_.constEnd()) return std::nullopt;
    return *it;
}

void ReadPositions::touch() {
    if (!loaded_) return;
    dirty_ = true;
    if (onChange_) onChange_();
}

// Overwrites without comparing, so the caller must check first that the value rises.
void ReadPositions::set(const QString& key, int64_t value, bool notify) {
    marks_.insert(key, value);
    if (notify) Q_EMIT changed();
    touch();
}

std::function<Json()> ReadPositions::takeDocument() {
    if (!loaded_ || !dirty_) return {};
    // Cleared on taking, not on writing: a mark that changes while the document is being stored
    // sets it again and goes out with the next one.
    dirty_ = false;
    // The copy shares the marks' storage until they next change.
    return [marks = marks_]() {
        // Sorted keys: the same marks always give the same text, so an unchanged document is
        // not written again.
        QStringList keys = marks.keys();
        std::sort(keys.begin(), keys.end());
        Json values = Json::object();
        for (const QString& key : keys) values[key.toStdString()] = marks.value(key);
        Json document = Json::object();
        document["marks"] = std::move(values);
        return document;
    };
}

void ReadPositions::markUnwritten() {
    if (loaded_) dirty_ = true;
}

void ReadPositions::baseline(const QString& nodeId, int64_t seq) {
    if (marks_.contains(nodeId)) return;
    set(nodeId, seq, false);
}

void ReadPositions::received(const QString& nodeId, const QString& conversationId, int64_t seq) {
    const QString key = receivedKey(nodeId, conversationId);
    // Falls back from the conversation's mark to the node's baseline, then to seq. With baseline
    // 40 and no mark, seq 41 is stored and seq 39 is ignored.
    const int64_t current = mark(key).value_or(mark(nodeId).value_or(seq));
    if (current < seq) set(key, seq, true);
}

void ReadPositions::viewed(const QString& nodeId, const QString& conversationId, int64_t seq) {
    const QString key = viewedKey(nodeId, conversationId);
    // The last fallback is 0 here, not seq, so a viewed position above 0 is stored even for a node
    // without a baseline.
    const int64_t current = mark(key).value_or(mark(nodeId).value_or(0));
    if (current < seq) set(key, seq, true);
}

void ReadPositions::forgetNode(const QString& nodeId) {
    // The trailing colon stops node "n1" from also matching the keys of "n10".
    const QString viewed = nodeId + QLatin1Char(':');
    const QString received = QStringLiteral("incoming:") + viewed;
    bool forgot = false;
    for (auto it = marks_.begin(); it != marks_.end();) {
        if (it.key() == nodeId || it.key().startsWith(viewed) || it.key().startsWith(received)) {
            // erase() returns the next entry, so the iterator advances by itself only when nothing
            // was removed.
            it = marks_.erase(it);
            forgot = true;
        } else {
            ++it;
        }
    }
    if (!forgot) return;
    Q_EMIT changed();
    touch();
}

int64_t ReadPositions::latest(const QString& nodeId, const QString& conversationId) const {
    return mark(receivedKey(nodeId, conversationId)).value_or(0);
}

bool ReadPositions::unread(const QString& nodeId, const QString& conversationId, int64_t seq) const {
    // With baseline 40, nothing viewed and 42 received, 40 < 42 reads as unread; once 42 is
    // viewed, 42 < 42 does not. Lacking both marks, seen equals seq, and only a higher received
    // mark counts.
    const int64_t seen = mark(viewedKey(nodeId, conversationId)).value_or(mark(nodeId).value_or(seq));
    return seen < std::max(latest(nodeId, conversationId), seq);
}

void ReadPositions::dispose() {
    // Marks can still change after this, but neither the callback nor the signal tells of it.
    onChange_ = {};
    blockSignals(true);
}

} // namespace vudozor
