#include "app/data/local_content.h"

#include "app/data/atomic_file.h"
#include "app/data/errors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <unordered_map>
#include <variant>

namespace vudozor {

namespace {

// Names that Windows maps to devices whatever the extension ("CON", "nul.json", "COM1.x").
bool isDeviceName(const QString& id) {
    const QString stem = id.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QString fixed[] = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                    QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    for (const auto& name : fixed)
        if (stem == name) return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        // Windows also treats the superscript digits as port numbers.
        return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
               digit == QChar(0x00B2) || digit == QChar(0x00B3);
    }
    return false;
}

template <typename T>
void deliver(OneShot<T> result, std::variant<T, std::exception_ptr> outcome) {
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        result.fail(*error);
    } else {
        result.complete(std::move(std::get<T>(outcome)));
    }
}

QCoro::Task<void> awaitDone(Signal done) {
    co_await done;
}

// The ids a node document belongs to, stored in it as "owner".
Json ownerOf(const QString& nodeId, const QString* conversationId) {
    Json owner = Json::object();
    owner["nodeId"] = nodeId.toStdString();
    if (conversationId) owner["conversationId"] = conversationId->toStdString();
    return owner;
}

QCoro::Task<void> failedTask(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

// A stored file's bytes, none when it does not exist; one larger than a document may be is refused.
std::optional<QByteArray> readStoredFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > LocalContent::kMaxDocumentBytes)
        throw FormatException(
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(LocalContent::kMaxDocumentBytes));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

std::optional<Json> readDocument(const QString& path) {
    const std::optional<QByteArray> stored = readStoredFile(path);
    if (!stored) return std::nullopt;
    const QByteArray& bytes = *stored;
    Json value = json::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!value.is_object()) json::object(value);
    return value;
}

// <supportDir>/content/<key(baseUri)>/<key(userId)>.
QString userFolder(const QString& supportDir, const QString& baseUri, const QString& userId) {
    return QDir::cleanPath(
        QDir(supportDir)
            .filePath(QStringLiteral("content/%1/%2").arg(LocalContent::key(baseUri), LocalContent::key(userId))));
}

QString journalPath(const QString& nodeFolder) {
    return nodeFolder + QStringLiteral("/journal.log");
}

QString messagesPath(const QString& nodeFolder, const QString& conversationId) {
    return nodeFolder + QStringLiteral("/messages/") + LocalContent::component(conversationId) +
           QStringLiteral(".json");
}

// The line prefix of a conversation's journal lines, so that lines of others are skipped unread.
QByteArray linePrefix(const QString& conversationId) {
    Json key = conversationId.toStdString();
    return QByteArrayLiteral("{\"conversationId\":") + QByteArray::fromStdString(json::dump(key)) + ',';
}

// A node's journal as stored: its name and its whole lines (each ended by a line break), up to
// the first one cut short; none when there is no journal, or it belongs to another node. The lines
// are views into the journal's bytes, which it holds.
struct StoredJournal {
    QString name;
    QByteArray bytes;
    std::vector<QByteArrayView> lines;
};

// With a prefix, only the lines that start with it are kept.
std::optional<StoredJournal> readJournal(const QString& path, const QString& nodeId, const QByteArray& prefix = {}) {
    std::optional<QByteArray> stored = readStoredFile(path);
    if (!stored) return std::nullopt;
    StoredJournal journal;
    journal.bytes = std::move(*stored);
    const QByteArray& bytes = journal.bytes;
    const qsizetype headerEnd = bytes.indexOf('\n');
    if (headerEnd < 0) return std::nullopt;
    Json header;
    try {
        header = json::parse(std::string_view(bytes.constData(), size_t(headerEnd)));
    } catch (...) {
        return std::nullopt;
    }
    if (!header.is_object() || !json::at(header, "journal").is_string() ||
        json::at(header, "nodeId") != Json(nodeId.toStdString()))
        return std::nullopt;
    journal.name = QString::fromStdString(header["journal"].get<std::string>());
    qsizetype start = headerEnd + 1;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        // A line without its break was cut short by a crash.
        if (end < 0) break;
        const QByteArrayView line(bytes.constData() + start, end - start);
        start = end + 1;
        if (prefix.isEmpty() || line.startsWith(prefix)) journal.lines.push_back(line);
    }
    return journal;
}

