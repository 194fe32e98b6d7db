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

ReadPositions::ReadPositions(PreferencesStore& store, Clock& clock, FailureHandler onWriteFailure, QObject* parent)
    : QObject(parent), store_(store), onWriteFailure_(std::move(onWriteFailure)) {
    writeTimer_ = clock.createTimer(true, [this] { flush(); });
}

ReadPositions::~ReadPositions() {
    // Nobody is left to hear about a failure at this point; the write is still worth trying.
    onWriteFailure_ = {};
    flush();
}

void ReadPositions::load(const QString& scope) {
    // The pending marks belong to the scope being left.
    flush();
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
    if (!loaded_) return;
    if (!dirty_.contains(key)) {
        dirty_.insert(key);
        dirtyOrder_.append(key);
    }
    // A burst is written kWriteDelayMs after its first change, not postponed by every later one.
    if (!writeTimer_->isActive()) writeTimer_->start(kWriteDelayMs);
}

void ReadPositions::flush() {
    writeTimer_->stop();
    if (!loaded_ || dirty_.isEmpty()) return;
    std::vector<std::pair<QString, Json>> values;
    values.reserve(size_t(dirtyOrder_.size()));
    for (const QString& key : std::as_const(dirtyOrder_)) values.emplace_back(prefix_ + key, Json(marks_.value(key)));
    try {
        store_.setMany(values);
    } catch (...) {
        // Kept pending: the next change or flush writes them again.
        if (onWriteFailure_) onWriteFailure_(std::current_exception());
        return;
    }
    dirty_.clear();
    dirtyOrder_.clear();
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
    flush();
    blockSignals(true);
}

} // namespace vudozor
