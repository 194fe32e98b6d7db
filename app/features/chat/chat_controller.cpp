/*
 * Holds the state behind one open conversation: its current presentation, where the user is
 * reading, and what counts as new or seen. The constructor retains the conversation's messages and
 * the destructor releases them. In between, refresh() rebuilds the presentation and announces it,
 * restore() loads back to the saved reading place, and scrolled() tracks the distance from the
 * latest message. That distance decides whether markViewed() may mark the conversation read and
 * whether the destructor keeps a reading place for the next opening.
 */
#include "app/features/chat/chat_controller.h"

#include "app/data/client_preferences.h"
#include "app/data/clock.h"
#include "app/data/draft_store.h"
#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/read_positions.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

namespace vudozor {

namespace {

// Takes the newest user message that has text, drops its quoted lines and folds whitespace: ">
// old", "fix  it", "now" on three lines become "fix it now". If that message is all quotes the
// result is empty; earlier messages are not tried.
QString askedOf(const std::vector<const ChatMessage*>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const ChatMessage& message = **it;
        if (!message.fromUser() || message.text().trimmed().isEmpty()) continue;
        QStringList kept;
        for (const QString& line : message.text().split(QLatin1Char('\n')))
            if (!line.startsWith(QLatin1Char('>'))) kept << line;
        static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
        return kept.join(QLatin1Char(' ')).replace(kSpaces, QStringLiteral(" ")).trimmed();
    }
    return {};
}

} // namespace

ChatController::ChatController(ChatServices services, QString nodeId, QString conversationId, bool active,
                               QObject* parent)
    : QObject(parent),
      services_(services),
      conversationId_(std::move(conversationId)),
      nodeId_(std::move(nodeId)),
      active_(active) {
    data_ = services_.nodes.nodeData(nodeId_);
    // Paired with releaseMessages() in the destructor.
    data_->retainMessages(conversationId_);
    // An inactive controller clears the session's active conversation rather than leaving it
    // alone.
    services_.session.setActiveConversationId(active_ ? std::optional<QString>(conversationId_) : std::nullopt);
    scrollWrite_ = services_.clock.createTimer(true, [this] {
        const QString key = scrollKey();
        // An unchanged offset is not written again, which spares the listeners of the workspace a
        // needless notice.
        if (json::at(services_.drafts.workspace(), key.toStdString()) == Json(offset_)) return;
        services_.drafts.setWorkspaceValue(key, offset_);
        services_.session.saveContent(std::nullopt, std::nullopt);
    });
}

ChatController::~ChatController() {
    // The active conversation was cleared when the page was hidden; telling the session's
    // listeners from here could reach a page that is itself being torn down around this one.
    const auto list = data_->messages(conversationId_);
    // A place is worth keeping only when the user had scrolled away and there are messages to
    // measure from. Otherwise an older place is removed, so that the next restore() does not walk
    // back through earlier pages.
    if (away_ && list && !list->empty() && since_)
        data_->setReadingPlace(conversationId_, ReadingPlace{offset_, list->items().front().seq, *since_});
    else
        data_->removeReadingPlace(conversationId_);
    // The registry may have dropped or replaced this node's data meanwhile; content is saved only
    // while it still holds the same object.
    if (services_.nodes.findNode(nodeId_) == data_) services_.session.saveContent(nodeId_, conversationId_);
    data_->releaseMessages(conversationId_);
}

// The timer writes under this key and restore() reads it, so both must build it here. Node "n1"
// and conversation "c2" give "scroll:n1:c2".
QString ChatController::scrollKey() const {
    return QStringLiteral("scroll:") + nodeId_ + QLatin1Char(':') + conversationId_;
}

const ConversationRecord* ChatController::conversation() const {
    return data_->findConversationRecord(conversationId_);
}

bool ChatController::group() const {
    const ConversationRecord* record = conversation();
    return record && record->isGroup();
}

// Null for a group and for a conversation whose record is gone, so callers must check.
const BotRecord* ChatController::conversationBot() const {
    const ConversationRecord* record = conversation();
    if (!record || !record->isDirect()) return nullptr;
    return data_->bot(record->botId().value_or(QString()));
}

std::optional<QString> ChatController::status() const {
    if (!current_) return std::nullopt;
    return current_->status(services_.relay.online(), services_.session.zh());
}

void ChatController::refresh() {
    const ConversationRecord* record = conversation();
    // With the record gone there is nothing to present, but listeners are still told so that they
    // drop the old view.
    if (!record) {
        current_.reset();
        archived_ = false;
        Q_EMIT changed();
        return;
    }
    // A new object replaces the old one instead of changing it, so whoever still shares the
    // previous presentation keeps a consistent one.
    current_ = std::make_shared<ChatPresentation>(
        *data_, *record, services_.preferences.chatDisplay(QStringLiteral("focus")), shown_.get());
    const ChatPresentation& presentation = *current_;
    // A group or bot that cannot be found counts as archived.
    archived_ = group() ? (!presentation.group() || presentation.group()->archived())
                        : (!presentation.bot() || presentation.bot()->archived());
    if (!archived_) {
        const auto& messages = presentation.messages();
        const std::optional<int64_t> last =
            messages.empty() ? std::nullopt : std::optional<int64_t>(messages.back()->seq);
        // Needs an earlier sequence to compare with, so the first load is not news. Going from 40
        // to 42 sets the flag when the user is away and clears it at the latest message.
        if (last && lastSeq_ && *lastSeq_ < *last) newBelow_ = away_;
        lastSeq_ = last;
        // Fixed once and then left, so later messages do not move the boundary. restore() may
        // already have set it from a saved place.
        if (!since_ && !messages.empty()) {
            // The current turn starts after the user's last message while the bot works, else
            // after the latest message.
            int user = -1;
            for (int i = int(messages.size()) - 1; i >= 0; --i)
                if (messages[size_t(i)]->fromUser()) {
                    user = i;
                    break;
                }
            // With a user message at 10 and replies 11 and 12, this gives 11 while the bot works
            // and 13 when it is idle. Without a user message the index is -1 and a working bot's
            // turn starts at the first message. If the user's message is the last one, nothing
            // follows it yet and the else branch applies.
            if (presentation.working() && user + 1 < int(messages.size()))
                since_ = messages[size_t(user + 1)]->seq;
            else
                since_ = messages.back()->seq + 1;
        }
        asked_ = askedOf(messages);
    }
    Q_EMIT changed();
}

