/*
 * Keeps one node's bots, groups, conversations, latest messages, flows and activities in memory
 * and brings them up to date. A snapshot replaces the stored parts in one go; after that,
 * envelopes are folded in one at a time, with the head seq as the cursor that turns away replayed
 * events. Folding only changes data and returns what it touched, and a separate notifying step
 * then raises the counters and signals, so listeners see the finished state. Message lists exist
 * only while a conversation is retained, and they log their own revisions so that a reader can
 * resume from the first changed item. For storing, the state is handed out as parts whose larger
 * pieces are shared until a fold or snapshot changes them.
 */
#include "app/data/node_data.h"

#include "app/data/errors.h"
#include "app/data/trim.h"

#include <algorithm>

namespace vudozor {

namespace {

// The shared copy of a part of the index, made when there is none.
template <typename T>
std::shared_ptr<const T> sharedCopy(std::shared_ptr<const T>& copy, const T& part) {
    // The copy stays in its slot until somebody resets it, so code that changes a part must also
    // reset that part's slot in indexCopies_, or the next save would write the old contents. For
    // an unchanged part, asking again costs one pointer copy.
    if (!copy) copy = std::make_shared<const T>(part);
    return copy;
}

// The value itself when it is an object (no copy: folding only reads it); else json::object's
// TypeError.
const Json& objectRef(const Json& value) {
    if (!value.is_object()) json::object(value);
    return value;
}

// Whether UTF-8 text holds anything but white space; scans the bytes in place, since this runs for
// every folded message.
bool hasVisibleText(std::string_view utf8) {
    // i steps over whole characters, and each branch advances by the length of the sequence it
    // decoded.
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            if (!isRtSpace(char16_t(lead))) return true;
            ++i;
            continue;
        }
        // Every white space above ASCII is a two- or three-byte sequence; anything else (longer
        // sequences, stray bytes) is visible.
        if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Joins the five payload bits of the lead byte with six of the next: C2 A0 gives (0x02
            // << 6) | 0x20 = 0xA0, the no-break space.
            const char16_t c = char16_t(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            if (!isRtSpace(c)) return true;
            i += 2;
        } else if ((lead & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            // Four, six and six payload bits: E3 80 80 gives 0x3000, the ideographic space.
            const char16_t c =
                char16_t(((lead & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                         (static_cast<unsigned char>(utf8[i + 2]) & 0x3F));
            if (!isRtSpace(c)) return true;
            i += 3;
        } else {
            // A sequence cut off by the end of the text also lands here, because the length checks
            // above fail, so the loop never reads past the last byte.
            return true;
        }
    }
    return false;
}

// A null chain means none; anything else has to be an object with both numbers, or the read of the
// whole activity fails.
std::optional<GroupActivity> readChain(const Json& json) {
    const Json& chain = json::at(json, "chain");
    if (chain.is_null()) return std::nullopt;
    return GroupActivity::fromJson(json::object(chain));
}

} // namespace

GroupActivity GroupActivity::fromJson(const Json& json) {
    return {json::requireInt64(json, "count"), json::requireInt64(json, "max")};
}

Json GroupActivity::toJson() const {
    Json out = Json::object();
    out["count"] = count;
    out["max"] = max;
    return out;
}

// Only the state is required. The counterpart toJson() leaves out optional fields that are not set
// and writes stalled in either case.
ConversationActivity ConversationActivity::fromJson(const Json& json) {
    ConversationActivity a;
    a.state = json::requireString(json, "state");
    a.runId = json::optionalString(json, "runId");
    a.botId = json::optionalString(json, "botId");
    a.connection = json::optionalString(json, "connection");
    a.detail = json::optionalString(json, "detail");
    a.stalled = json::isTrue(json::at(json, "stalled"));
    a.chain = readChain(json);
    return a;
}

Json ConversationActivity::toJson() const {
    Json out = Json::object();
    out["state"] = state.toStdString();
    if (runId) out["runId"] = runId->toStdString();
    if (botId) out["botId"] = botId->toStdString();
    if (connection) out["connection"] = connection->toStdString();
    if (detail) out["detail"] = detail->toStdString();
    out["stalled"] = stalled;
    if (chain) out["chain"] = chain->toJson();
    return out;
}

// The pointer leads into items_, so use it before the list is next changed.
const ChatMessage* MessageList::find(const QString& messageId) const {
    auto it = index_.constFind(messageId);
    return it == index_.constEnd() ? nullptr : &items_[*it];
}

// Logs the change before the caller has made it, so call this only when the message will really be
// altered. The caller must leave messageId alone, since index_ is not updated here.
ChatMessage* MessageList::edit(const QString& messageId) {
    auto it = index_.constFind(messageId);
    if (it == index_.constEnd()) return nullptr;
    changedAt(*it);
    return &items_[*it];
}

void MessageList::upsert(ChatMessage message) {
    // edit() both finds the held message and records the change, so a replacement keeps its
    // position and needs no further bookkeeping.
    if (ChatMessage* held = edit(message.messageId)) {
        *held = std::move(message);
        return;
    }
    // The size before the push is the position the new message will get. It goes to the end
    // whatever its seq; ordering by seq is left to whoever calls assign().
    index_.insert(message.messageId, items_.size());
    items_.push_back(std::move(message));
    changedAt(items_.size() - 1);
}

void MessageList::assign(std::vector<ChatMessage> messages) {
    items_.assign(std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    reindex();
    // Position 0 marks the whole list as changed, since any message may have moved or gone.
    changedAt(0);
}

void MessageList::changedAt(size_t index) {
    ++revision_;
    changes_.emplace_back(revision_, index);
    if (changes_.size() > kChangeLog) {
        // The dropped entry's revision becomes the oldest one that can still be answered for. If
        // the entry of revision 1 goes, a reader at revision 1 still finds all later changes in
        // the log, but a reader at 0 does not.
        recordedFrom_ = changes_.front().first;
        changes_.pop_front();
    }
}

// Returns the lowest position changed after the given revision, or the list's size when nothing
// changed. With entries (5, 7), (6, 3) and (7, 9), a reader at revision 5 gets 3 and has to reread
// from there. A revision older than the log reaches back to gets 0, meaning the whole list.
size_t MessageList::firstChangedSince(uint64_t revision) const {
    if (revision < recordedFrom_) return 0;
    size_t first = items_.size();
    for (auto it = changes_.rbegin(); it != changes_.rend() && it->first > revision; ++it)
        first = std::min(first, it->second);
    return first;
}

void MessageList::reindex() {
    index_.clear();
    index_.reserve(qsizetype(items_.size()));
    // The first element of an id wins, as a front-to-back search would find it.
    for (size_t i = 0; i < items_.size(); ++i)
        if (!index_.contains(items_[i].messageId)) index_.insert(items_[i].messageId, i);
}

// Keeps each conversation once, so that notify() raises its counter once per change.
void NodeChange::touch(const QString& conversationId) {
    if (std::find(conversations.begin(), conversations.end(), conversationId) == conversations.end())
        conversations.push_back(conversationId);
}

NodeData::NodeData(QObject* parent) : QObject(parent), summary_(new ValueCounter(this)) {}

NodeData::~NodeData() = default;

// Makes the counter on first request and keeps it as a child of this node, so the reference stays
// good for later calls.
ValueCounter& NodeData::conversation(const QString& conversationId) {
    auto it = counters_.constFind(conversationId);
    if (it != counters_.constEnd()) return **it;
    auto* counter = new ValueCounter(this);
    // dispose() silences only the counters that exist at that moment; one made afterwards has to
    // be silenced here.
    if (disposed_) counter->blockSignals(true);
    counters_.insert(conversationId, counter);
    return *counter;
}

ValueCounter* NodeData::findConversation(const QString& conversationId) const {
    return counters_.value(conversationId, nullptr);
}

// Null unless the conversation is retained. Callers such as MessageHistory::loadMessages() take
// that as a sign that there is nothing to fill.
std::shared_ptr<MessageList> NodeData::messages(const QString& conversationId) const {
    return messages_.value(conversationId);
}

std::optional<ReadingPlace> NodeData::readingPlace(const QString& conversationId) const {
    auto it = readingPlaces_.constFind(conversationId);
    if (it == readingPlaces_.constEnd()) return std::nullopt;
    return *it;
}

void NodeData::setReadingPlace(const QString& conversationId, ReadingPlace place) {
    readingPlaces_.insert(conversationId, place);
}

void NodeData::removeReadingPlace(const QString& conversationId) {
    readingPlaces_.remove(conversationId);
}

// Replaces the index parts and the cursor but leaves activities, screens, retained message lists
// and reading places as they are. It raises nothing itself; notifySnapshot() does that.
void NodeData::snapshot(const Json& json) {
    // Everything is read before anything is replaced, so that a malformed answer changes nothing.
    auto bots = RecordList<BotRecord>::fromJson(json::at(json, "bots"));
    auto groups = RecordList<GroupRecord>::fromJson(json::at(json, "groups"));
    auto conversations = RecordList<ConversationRecord>::fromJson(json::at(json, "conversations"));
    OrderedMap<ChatMessage> latest;
    for (const auto& entry : json::objects(json::at(json, "latest"))) {
        const QString conversationId = json::requireString(entry, "conversationId");
        // If a conversation appears twice, the later entry wins.
        latest.insertOrAssign(conversationId, ChatMessage::fromJson(entry));
    }
    const int64_t headSeq = json::requireInt64(json, "headSeq");
    const Json& nodeValue = json::at(json, "node");
    Json node = nodeValue.is_null() ? Json::object() : json::object(nodeValue);
    OrderedMap<FlowSnapshot> flows;
    for (const auto& entry : json::objects(json::at(json, "flows"))) {
        FlowSnapshot flow = FlowSnapshot::fromJson(entry);
        const QString conversationId = flow.conversationId;
        flows.insertOrAssign(conversationId, std::move(flow));
    }

    bots_ = std::move(bots);
    groups_ = std::move(groups);
    conversations_ = std::move(conversations);
    latest_ = std::move(latest);
    // The cursor moves together with the data it describes, so events that the snapshot already
    // contains are skipped by foldEvent().
    headSeq_ = headSeq;
    node_ = std::move(node);
    flows_ = std::move(flows);
    // The copies describe the replaced parts. IndexParts handed out earlier keep theirs alive
    // through their own pointers.
    indexCopies_ = {};
}

// Changes the data without signalling; the caller passes the result to notify(), as update() does.
// Only the type "event" goes through the seq check, and any other type is treated as live.
NodeChange NodeData::fold(const Json& envelope) {
    NodeChange change;
    const Json& payload = objectRef(json::at(envelope, "payload"));
    if (json::at(envelope, "type") == "event") {
        foldEvent(payload, change);
    } else {
        foldLive(payload, change);
    }
    return change;
}

void NodeData::foldEvent(const Json& payload, NodeChange& change) {
    const int64_t seq = json::requireInt64(payload, "seq");
    // Replayed and duplicate events change nothing, not even the cursor.
    if (seq <= headSeq_) return;
    // Moves before the kind is looked at, so events of a kind not handled here still advance the
    // cursor. From 10, an event of seq 10 is ignored and one of 12 moves it to 12.
    headSeq_ = seq;

    const Json& kindValue = json::at(payload, "kind");
    const std::string kind = kindValue.is_string() ? kindValue.get<std::string>() : std::string();
    if (kind.empty()) return;
    const bool known = kind == "flow.changed" || kind == "bot.upserted" || kind == "group.upserted" ||
                       kind == "conversation.upserted" || kind == "bot.archived" || kind == "group.archived" ||
                       kind == "message.upserted";
    if (!known) return;
    const Json& data = objectRef(json::at(payload, "data"));

    if (kind == "flow.changed") {
        const QString conversationId = json::requireString(data, "conversationId");
        FlowSnapshot* held = flows_.find(conversationId);
        // This is the flow's own seq inside the data, not the event's. A held flow that is equally
        // new or newer stays, for instance one that MessageHistory::loadFlow() has just fetched.
        if (held && held->seq >= json::requireInt64(data, "seq")) return;
        FlowSnapshot flow = FlowSnapshot::fromJson(data, held);
        // The new flow is finished before this call, because held points into flows_ and its
        // target is overwritten here.
        flows_.insertOrAssign(conversationId, std::move(flow));
        change.touch(conversationId);
    } else if (kind == "bot.upserted") {
        bots_.upsert(BotRecord(data));
        indexCopies_.bots.reset();
        change.lists = true;
    } else if (kind == "group.upserted") {
        groups_.upsert(GroupRecord(data));
        indexCopies_.groups.reset();
        change.lists = true;
    } else if (kind == "conversation.upserted") {
        conversations_.upsert(ConversationRecord(data));
        indexCopies_.conversations.reset();
        change.lists = true;
    } else if (kind == "bot.archived") {
        // The shared copy is still right when nothing was removed, so it is dropped only on a real
        // removal.
        if (bots_.removeAll(json::at(data, "botId"))) indexCopies_.bots.reset();
        change.lists = true;
    } else if (kind == "group.archived") {
        if (groups_.removeAll(json::at(data, "groupId"))) indexCopies_.groups.reset();
        change.lists = true;
    } else {
        foldMessage(data, change);
    }
}

void NodeData::foldMessage(const Json& data, NodeChange& change) {
    ChatMessage message = ChatMessage::fromJson(data);
    // Copied out because message may be moved from before the id is last used.
    const QString conversationId = message.conversationId;

    // Only text a reader can see in the sidebar becomes the conversation's latest message; tool
    // steps and blank texts never do. An equal seq replaces (a rewritten message), an older not.
    const Json& text = json::at(message.content, "text");
    const bool shown = (message.kind == MessageKind::text || message.kind == MessageKind::commentary) &&
                       text.is_string() && hasVisibleText(text.get_ref<const std::string&>());
    bool becomesLatest = false;
    if (shown) {
        const ChatMessage* held = latest_.find(conversationId);
        // Without a held message the bar is 0. With one of seq 40, a message of seq 40 or 41 takes
        // its place and one of 39 does not.
        becomesLatest = message.seq >= (held ? held->seq : 0);
    }

    // Only a retained conversation has a list to update. The message is copied into it when
    // latest_ still needs it below, and moved otherwise.
    if (auto it = messages_.constFind(conversationId); it != messages_.constEnd()) {
        if (becomesLatest) {
            (*it)->upsert(message);
        } else {
            (*it)->upsert(std::move(message));
        }
    }
    if (becomesLatest) {
        latest_.insertOrAssign(conversationId, std::move(message));
        indexCopies_.latest.reset();
    }
    change.touch(conversationId);
    change.summary = true;
}

// Live payloads carry no cursor: they are applied as they come and leave headSeq_ alone. No shared
// copy is reset, because activities are copied afresh by indexParts() and screens are not part of
// the index.
void NodeData::foldLive(const Json& payload, NodeChange& change) {
    const Json& kind = json::at(payload, "kind");
    if (kind == "activity") {
        const QString conversationId = json::requireString(payload, "conversationId");
        activities_.insertOrAssign(conversationId, ConversationActivity::fromJson(payload));
        change.touch(conversationId);
        change.summary = true;
    } else if (kind == "screen") {
        Json status = json::object(json::at(payload, "status"));
        const QString botId = json::requireString(status, "botId");
        screens_.insertOrAssign(botId, std::move(status));
        change.lists = true;
    } else if (kind == "delta") {
        foldDelta(payload, change);
    }
}

// Appends a streamed piece to a message that is held in a retained list and still streaming;
// otherwise the piece is dropped. latest_ and the summary are not touched, so the sidebar text
// waits for the message's upsert.
void NodeData::foldDelta(const Json& payload, NodeChange& change) {
    const QString conversationId = json::requireString(payload, "conversationId");
    const QString messageId = json::requireString(payload, "messageId");
    auto list = messages_.value(conversationId);
    if (!list) return;
    const ChatMessage* found = list->find(messageId);
    if (!found || !found->streaming()) return;

    // Offsets and lengths count UTF-16 code units, as the node counts them.
    const QString held = json::requireString(found->content, "text");
    const int64_t offset = json::requireInt64(payload, "offset");
    const QString piece = json::requireString(payload, "text");
    const int64_t length = held.size();
    // A gap: a piece went missing; the next upsert of the message brings the whole text.
    if (offset > length) return;
    // A negative offset would claim an overlap longer than the held text; treat it like any
    // other piece that adds nothing new rather than cutting into what is held.
    if (offset < 0) return;
    // How much of the piece is already held. With "Hello" held, offset 3 and piece "lo wo", the
    // overlap is 5 - 3 = 2, so " wo" is added and the text becomes "Hello wo". The piece "lo" at
    // offset 3 brings nothing new and ends at the next check.
    const int64_t overlap = length - offset;
    if (overlap >= piece.size()) return;

    // edit() comes only after all the early returns, since it raises the list's revision; a
    // useless piece must not make readers redo their work.
    ChatMessage* message = list->edit(messageId);
    Json content = message->content;
    content["text"] = (held + piece.mid(qsizetype(overlap))).toStdString();
    message->content = std::move(content);
    change.touch(conversationId);
}

// If folding throws, nothing is raised.
void NodeData::update(const Json& envelope) {
    notify(fold(envelope));
}

void NodeData::notify(const NodeChange& change) {
    if (disposed_) return;
    for (const auto& conversationId : change.conversations) conversation(conversationId).raise();
    if (change.summary) summary_->raise();
    if (change.lists) Q_EMIT changed();
}

void NodeData::notifySnapshot() {
    if (disposed_) return;
    Q_EMIT changed();
    summary_->raise();
    // Over a copy: a listener may ask for a new counter while we notify.
    const auto counters = counters_.values();
    for (ValueCounter* counter : counters) counter->raise();
}

// For callers that altered a list or flow directly instead of through fold(), as MessageHistory
// does after loading.
void NodeData::conversationChanged(const QString& conversationId, bool summary) {
    if (disposed_) return;
    conversation(conversationId).raise();
    if (summary) summary_->raise();
}

// Retains are counted, so several views can share one list. The first retain makes it empty, and
// loading it is a separate step. Each retain needs one releaseMessages().
void NodeData::retainMessages(const QString& conversationId) {
    retains_[conversationId] += 1;
    if (!messages_.contains(conversationId)) messages_.insert(conversationId, std::make_shared<MessageList>());
}

void NodeData::releaseMessages(const QString& conversationId) {
    const int count = retains_.value(conversationId, 0);
    // The last release drops the list, and a release without a retain does no harm. A load still
    // running may hold the old list by its pointer, but a later retain makes a new object, so the
    // load's comparison with messages() fails and its answer is dropped.
    if (count <= 1) {
        retains_.remove(conversationId);
        messages_.remove(conversationId);
    } else {
        retains_[conversationId] = count - 1;
    }
}

Json NodeData::indexJson() const {
    return indexParts().toJson();
}

// The result stands on its own: shared parts are never modified after copying, and the rest is
// copied here. Its toJson() can therefore run later, while this node goes on folding.
NodeData::IndexParts NodeData::indexParts() const {
    return IndexParts{sharedCopy(indexCopies_.bots, bots_),
                      sharedCopy(indexCopies_.groups, groups_),
                      sharedCopy(indexCopies_.conversations, conversations_),
                      sharedCopy(indexCopies_.latest, latest_),
                      headSeq_,
                      sharedCopy(indexCopies_.node, node_),
                      flows_,
                      activities_};
}

Json NodeData::IndexParts::toJson() const {
    Json out = Json::object();
    out["bots"] = bots->toJson();
    out["groups"] = groups->toJson();
    out["conversations"] = conversations->toJson();
    Json latestMessages = Json::array();
    for (const auto& [id, message] : *latest) latestMessages.push_back(message.toJson());
    out["latest"] = std::move(latestMessages);
    out["headSeq"] = headSeq;
    out["node"] = *node;
    Json flowList = Json::array();
    for (const auto& [id, flow] : flows) flowList.push_back(flow.toJson());
    out["flows"] = std::move(flowList);
    // Keyed by conversation id because an activity's own JSON does not hold it. Latest messages
    // and flows are plain arrays, the form in which snapshot() reads them back.
    Json activityMap = Json::object();
    for (const auto& [id, activity] : activities) activityMap[id.toStdString()] = activity.toJson();
    out["activities"] = std::move(activityMap);
    return out;
}

// Adds to the activities already held, replacing those with the same id. snapshot() does not read
// them, so restoring a stored index needs this call as well.
void NodeData::restoreActivities(const Json& activities) {
    if (activities.is_null()) return;
    const Json map = json::object(activities);
    // Read all first: a malformed entry adds nothing.
    std::vector<std::pair<QString, ConversationActivity>> read;
    for (auto it = map.begin(); it != map.end(); ++it)
        read.emplace_back(QString::fromStdString(it.key()), ConversationActivity::fromJson(json::object(it.value())));
    for (auto& [id, activity] : read) activities_.insertOrAssign(id, std::move(activity));
}

// Silences this node and its counters for good without deleting anything, so code that still holds
// the node can read it. Further calls do nothing.
void NodeData::dispose() {
    if (disposed_) return;
    disposed_ = true;
    summary_->blockSignals(true);
    for (ValueCounter* counter : std::as_const(counters_)) counter->blockSignals(true);
    blockSignals(true);
}

} // namespace vudozor