// Applies journal lines to a list of stored messages: a whole list replaces it, other messages
// replace the stored one of their id in its place or are added at the end. Returns false at a
// line that is not a change (cut short or damaged): it and what follows are not applied.
bool applyLines(Json& messages, const std::vector<QByteArrayView>& lines) {
    if (!messages.is_array()) messages = Json::array();
    std::unordered_map<std::string, size_t> index;
    bool indexed = false;
    for (const QByteArrayView bytes : lines) {
        Json line;
        try {
            line = json::parse(std::string_view(bytes.data(), size_t(bytes.size())));
        } catch (...) {
            return false;
        }
        if (!line.is_object() || !json::at(line, "messages").is_array()) return false;
        Json& changed = line["messages"];
        if (json::isTrue(json::at(line, "whole"))) {
            messages = std::move(changed);
            indexed = false;
            continue;
        }
        if (!indexed) {
            index.clear();
            for (size_t i = 0; i < messages.size(); ++i) {
                const Json& id = json::at(messages[i], "messageId");
                if (id.is_string()) index.emplace(id.get<std::string>(), i);
            }
            indexed = true;
        }
        for (Json& message : changed) {
            const Json& id = json::at(message, "messageId");
            if (id.is_string()) {
                const auto [it, added] = index.emplace(id.get<std::string>(), messages.size());
                if (!added) {
                    messages[it->second] = std::move(message);
                    continue;
                }
            }
            messages.push_back(std::move(message));
        }
    }
    return true;
}

} // namespace

// What only the folder's thread touches, and the counters it keeps for the owner's thread.
struct LocalContent::Writer {
    struct Journal {
        QString name;
        qint64 size = 0;
        qint64 limit = kJournalBytes;
    };
    // Journals this folder has started, by node folder: only those are appended to. A journal met
    // for the first time, or one whose append failed, is folded and started afresh before use.
    QHash<QString, Journal> journals;
    // A hash of the text last written per document path.
    QHash<QString, size_t> written;
    std::function<void()> gate;
    FolderSynced synced;
    std::atomic<int64_t> bytes{0};

    // Folds the node's journal into its message documents and starts an empty one.
    Journal& restart(const QString& nodeFolder, const QString& nodeId);
    void append(const QString& nodeFolder, const QString& nodeId, const QByteArray& lines);
    void writeDocuments(std::vector<FileReplacement> files);
};

LocalContent::Writer::Journal& LocalContent::Writer::restart(const QString& nodeFolder, const QString& nodeId) {
    journals.remove(nodeFolder);
    const QString path = journalPath(nodeFolder);
    qint64 folded = 0;
    if (std::optional<StoredJournal> stored = readJournal(path, nodeId)) {
        // The lines of each conversation, in order; the documents are then written in batches so
        // that memory holds a few of them at a time.
        std::vector<QString> order;
        QHash<QString, std::vector<QByteArrayView>> byConversation;
        for (const QByteArrayView line : stored->lines) {
            // {"conversationId":<text>,"whole":…: a quote inside the text is escaped, so the
            // first ,"whole" ends it.
            const qsizetype colon = line.indexOf(':');
            const qsizetype comma = line.indexOf(",\"whole\"");
            if (colon < 0 || comma < colon) break;
            Json id;
            try {
                id = json::parse(std::string_view(line.data() + colon + 1, size_t(comma - colon - 1)));
            } catch (...) {
                break;
            }
            if (!id.is_string() || id.get<std::string>().empty()) break;
            const QString conversationId = QString::fromStdString(id.get<std::string>());
            auto it = byConversation.find(conversationId);
            if (it == byConversation.end()) {
                order.push_back(conversationId);
                it = byConversation.insert(conversationId, {});
            }
            it->push_back(line);
        }
        std::vector<FileReplacement> files;
        qint64 pending = 0;
        for (const QString& conversationId : order) {
            const QString target = messagesPath(nodeFolder, conversationId);
            std::optional<Json> document;
            try {
                document = readDocument(target);
            } catch (const std::exception&) {
                // A damaged document is rebuilt from what the journal holds.
            }
            if (!document) document = Json::object();
            if (json::at(*document, "journal") == Json(stored->name.toStdString())) continue;
            Json messages = json::at(*document, "messages");
            applyLines(messages, byConversation.value(conversationId));
            (*document)["messages"] = std::move(messages);
            (*document)["owner"] = ownerOf(nodeId, &conversationId);
            (*document)["journal"] = stored->name.toStdString();
            QByteArray bytes = QByteArray::fromStdString(json::dump(*document));
            document.reset();
            pending += bytes.size();
            folded += bytes.size();
            files.push_back({target, target.chopped(5) + QStringLiteral(".pending"), std::move(bytes)});
            if (pending > kJournalBytes) {
                writeDocuments(std::exchange(files, {}));
                pending = 0;
            }
        }
        writeDocuments(std::move(files));
    }
    Journal journal;
    journal.name = json::uid();
    Json header = Json::object();
    header["journal"] = journal.name.toStdString();
    header["nodeId"] = nodeId.toStdString();
    const QByteArray text = QByteArray::fromStdString(json::dump(header)) + '\n';
    atomicWriteFile(path, text, nodeFolder + QStringLiteral("/journal.pending"), synced);
    bytes += text.size();
    journal.size = text.size();
    // Folding costs what the documents hold, so a journal may grow as large as they are before it
    // is folded again (the cost per byte written stays flat), up to a bound on what a fold reads.
    journal.limit = std::clamp(folded, kJournalBytes, 4 * kJournalBytes);
    return journals[nodeFolder] = journal;
}

