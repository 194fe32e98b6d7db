#pragma once

#include "app/data/atomic_file.h"
#include "app/data/chat_message.h"
#include "app/data/json.h"
#include "app/data/one_shot.h"

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QThreadPool;

namespace vudozor {

// The folder of JSON documents that the client keeps for one signed-in user of one service, so
// that it starts and reads offline. A document named N ("account", "nodes/<node>/index", …) is the
// file N.json; a write puts the new text in N.pending beside it, flushes it to the disk and renames
// it over N.json, so that a crash leaves the old or the new document, never a torn one.
//
// All file work runs on one background thread, one job after another in the order queued: that
// serial queue is the folder's write chain. Writes never interleave their temporary files, and a
// read queued after a write sees that write. write() encodes its document when it is queued, on
// the caller's thread; a batch (writeBatch) takes values that the caller built or copied at one
// moment and encodes them on the folder's thread, so the caller's thread only copies.
//
// What a conversation gains is appended to its node's journal ("nodes/<node>/journal.log"), one
// line per conversation and batch, instead of rewriting the conversation's document whole. The
// first line of a journal names it; a message document that took in a journal's lines records its
// name under "journal", and the lines are applied only to documents that have not taken them in.
// A journal that grows past its limit is folded into the documents and started afresh, so reads
// stay short. A line cut short by a crash is ignored with everything after it.
//
// Names are built only from fixed words and component(): an id from the network becomes one safe
// path component, so nothing is ever written outside the folder. Two ids never share a name,
// except through a digest, and a document named by a digest is only read back for its own id.
class LocalContent {
public:
    // A document larger than this is refused when read instead of filling memory.
    static constexpr qint64 kMaxDocumentBytes = 256ll * 1024 * 1024;

    // Makes (with its parents) and opens <supportDir>/content/<key(baseUri)>/<key(userId)>.
    // An empty user id is an ArgumentError; a folder that cannot be made a StateError. Every
    // folder that gains a name, by a rename or by a folder made in it, is synced once; `synced`
    // is told of each, on the folder's thread (tests).
    static QCoro::Task<std::shared_ptr<LocalContent>> open(QString supportDir, QString baseUri, QString userId,
                                                           FolderSynced synced = {});
    // Opens the folder that open() made, to read it only (a tool that looks at what the program
    // stored): nothing is made, removed or written, whatever the folder holds. A folder whose
    // layout record is missing or not kLayoutVersion is a FormatException naming what it found:
    // its node documents may be named otherwise and would be misread.
    static QCoro::Task<std::shared_ptr<LocalContent>> openToRead(QString supportDir, QString baseUri, QString userId);

    // The URL-safe Base64 encoding (alphabet with "-" and "_") of the text's UTF-8 bytes, with
    // every "=" removed: "u1" gives "dTE".
    static QString key(const QString& text);
    // Whether an id can stand as one path component on every desktop system as it is: not empty,
    // not "." or "..", no separator, drive colon, control character or lone surrogate, none of the
    // characters Windows refuses in names, no trailing dot or space, not a device name.
    static bool isSafeComponent(const QString& id);
    // The lower-case Base32 encoding (RFC 4648 alphabet in small letters, no padding) of the
    // text's UTF-8 bytes: one-to-one even where the file system ignores case. "u1" gives "ouyq".
    static QString foldedKey(const QString& text);
    // Whether an id stands as a name as it is: a safe component of ASCII without capital letters
    // that does not start with the mark "=".
    static bool isPlainName(const QString& id);
    // The id itself when it is a plain name, else "=" and its folded key; both are one-to-one,
    // since a folded key never holds "=", and no two names differ only in case. A name longer
    // than kMaxComponentBytes is "==" and the hex SHA-256 of the id instead, so long ids stay
    // within every file system's name and path limits. An empty id has no component
    // (ArgumentError).
    static QString component(const QString& id);
    static constexpr qsizetype kMaxComponentBytes = 80;
    // The version of the naming of node documents. A folder written with another one has its
    // node documents removed when opened (they are rebuilt from the node), never misread.
    static constexpr int kLayoutVersion = 3;
    // The node index document and a conversation's message document of a node.
    static QString indexName(const QString& nodeId);
    static QString messagesName(const QString& nodeId, const QString& conversationId);

    ~LocalContent();
    LocalContent(const LocalContent&) = delete;
    LocalContent& operator=(const LocalContent&) = delete;

