/*
 * Answers the content store's questions by reading the services that own the data. The account and
 * views documents are built during the call, while a node's index and the read marks come back as
 * functions that produce their JSON later. It keeps no state beyond references to those services,
 * which must outlive it.
 */
#include "app/data/content_link.h"

#include "app/data/account_session.h"
#include "app/data/cached_reads.h"
#include "app/data/content_folder.h"
#include "app/data/draft_store.h"
#include "app/data/error_sink.h"
#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/read_positions.h"

namespace vudozor {

std::shared_ptr<LocalContent> ContentLink::contentHandle() const {
    return parts_.folder.handle();
}

bool ContentLink::accountKnown() const {
    return parts_.session.me().has_value();
}

Json ContentLink::accountDocument() const {
    Json out = Json::object();
    out["me"] = parts_.session.me() ? *parts_.session.me() : Json();
    const std::optional<QString>& selected = parts_.nodes.selectedNodeId();
    out["selectedNodeId"] = selected ? Json(selected->toStdString()) : Json();
    // The drafts add their keys to the same object, after the two above.
    parts_.drafts.writeTo(out);
    return out;
}

std::function<Json()> ContentLink::nodeIndex(const QString& nodeId) const {
    const auto node = parts_.nodes.findNode(nodeId);
    // An empty function tells the flush to skip a node that is no longer registered.
    if (!node) return {};
    // The parts are taken now and turned into JSON only when the function runs, so the index shows
    // the moment of the flush.
    return [parts = std::make_shared<const NodeData::IndexParts>(node->indexParts())]() { return parts->toJson(); };
}

std::shared_ptr<const MessageList> ContentLink::messageList(const QString& nodeId,
                                                            const QString& conversationId) const {
    const auto node = parts_.nodes.findNode(nodeId);
    // On null the flush forgets the conversation without writing it.
    return node ? node->messages(conversationId) : nullptr;
}

Json ContentLink::takeViewsDocument() {
    parts_.reads.cancelScheduledWrite();
    return parts_.reads.document();
}

// The read marks are stored with the content, as its "reads" document.
std::function<Json()> ContentLink::takeReadsDocument() {
    return parts_.readPositions.takeDocument();
}

void ContentLink::readsNotWritten() {
    // Called when a flush that had taken the marks fails, so that a later one takes them again.
    parts_.readPositions.markUnwritten();
}

void ContentLink::beforeFlush() {}

// Whatever its kind (a full disk included), a failed write of the content is the error line's.
void ContentLink::flushFailed(std::exception_ptr error) {
    parts_.errors.set(vudozor::errorText(error));
}

} // namespace vudozor