void LocalContent::Writer::append(const QString& nodeFolder, const QString& nodeId, const QByteArray& lines) {
    auto it = journals.find(nodeFolder);
    Journal& journal = it != journals.end() ? *it : restart(nodeFolder, nodeId);
    try {
        appendToFile(journalPath(nodeFolder), lines, synced);
    } catch (...) {
        // What was appended is unknown: the journal is folded before it is used again.
        journals.remove(nodeFolder);
        throw;
    }
    bytes += lines.size();
    journal.size += lines.size();
    if (journal.size <= journal.limit) return;
    try {
        restart(nodeFolder, nodeId);
    } catch (...) {
        // The lines are on the disk; the journal is folded again before its next use.
    }
}

void LocalContent::Writer::writeDocuments(std::vector<FileReplacement> files) {
    if (files.empty()) return;
    qint64 total = 0;
    for (const auto& file : files) total += file.data.size();
    for (const auto& file : files) written.remove(file.path);
    atomicWriteFiles(files, synced);
    bytes += total;
    for (const auto& file : files) written.insert(file.path, qHash(file.data));
}

template <typename T>
OneShot<T> LocalContent::run(std::function<T()> job) {
    // Waiters resume through the folder's own context: a result that lands after the folder is
    // gone resumes nothing.
    OneShot<T> result(context_.get());
    QObject* context = context_.get();
    pool_->start([job = std::move(job), result, context]() {
        std::variant<T, std::exception_ptr> outcome = std::exception_ptr();
        try {
            outcome.template emplace<0>(job());
        } catch (...) {
            outcome.template emplace<1>(std::current_exception());
        }
        // OneShot is not thread-safe: it is completed on the thread of the folder's context, which
        // outlives every job (the destructor waits for them).
        QMetaObject::invokeMethod(
            context, [result, outcome = std::move(outcome)]() mutable { deliver(result, std::move(outcome)); },
            Qt::QueuedConnection);
    });
    return result;
}

LocalContent::LocalContent(QString folder, FolderSynced synced)
    : folder_(std::move(folder)),
      context_(std::make_unique<QObject>()),
      pool_(std::make_unique<QThreadPool>()),
      writer_(std::make_shared<Writer>()) {
    writer_->synced = std::move(synced);
    // One thread: jobs of equal priority run in the order queued, which is what makes the pool
    // the folder's write chain.
    pool_->setMaxThreadCount(1);
    pool_->setExpiryTimeout(30'000);
}

LocalContent::~LocalContent() {
    // Writes already queued still reach the disk, and their waiters learn how they ended: a
    // result left in the context's queue would be dropped with it, and the coroutines waiting
    // for it would stay suspended for ever.
    deliverPending();
}

void LocalContent::finishWrites() {
    deliverPending();
}

void LocalContent::deliverPending() {
    // A job posts its result to the context; delivering the result posts the resumption of its
    // waiters there again, and a resumed waiter may queue one more job of a holder. Each round
    // hands over what the one before it posted; the rounds are few because nothing here loops.
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        pool_->waitForDone();
        QCoreApplication::sendPostedEvents(context_.get(), QEvent::MetaCall);
    }
}