// The controller can be destroyed during each await, so what the loop needs is copied into locals
// and self is checked before a member is touched again.
QCoro::Task<std::optional<double>> ChatController::restore() {
    QPointer<ChatController> self(this);
    const std::optional<ReadingPlace> place = data_->readingPlace(conversationId_);
    if (place) since_ = place->since;
    const QString conversationId = conversationId_;
    const QString nodeId = nodeId_;
    RelayCalls* relay = &services_.relay;
    std::shared_ptr<NodeData> data = data_;
    co_await relay->loadMessages(conversationId, std::nullopt, std::nullopt, nodeId);
    if (!self) co_return std::nullopt;
    // Earlier pages come back down to where the user was reading; a bounded walk, since every
    // page must move the oldest message or the walk ends.
    for (int pages = 0; place && pages < 1000; ++pages) {
        // With a saved oldest sequence of 120 and pages starting at 300, 200 and 110, the walk
        // ends at 110, the first value not above 120.
        const auto list = data->messages(conversationId);
        if (!list || list->empty() || list->items().front().seq <= place->oldestSeq) break;
        const int64_t first = list->items().front().seq;
        co_await relay->loadMessages(conversationId, std::nullopt, first, nodeId);
        if (!self) co_return std::nullopt;
        const auto after = data->messages(conversationId);
        if (!after || after->empty() || after->items().front().seq == first) break;
    }
    int64_t highest = 0;
    if (const auto list = data->messages(conversationId))
        for (const ChatMessage& message : list->items()) highest = std::max(highest, message.seq);
    // Whatever is loaded by now counts as seen, so fresh() is false for it. An empty conversation
    // gives 0.
    seenSeq_ = highest;
    // Set only now, because scroll positions reported while loading would otherwise overwrite the
    // stored offset read just below.
    restored_ = true;
    std::optional<double> offset;
    if (place) {
        // The place kept in the node's data wins over the offset stored in the workspace; with
        // neither, the result is empty.
        offset = place->offset;
    } else {
        const Json& stored = json::at(services_.drafts.workspace(), scrollKey().toStdString());
        if (stored.is_number()) offset = stored.get<double>();
    }
    co_return offset;
}

// Returns true only when the user crosses the slack in either direction. A distance equal to the
// slack still counts as being at the latest message, and coming back there clears the notice of
// new messages.
bool ChatController::scrolled(double distance) {
    offset_ = distance;
    // The scroll entry is written once the scroll rests: every change of the per-user state
    // tells its listeners, which a scroll must not do at every step.
    if (restored_) scrollWrite_->start(kScrollWriteDelayMs);
    const bool away = distance > kLatestSlack;
    if (away == away_) return false;
    away_ = away;
    if (!away) newBelow_ = false;
    return true;
}

void ChatController::markViewed(bool inFront) {
    if (away_ || !active_ || !inFront || !services_.session.relayAutoReconnect()) return;
    // The session's active conversation carries no node, so the selected node is checked
    // separately below; both must match before anything is marked read.
    if (services_.session.activeConversationId() != conversationId_) return;
    const std::optional<QString>& selected = services_.nodes.selectedNodeId();
    if (!selected || *selected != nodeId_) return;
    services_.reads.viewed(nodeId_, conversationId_, services_.session.incomingSequence(conversationId_));
}

// Answers true at most once per message, since asking also records the id. With 50 seen, message
// 50 is false and 51 is true the first time and false afterwards. Before restore() has finished
// nothing is fresh.
bool ChatController::fresh(const ChatMessage& message) {
    if (!seenSeq_) return false;
    if (message.seq <= *seenSeq_) return false;
    if (animated_.contains(message.messageId)) return false;
    animated_.insert(message.messageId);
    return true;
}

QCoro::Task<void> ChatController::loadAround(QString messageId) {
    const auto list = data_->messages(conversationId_);
    // A message already loaded needs no request.
    if (list && list->find(messageId)) co_return;
    co_await services_.relay.loadMessages(conversationId_, std::move(messageId), std::nullopt, nodeId_);
}

void ChatController::pageShown() {
    if (active_) services_.session.setActiveConversationId(conversationId_);
}

void ChatController::pageHidden() {
    // Clears only its own entry: if another page has set its conversation already, that one must
    // stay active.
    if (services_.session.activeConversationId() == conversationId_)
        services_.session.setActiveConversationId(std::nullopt);
}

} // namespace vudozor