    const QString& folder() const { return folder_; }
    // The file of a document name inside the folder, without ".json". A name whose parts are not
    // all safe components is an ArgumentError.
    QString file(const QString& name) const;

    // The document, or none when name.json does not exist. Waits for every write queued before
    // it. Text that is not JSON fails with FormatException, JSON that is not an object with
    // TypeError.
    QCoro::Task<std::optional<Json>> read(QString name);
    // Queues a write of the document; the task completes when this write has ended and fails
    // when it failed. The chain goes on after a failed write.
    QCoro::Task<void> write(const QString& name, const Json& document);
    // The node index and message documents, which record the ids they belong to: a stored one
    // whose ids differ (two ids whose names share a digest) is read as none.
    QCoro::Task<std::optional<Json>> readIndex(QString nodeId);
    QCoro::Task<std::optional<Json>> readMessages(QString nodeId, QString conversationId);
    QCoro::Task<void> writeIndex(const QString& nodeId, Json document);
    QCoro::Task<void> writeMessages(const QString& nodeId, const QString& conversationId, Json document);
    // A conversation's change of one batch: its whole list, or the messages from the first one
    // that changed onwards (a stored message of the same id is replaced in its place, others are
    // added at the end).
    struct MessagesChange {
        QString nodeId;
        QString conversationId;
        bool whole = false;
        std::vector<ChatMessage> messages;
    };
    // A document made on the folder's thread, from values its maker copied.
    using MakeDocument = std::function<Json()>;
    // What one flush writes: documents (names and documents as for write(), node documents made
    // with indexDocument()), documents made when written, and conversation changes.
    struct Batch {
        std::vector<std::pair<QString, Json>> documents;
        std::vector<std::pair<QString, MakeDocument>> made;
        std::vector<MessagesChange> messages;
    };
    // Writes a batch on the folder's thread: the conversation changes are appended to their
    // node's journal, then the documents are replaced (a document whose text is the one this
    // folder last wrote is left as it is). Each file written and each folder that received a new
    // name is synced once; nothing else is. The task fails when any part could not be written.
    QCoro::Task<void> writeBatch(Batch batch);
    static std::pair<QString, Json> indexDocument(const QString& nodeId, Json document);
    static std::pair<QString, MakeDocument> indexDocument(const QString& nodeId, MakeDocument make);
    // Queues the removal of every stored message document of the node (its log started afresh).
    QCoro::Task<void> removeMessages(const QString& nodeId);
    // Completes when every write queued so far has ended (successfully or not).
    QCoro::Task<void> settled();
    // Blocks until every queued job has ended and hands their results over before returning:
    // whoever waits on them resumes here instead of from an event loop that may never run again
    // (the program or its client ending). Called on the thread that owns the folder, by a holder.
    void finishWrites();

    // How many writes of a document this folder has queued (for tests and diagnostics); a
    // conversation change counts as a write of its message document.
    int writesQueued(const QString& name) const;
    // Writes queued and bytes handed to the disk in all (for benchmarks and diagnostics).
    int64_t totalWritesQueued() const { return totalWrites_; }
    int64_t totalBytesQueued() const;
    // Runs on the folder's thread before each batch is written (tests hold a batch back with it
    // to play a slow disk). Set before any batch is queued.
    void setBatchGate(std::function<void()> gate);
    // A journal longer than this (or than the documents its last folding wrote) is folded.
    static constexpr qint64 kJournalBytes = 4ll * 1024 * 1024;

private:
    LocalContent(QString folder, FolderSynced synced);

    QCoro::Task<std::optional<Json>> readOwned(QString name, Json owner);

    // Runs job on the folder's thread after every job queued before it; the result (or the
    // job's exception) is delivered on the thread that owns the application.
    template <typename T>
    OneShot<T> run(std::function<T()> job);
    // Waits for the jobs and delivers what they and their results posted to the context.
    void deliverPending();

    QString folder_;
    // Where results are delivered and waiters resume; made before the pool, so it is ended after
    // every job has posted its result.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QThreadPool> pool_;
    QHash<QString, int> writesQueued_;
    // Conversation changes queued, by node and conversation id (their names are made when asked).
    QHash<std::pair<QString, QString>, int> changesQueued_;
    int64_t totalWrites_ = 0;
    // What only the folder's thread touches: the journals and the texts last written.
    struct Writer;
    std::shared_ptr<Writer> writer_;
};

} // namespace vudozor
