#pragma once

#include "app/data/content_store.h"

namespace vudozor {

class AccountSession;
class CachedReads;
class ContentFolder;
class DraftStore;
class ErrorSink;
class NodeRegistry;
class ReadPositions;

// What the content store writes, taken from the services that hold it at the moment of a flush:
// the account document (the account record, the selection and the per-user interface state),
// each node's index and retained conversations, the read views and the read marks.
class ContentLink final : public ContentSource {
public:
    struct Parts {
        Clock& clock;
        AccountSession& session;
        NodeRegistry& nodes;
        DraftStore& drafts;
        ContentFolder& folder;
        CachedReads& reads;
        ReadPositions& readPositions;
        ErrorSink& errors;
    };
    explicit ContentLink(Parts parts) : parts_(parts) {}

    Clock& clock() const override { return parts_.clock; }
    std::shared_ptr<LocalContent> contentHandle() const override;
    bool accountKnown() const override;
    // {"me", "selectedNodeId", then the interface state}: the stored "account" document.
    Json accountDocument() const override;
    std::function<Json()> nodeIndex(const QString& nodeId) const override;
    std::shared_ptr<const MessageList> messageList(const QString& nodeId, const QString& conversationId) const override;
    Json takeViewsDocument() override;
    std::function<Json()> takeReadsDocument() override;
    void readsNotWritten() override;
    void beforeFlush() override;
    void flushFailed(std::exception_ptr error) override;

private:
    Parts parts_;
};

} // namespace vudozor