QCoro::Task<std::shared_ptr<LocalContent>> LocalContent::open(QString supportDir, QString baseUri, QString userId,
                                                              FolderSynced synced) {
    if (userId.isEmpty()) throw ArgumentError(QStringLiteral("A user id is required"));
    std::shared_ptr<LocalContent> content(new LocalContent(userFolder(supportDir, baseUri, userId), std::move(synced)));
    // Jobs are made before co_await: a temporary with captures inside a co_await expression is
    // destroyed twice by some compilers.
    Signal made = content->run<Done>([folder = content->folder_, writer = content->writer_]() {
        makeFolders(folder, writer->synced);
        const QString layoutPath = folder + QStringLiteral("/layout.json");
        Json layout = Json::object();
        layout["version"] = kLayoutVersion;
        const QByteArray current = QByteArray::fromStdString(json::dump(layout));
        QFile stored(layoutPath);
        if (stored.open(QIODevice::ReadOnly) && stored.read(256) == current) return Done{};
        stored.close();
        // Node documents of another naming may stand under another id's name: they are a cache
        // of the node, so they go, once, and the node fills them again.
        const QString nodes = folder + QStringLiteral("/nodes");
        if (QFileInfo::exists(nodes) && !QDir(nodes).removeRecursively())
            throw StorageError(QStringLiteral("cannot remove %1").arg(nodes));
        atomicWriteFile(layoutPath, current, folder + QStringLiteral("/layout.pending"), writer->synced);
        return Done{};
    });
    co_await made;
    co_return content;
}

QCoro::Task<std::shared_ptr<LocalContent>> LocalContent::openToRead(QString supportDir, QString baseUri,
                                                                    QString userId) {
    if (userId.isEmpty()) throw ArgumentError(QStringLiteral("A user id is required"));
    std::shared_ptr<LocalContent> content(new LocalContent(userFolder(supportDir, baseUri, userId), {}));
    Signal checked = content->run<Done>([layoutPath = content->folder_ + QStringLiteral("/layout.json")]() {
        QFile stored(layoutPath);
        if (!stored.open(QIODevice::ReadOnly))
            throw StorageError(QStringLiteral("cannot read %1: %2").arg(layoutPath, stored.errorString()));
        // A layout record is a few bytes; more is not one this program wrote.
        const QByteArray bytes = stored.read(256);
        Json layout;
        try {
            layout = json::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const std::exception&) {
            // Not JSON: a record of no layout, refused below.
        }
        const Json version = layout.is_object() ? json::at(layout, "version") : Json();
        if (version != Json(kLayoutVersion))
            throw FormatException(QStringLiteral("%1 records layout %2; only layout %3 is known")
                                      .arg(layoutPath, version.is_null() ? QStringLiteral("none")
                                                                         : QString::fromStdString(json::dump(version)))
                                      .arg(kLayoutVersion));
        return Done{};
    });
    co_await checked;
    co_return content;
}

QString LocalContent::key(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool LocalContent::isSafeComponent(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        switch (c) {
        case u'/':
        case u'\\':
        case u':':
        case u'<':
        case u'>':
        case u'"':
        case u'|':
        case u'?':
        case u'*': return false;
        default: break;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= id.size() || !id.at(i + 1).isLowSurrogate()) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    const QChar last = id.back();
    if (last == QLatin1Char('.') || last == QLatin1Char(' ')) return false;
    return !isDeviceName(id);
}

QString LocalContent::foldedKey(const QString& text) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.append(QLatin1Char(kAlphabet[(buffer >> bits) & 0x1F]));
        }
    }
    if (bits > 0) out.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1F]));
    return out;
}

bool LocalContent::isPlainName(const QString& id) {
    if (!isSafeComponent(id) || id.startsWith(QLatin1Char('='))) return false;
    // Only text that every case-blind or normalising file system leaves as it is: ASCII without
    // capitals. "Node" and "node" would otherwise be one file on Windows and macOS.
    for (const QChar c : id)
        if (c.unicode() > 0x7E || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) return false;
    return true;
}

