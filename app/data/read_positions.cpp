#include "app/data/read_positions.h"

#include "app/data/errors.h"

namespace vudozor {

namespace {

QString viewedKey(const QString& nodeId, const QString& conversationId) {
    return nodeId + QLatin1Char(':') + conversationId;
}

QString receivedKey(const QString& nodeId, const QString& conversationId) {
    return QStringLiteral("incoming:") + nodeId + QLatin1Char(':') + conversationId;
}

} // namespace

ReadPositions::ReadPositions(PreferencesStore& store, QObject* parent) : QObject(parent), store_(store) {}

void ReadPositions::load(const QString& scope) {
    loaded_ = true;
    prefix_ = QStringLiteral("read:") + scope + QLatin1Char(':');
    marks_.clear();
    for (const QString& key : store_.keys()) {
        if (!key.startsWith(prefix_)) continue;
        const auto value = json::asInt64(store_.get(key));
        if (!value) throw TypeError(QStringLiteral("read position '%1' is not an integer").arg(key));
        marks_.insert(key.mid(prefix_.size()), *value);
    }
    Q_EMIT changed();
}

std::optional<int64_t> ReadPositions::mark(const QString& key) const {
    auto it = marks_.constFind(key);
    if (it == marks_.constEnd()) return std::nullopt;
    return *it;
}

void ReadPositions::set(const QString& key, int64_t value, bool notify) {
    marks_.insert(key, value);
    if (notify) Q_EMIT changed();
    if (loaded_) store_.set(prefix_ + key, Json(value));
}

void ReadPositions::baseline(const QString& nodeId, int64_t seq) {
    if (marks_.contains(nodeId)) return;
    set(nodeId, seq, false);
}

void ReadPositions::received(const QString& nodeId, const QString& conversationId, int64_t seq) {
    const QString key = receivedKey(nodeId, conversationId);
    const int64_t current = mark(key).value_or(mark(nodeId).value_or(seq));
    if (current < seq) set(key, seq, true);
}

void ReadPositions::viewed(const QString& nodeId, const QString& conversationId, int64_t seq) {
    const QString key = viewedKey(nodeId, conversationId);
    const int64_t current = mark(key).value_or(mark(nodeId).value_or(0));
    if (current < seq) set(key, seq, true);
}

int64_t ReadPositions::latest(const QString& nodeId, const QString& conversationId) const {
    return mark(receivedKey(nodeId, conversationId)).value_or(0);
}

bool ReadPositions::unread(const QString& nodeId, const QString& conversationId, int64_t seq) const {
    const int64_t seen = mark(viewedKey(nodeId, conversationId)).value_or(mark(nodeId).value_or(seq));
    return seen < std::max(latest(nodeId, conversationId), seq);
}

void ReadPositions::dispose() {
    blockSignals(true);
}

} // namespace vudozor
