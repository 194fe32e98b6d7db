/*
 * Collects what the client stored for the user folders below a root into one JSON array. The
 * folders are found by decoding their names back into a base address and a user id, then each is
 * opened for reading. The account document is read in both modes, because it is also where the
 * node ids come from that the message lookup needs.
 */
#include "tools/content_reader/content_reading.h"

#include "app/data/local_content.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace vudozor {

namespace {

// Turns a folder name back into the text it encodes, or gives nothing if it isn't valid. The abort
// flag matters: by default Qt skips characters outside the alphabet, and unrelated folder names
// would decode to something.
std::optional<QString> unkey(const QString& key) {
    const auto decoded =
        QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return QString::fromUtf8(*decoded);
}

// One folder found on disk, described by the three values that openToRead() takes.
struct UserFolder {
    QString supportDir;
    QString baseUri;
    QString userId;
};

std::vector<UserFolder> userFolders(const QString& root) {
    std::vector<UserFolder> out;
    QDirIterator it(root, {QStringLiteral("content")}, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QDir content(it.next());
        for (const QString& base : content.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& user : QDir(content.filePath(base)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const auto baseUri = unkey(base);
                const auto userId = unkey(user);
                // Only a folder the client made: its names are the keys of what they decode to,
                // and it holds the client's layout record.
                if (!baseUri || !userId || userId->isEmpty() || LocalContent::key(*baseUri) != base ||
                    LocalContent::key(*userId) != user ||
                    !QFileInfo::exists(
                        content.filePath(base + QLatin1Char('/') + user + QStringLiteral("/layout.json"))))
                    continue;
                // The support folder is the parent of "content": for /p/data/content/BASE/USER it
                // is /p/data.
                QDir support = content;
                support.cdUp();
                out.push_back({support.path(), *baseUri, *userId});
            }
        }
    }
    return out;
}

} // namespace

// The strings are taken by value, so they live in the coroutine's frame and stay valid while it is
// suspended on a read.
QCoro::Task<Json> readStoredContent(QString root, QString what, QString conversationId) {
    Json out = Json::array();
    for (const UserFolder& user : userFolders(root)) {
        std::shared_ptr<LocalContent> folder =
            co_await LocalContent::openToRead(user.supportDir, user.baseUri, user.userId);
        const std::optional<Json> account = co_await folder->read(QStringLiteral("account"));
        Json head = Json::object();
        head["baseUri"] = user.baseUri.toStdString();
        head["userId"] = user.userId.toStdString();
        // Any other value of what is treated as a request for messages.
        if (what == QLatin1String("account")) {
            Json entry = head;
            // A user folder without an account document still gets an entry, with null in its
            // place.
            entry["account"] = account ? *account : Json();
            out.push_back(std::move(entry));
            continue;
        }
        // Without the account there are no node ids to look under, so the user adds nothing to the
        // output.
        if (!account) continue;
        for (const Json& node : json::objects(json::at(json::at(*account, "me"), "nodes"))) {
            const Json& nodeId = json::at(node, "nodeId");
            if (!nodeId.is_string()) continue;
            const std::optional<Json> messages =
                co_await folder->readMessages(QString::fromStdString(nodeId.get<std::string>()), conversationId);
            // A computer that holds nothing for this conversation is left out instead of being
            // listed with an empty array.
            if (!messages) continue;
            Json entry = head;
            entry["nodeId"] = nodeId;
            entry["messages"] = json::at(*messages, "messages");
            out.push_back(std::move(entry));
        }
    }
    co_return out;
}

} // namespace vudozor