QString LocalContent::component(const QString& id) {
    if (id.isEmpty()) throw ArgumentError(QStringLiteral("An empty id cannot name a document"));
    QString name = isPlainName(id) ? id : QLatin1Char('=') + foldedKey(id);
    if (name.toUtf8().size() > kMaxComponentBytes) {
        // Hex, not Base64: names differing only in case are one file on some systems.
        name = QStringLiteral("==") +
               QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
    return name;
}

QString LocalContent::indexName(const QString& nodeId) {
    return QStringLiteral("nodes/%1/index").arg(component(nodeId));
}

QString LocalContent::messagesName(const QString& nodeId, const QString& conversationId) {
    return QStringLiteral("nodes/%1/messages/%2").arg(component(nodeId), component(conversationId));
}

QString LocalContent::file(const QString& name) const {
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const auto& part : parts)
        if (!isSafeComponent(part)) throw ArgumentError(QStringLiteral("Unsafe document name: %1").arg(name));
    return folder_ + QLatin1Char('/') + name;
}

QCoro::Task<std::optional<Json>> LocalContent::read(QString name) {
    const QString path = file(name) + QStringLiteral(".json");
    OneShot<std::optional<Json>> document = run<std::optional<Json>>([path]() { return readDocument(path); });
    co_return co_await document;
}

QCoro::Task<void> LocalContent::write(const QString& name, const Json& document) {
    QString base;
    try {
        base = file(name);
    } catch (...) {
        return failedTask(std::current_exception());
    }
    // Encoded now: later changes to the document do not reach this write.
    QByteArray bytes = QByteArray::fromStdString(json::dump(document));
    writesQueued_[name] += 1;
    totalWrites_ += 1;
    Signal done = run<Done>([base, bytes = std::move(bytes), writer = writer_]() {
        const QString path = base + QStringLiteral(".json");
        writer->written.remove(path);
        atomicWriteFile(path, bytes, base + QStringLiteral(".pending"), writer->synced);
        writer->bytes += bytes.size();
        return Done{};
    });
    return awaitDone(std::move(done));
}

QCoro::Task<std::optional<Json>> LocalContent::readOwned(QString name, Json owner) {
    std::optional<Json> document = co_await read(std::move(name));
    if (document && json::at(*document, "owner") != owner) document.reset();
    co_return document;
}

QCoro::Task<std::optional<Json>> LocalContent::readIndex(QString nodeId) {
    return readOwned(indexName(nodeId), ownerOf(nodeId, nullptr));
}

QCoro::Task<std::optional<Json>> LocalContent::readMessages(QString nodeId, QString conversationId) {
    const QString nodeFolder = file(QStringLiteral("nodes/%1").arg(component(nodeId)));
    OneShot<std::optional<Json>> read = run<std::optional<Json>>([nodeFolder, nodeId, conversationId]() {
        const Json owner = ownerOf(nodeId, &conversationId);
        std::optional<Json> document = readDocument(messagesPath(nodeFolder, conversationId));
        if (document && json::at(*document, "owner") != owner) document.reset();
        const std::optional<StoredJournal> journal =
            readJournal(journalPath(nodeFolder), nodeId, linePrefix(conversationId));
        if (journal && !journal->lines.empty() &&
            (!document || json::at(*document, "journal") != Json(journal->name.toStdString()))) {
            if (!document) document = Json{{"messages", Json::array()}, {"owner", owner}};
            Json messages = json::at(*document, "messages");
            applyLines(messages, journal->lines);
            (*document)["messages"] = std::move(messages);
        }
        if (document) document->erase("journal");
        return document;
    });
    co_return co_await read;
}

QCoro::Task<void> LocalContent::writeIndex(const QString& nodeId, Json document) {
    document["owner"] = ownerOf(nodeId, nullptr);
    return write(indexName(nodeId), document);
}

QCoro::Task<void> LocalContent::writeMessages(const QString& nodeId, const QString& conversationId, Json document) {
    document["owner"] = ownerOf(nodeId, &conversationId);
    return write(messagesName(nodeId, conversationId), document);
}

std::pair<QString, Json> LocalContent::indexDocument(const QString& nodeId, Json document) {
    document["owner"] = ownerOf(nodeId, nullptr);
    return {indexName(nodeId), std::move(document)};
}

std::pair<QString, LocalContent::MakeDocument> LocalContent::indexDocument(const QString& nodeId, MakeDocument make) {
    return {indexName(nodeId), [make = std::move(make), owner = ownerOf(nodeId, nullptr)]() {
                Json document = make();
                document["owner"] = owner;
                return document;
            }};
}

