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

std::optional<Json> readDocument(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > LocalContent::kMaxDocumentBytes)
        throw FormatException(
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(LocalContent::kMaxDocumentBytes));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    Json value = json::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!value.is_object()) json::object(value);
    return value;
}

} // namespace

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

LocalContent::LocalContent(QString folder)
    : folder_(std::move(folder)), context_(std::make_unique<QObject>()), pool_(std::make_unique<QThreadPool>()) {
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

QCoro::Task<std::shared_ptr<LocalContent>> LocalContent::open(QString supportDir, QString baseUri, QString userId) {
    if (userId.isEmpty()) throw ArgumentError(QStringLiteral("A user id is required"));
    const QString folder = QDir(supportDir).filePath(QStringLiteral("content/%1/%2").arg(key(baseUri), key(userId)));
    std::shared_ptr<LocalContent> content(new LocalContent(QDir::cleanPath(folder)));
    // Jobs are made before co_await: a temporary with captures inside a co_await expression is
    // destroyed twice by some compilers.
    Signal made = content->run<Done>([folder = content->folder_]() {
        if (!QDir().mkpath(folder)) throw StorageError(QStringLiteral("cannot create %1").arg(folder));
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
        atomicWriteFile(layoutPath, current, folder + QStringLiteral("/layout.pending"));
        return Done{};
    });
    co_await made;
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
    totalBytes_ += bytes.size();
    Signal done = run<Done>([base, bytes = std::move(bytes)]() {
        atomicWriteFile(base + QStringLiteral(".json"), bytes, base + QStringLiteral(".pending"));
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
    return readOwned(messagesName(nodeId, conversationId), ownerOf(nodeId, &conversationId));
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

std::pair<QString, Json> LocalContent::messagesDocument(const QString& nodeId, const QString& conversationId,
                                                        Json document) {
    document["owner"] = ownerOf(nodeId, &conversationId);
    return {messagesName(nodeId, conversationId), std::move(document)};
}

QCoro::Task<void> LocalContent::writeAll(std::vector<std::pair<QString, Json>> documents) {
    std::vector<FileReplacement> files;
    files.reserve(documents.size());
    try {
        for (const auto& [name, document] : documents) {
            const QString base = file(name);
            // Encoded now: later changes to the documents do not reach this write.
            QByteArray bytes = QByteArray::fromStdString(json::dump(document));
            writesQueued_[name] += 1;
            totalWrites_ += 1;
            totalBytes_ += bytes.size();
            files.push_back({base + QStringLiteral(".json"), base + QStringLiteral(".pending"), std::move(bytes)});
        }
    } catch (...) {
        return failedTask(std::current_exception());
    }
    Signal done = run<Done>([files = std::move(files)]() {
        atomicWriteFiles(files);
        return Done{};
    });
    return awaitDone(std::move(done));
}

QCoro::Task<void> LocalContent::removeMessages(const QString& nodeId) {
    QString folder;
    try {
        folder = file(QStringLiteral("nodes/%1/messages").arg(component(nodeId)));
    } catch (...) {
        return failedTask(std::current_exception());
    }
    Signal done = run<Done>([folder]() {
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
