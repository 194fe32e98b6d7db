#pragma once

#include "app/data/clock.h"
#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vudozor {

class LocalContent;

// What the content store writes, asked of the rest of the client at the moment of a flush, so
// that one flush captures one moment of the state. The client implements it; tests pass a fake.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    virtual Clock& clock() const = 0;
    // The open folder, or null; and whether the account is known (nothing is written before).
    virtual std::shared_ptr<LocalContent> contentHandle() const = 0;
    virtual bool accountKnown() const = 0;
    virtual Json accountDocument() const = 0;
    // A node's index document; none when the node is not held.
    virtual std::optional<Json> nodeIndex(const QString& nodeId) const = 0;
    // A conversation's message document; none when no view holds the conversation.
    virtual std::optional<Json> conversationDocument(const QString& nodeId, const QString& conversationId) const = 0;
    // The views document; taking it for a flush ends the views' own pending write.
    virtual Json takeViewsDocument() = 0;
    // Runs first in every flush, whether or not there is a folder to write (the read marks).
    virtual void beforeFlush() = 0;
    // A flush nobody waited for failed.
    virtual void flushFailed(std::exception_ptr error) = 0;
};

// The per-user content cache's writer: remembers which node indexes and conversations changed
// and writes them, with the account and the views, kSaveDelayMs after the first change of a
// burst (not postponed by later ones), or at once on flush().
class ContentStore : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kSaveDelayMs = 500;

    explicit ContentStore(ContentSource& source, QObject* parent = nullptr);
    ~ContentStore() override;

    // Marks documents to write and schedules a flush. Without an open folder nothing is marked.
    void save(std::optional<QString> nodeId = std::nullopt, std::optional<QString> conversationId = std::nullopt);
    // Writes what is marked, now. A failed write marks its documents again and fails the flush.
    QCoro::Task<void> flush();
    // flush() without waiting; its failure goes to the source.
    void flushDetached();
    // Forgets what is marked and stops the timer (sign-out).
    void clear();
    void dispose();

    const QStringList& dirtyNodes() const { return dirtyNodes_; }
    const std::vector<std::pair<QString, QString>>& dirtyConversations() const { return dirtyConversations_; }

private:
    ContentSource& source_;
    QStringList dirtyNodes_;
    // (node id, conversation id): node ids may themselves hold "/", so the pair is kept whole.
    std::vector<std::pair<QString, QString>> dirtyConversations_;
    std::unique_ptr<Timer> saveTimer_;
    bool disposed_ = false;
};

} // namespace vudozor