QCoro::Task<void> LocalContent::writeBatch(Batch batch) {
    struct Document {
        QString path;
        QString pending;
        Json value;
        MakeDocument make;
    };
    std::vector<Document> documents;
    documents.reserve(batch.documents.size());
    // The node folders of the changes, in order of their first change.
    std::vector<std::pair<QString, QString>> nodes;
    try {
        for (auto& [name, value] : batch.documents) {
            const QString base = file(name);
            documents.push_back(
                {base + QStringLiteral(".json"), base + QStringLiteral(".pending"), std::move(value), {}});
            writesQueued_[name] += 1;
            totalWrites_ += 1;
        }
        for (auto& [name, make] : batch.made) {
            const QString base = file(name);
            documents.push_back(
                {base + QStringLiteral(".json"), base + QStringLiteral(".pending"), Json(), std::move(make)});
            writesQueued_[name] += 1;
            totalWrites_ += 1;
        }
        for (const auto& change : batch.messages) {
            if (std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.second == change.nodeId; }) ==
                nodes.end())
                nodes.emplace_back(file(QStringLiteral("nodes/%1").arg(component(change.nodeId))), change.nodeId);
            // A conversation id names nothing on the disk here: its journal lines record it as text.
            changesQueued_[{change.nodeId, change.conversationId}] += 1;
            totalWrites_ += 1;
        }
    } catch (...) {
        return failedTask(std::current_exception());
    }
    auto job = [documents = std::move(documents), changes = std::move(batch.messages), nodes = std::move(nodes),
                writer = writer_, root = folder_]() mutable {
        if (writer->gate) writer->gate();
        // The conversations first: a node index never names messages that its journal lacks.
        for (const auto& [folder, nodeId] : nodes) {
            QByteArray lines;
            for (auto& change : changes) {
                if (change.nodeId != nodeId) continue;
                Json line = Json::object();
                line["conversationId"] = change.conversationId.toStdString();
                line["whole"] = change.whole;
                Json messages = Json::array();
                for (const auto& message : change.messages) messages.push_back(message.toJson());
                line["messages"] = std::move(messages);
                lines += QByteArray::fromStdString(json::dump(line));
                lines += '\n';
                change.messages = {};
            }
            writer->append(folder, nodeId, lines);
        }
        // Each document is encoded and its tree let go before the next one; one that reads as
        // it was last written stays as it is.
        std::vector<FileReplacement> files;
        for (auto& document : documents) {
            QByteArray bytes = QByteArray::fromStdString(json::dump(document.make ? document.make() : document.value));
            document.value = Json();
            document.make = {};
            const auto known = writer->written.constFind(document.path);
            if (known != writer->written.constEnd() && *known == qHash(bytes) && QFile::exists(document.path)) continue;
            files.push_back({document.path, document.pending, std::move(bytes)});
        }
        writer->writeDocuments(std::move(files));
        return Done{};
    };
    Signal done = run<Done>(std::move(job));
    return awaitDone(std::move(done));
}

int LocalContent::writesQueued(const QString& name) const {
    int count = writesQueued_.value(name, 0);
    for (auto it = changesQueued_.constBegin(); it != changesQueued_.constEnd(); ++it)
        if (messagesName(it.key().first, it.key().second) == name) count += it.value();
    return count;
}

int64_t LocalContent::totalBytesQueued() const {
    return writer_->bytes.load();
}

void LocalContent::setBatchGate(std::function<void()> gate) {
    writer_->gate = std::move(gate);
}

QCoro::Task<void> LocalContent::removeMessages(const QString& nodeId) {
    QString folder;
    try {
        folder = file(QStringLiteral("nodes/%1/messages").arg(component(nodeId)));
    } catch (...) {
        return failedTask(std::current_exception());
    }
    Signal done = run<Done>([folder, writer = writer_]() {
        // The node's folder, spelled as the journals are known by.
        const QString nodeFolder = folder.left(folder.lastIndexOf(QLatin1Char('/')));
        // The journal goes first: its lines must not land in documents of the log started afresh.
        writer->journals.remove(nodeFolder);
        const QString journal = journalPath(nodeFolder);
        if (QFile::exists(journal) && !QFile::remove(journal))
            throw StorageError(QStringLiteral("cannot remove %1").arg(journal));
        QDir dir(folder);
        if (dir.exists() && !dir.removeRecursively())
            throw StorageError(QStringLiteral("cannot remove %1").arg(folder));
        return Done{};
    });
    return awaitDone(std::move(done));
}

QCoro::Task<void> LocalContent::settled() {
    Signal done = run<Done>([]() { return Done{}; });
    co_await done;
}

} // namespace vudozor
