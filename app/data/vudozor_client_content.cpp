// The client's operations on the per-user content cache: opening and loading the folder of the
// signed-in user, and the debounced writes of what changed.
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/vudozor_client.h"

namespace vudozor {

namespace {

// A map of texts from a stored document (a missing one is empty).
OrderedMap<QString> textMap(const Json& value, const char* key) {
    // A missing map ends here as empty, but a failing read of any value passes to the caller, so
    // one bad entry rejects the whole document instead of being dropped.
    OrderedMap<QString> out;
    const Json& map = json::at(value, key);
    if (map.is_null()) return out;
    // The object is held in a local so that begin() and end() belong to the same value for the
    // whole loop.
    const Json object = json::object(map);
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insertOrAssign(QString::fromStdString(it.key()), json::requireString(object, it.key()));
    return out;
}

// A map of JSON values from a stored document, each read through read.
template <typename Read>
OrderedMap<Json> jsonMap(const Json& value, const char* key, Read read) {
    OrderedMap<Json> out;
    const Json& map = json::at(value, key);
    if (map.is_null()) return out;
    const Json object = json::object(map);
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insertOrAssign(QString::fromStdString(it.key()), read(it.value()));
    return out;
}

// What openContent reads before it installs anything.
struct LoadedContent {
    std::optional<Json> account;
    // Kept apart from nodes_ until all reads have succeeded, in the order of the account's node
    // list.
    std::vector<std::pair<QString, std::shared_ptr<NodeData>>> nodes;
    OrderedMap<Json> views;
};

// For nodes built during a load that is given up before they reach nodes_.
void disposeAll(const std::vector<std::pair<QString, std::shared_ptr<NodeData>>>& nodes) {
    for (const auto& [id, node] : nodes) node->dispose();
}

} // namespace

// Works in two phases: all documents are read into locals, then installed in one go. An exception
// reaches the caller, while an ended session or a missing support folder just returns.
QCoro::Task<void> VudozorClient::openContent(QString userId) {
    if (folder_.get() && folder_.userId() == userId) co_return;
    if (supportDir_.isEmpty()) co_return;
    QPointer<VudozorClient> self(this);
    // Taken before the first wait, so that the check after the reads can tell whether the session
    // changed meanwhile.
    const std::optional<QString> token = session_->token();
    const QString baseUri = session_->baseUri().toString();
    std::shared_ptr<LocalContent> content = co_await LocalContent::open(supportDir_, baseUri, userId);
    if (!self) co_return;

    // Everything is read and checked before anything is installed, so that a damaged document
    // leaves the client as it was (and the folder closed: nothing is written over the damage).
    LoadedContent loaded;
    try {
        loaded.account = co_await content->read(QStringLiteral("account"));
        if (!self) co_return;
        // Without an account document this stays null, and the views and reads are still loaded
        // below.
        const Json me = loaded.account ? json::at(*loaded.account, "me") : Json();
        for (const auto& entry : json::objects(json::at(me, "nodes"))) {
            const QString nodeId = json::requireString(entry, "nodeId");
            auto node = std::make_shared<NodeData>();
            // Listed before its index is read, so that a failure in that read disposes this node
            // too.
            loaded.nodes.emplace_back(nodeId, node);
            // An entry with an empty id keeps its blank NodeData and no index is looked up for it.
            if (nodeId.isEmpty()) continue;
            const std::optional<Json> index = co_await content->readIndex(nodeId);
            if (!self) co_return;
            if (index) {
                node->snapshot(*index);
                node->restoreActivities(json::at(*index, "activities"));
            }
        }
        const std::optional<Json> views = co_await content->read(QStringLiteral("views"));
        if (!self) co_return;
        if (views) loaded.views = jsonMap(*views, "values", [](const Json& v) { return json::object(v); });
        const std::optional<Json> reads = co_await content->read(QStringLiteral("reads"));
        if (!self) co_return;
        // The key joins origin and user, so user "u1" gets the origin followed by ":u1" and two
        // accounts on one origin stay apart.
        readPositions_->load(baseUri + QLatin1Char(':') + userId, reads);
        for (const auto& [nodeId, node] : loaded.nodes)
            if (node->headSeq() > 0) readPositions_->baseline(nodeId, node->headSeq());
    } catch (...) {
        // Touches only locals, because the client may have been destroyed during the wait that
        // failed.
        disposeAll(loaded.nodes);
        throw;
    }
    // Nothing waits between this check and the install below, so the token cannot change in
    // between on this thread.
    if (!current(self, token)) {
        disposeAll(loaded.nodes);
        co_return;
    }

    // The interface state is read in full first as well.
    std::optional<Json> me;
    // Stays empty when the stored selection is null, and the select() below then receives no node.
    std::optional<QString> selected;
    Json workspace = Json::object();
    OrderedMap<QString> drafts, quotes;
    OrderedMap<Json> routineDrafts, attachments;
    if (loaded.account) {
        const Json& account = *loaded.account;
        try {
            me = json::object(json::at(account, "me"));
            const Json& selection = json::at(account, "selectedNodeId");
            if (!selection.is_null()) selected = json::requireString(account, "selectedNodeId");
            if (!json::at(account, "workspace").is_null()) workspace = json::object(json::at(account, "workspace"));
            drafts = textMap(account, "drafts");
            quotes = textMap(account, "quotes");
            routineDrafts = jsonMap(account, "routineDrafts", [](const Json& v) { return json::object(v); });
            // Each value here is a list of objects, unlike the routine drafts, where each is a
            // single object.
            attachments = jsonMap(account, "attachments", [](const Json& v) { return json::objects(v); });
        } catch (...) {
            disposeAll(loaded.nodes);
            throw;
        }
    }

    // From here the folder belongs to folder_, and the early return at the top applies to this
    // user.
    folder_.install(userId, std::move(content));
    // Nodes go in before the selection is set, so the selected id already has its data.
    for (auto& [nodeId, node] : loaded.nodes) nodes_.insert(nodeId, node);
    // Without a stored account, the session, the selection and the drafts keep what they hold.
    if (loaded.account) {
        session_->setMe(std::move(me));
        nodes_.select(std::move(selected));
        drafts_.restore(DraftStore::State{std::move(workspace), std::move(drafts), std::move(quotes),
                                          std::move(routineDrafts), std::move(attachments)});
    }
    // A stored answer replaces one under the same key, and other keys are left alone.
    for (auto& [key, answer] : loaded.views) reads_->views().insertOrAssign(key, std::move(answer));
    // Runs once the folder and nodes are in place. It waits, so the client is checked again before
    // notify() compares the restored state with what was last told.
    co_await restoreDeliveries();
    if (!self) co_return;
    notify();
}

// An empty result means no exception, which includes the cases where openContent returned early
// without opening a folder.
QCoro::Task<std::optional<QString>> VudozorClient::openContentOrError(QString userId) {
    std::optional<QString> error;
    try {
        co_await openContent(std::move(userId));
    } catch (...) {
        error = vudozor::errorText(std::current_exception());
    }
    co_return error;
}

QCoro::Task<void> VudozorClient::restoreContent() {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    if (!token) co_return;
    try {
        SecretStore& secrets = secrets_;
        const std::optional<QString> stored = co_await secrets.read(kOwnerKeyPrefix + session_->baseUri().toString());
        // The token is compared again because a sign-out or another sign-in may have happened
        // during the read.
        if (!current(self, token) || !stored) co_return;
        const Json record = json::parse(stored->toStdString());
        const Json& session = json::at(record, "session");
        const Json& userId = json::at(record, "userId");
        // The record must carry the present token: one stored with "t1" is ignored while the
        // session holds "t2", so one user's content is not opened for another.
        if (!session.is_string() || qs(session) != *token || !userId.is_string()) co_return;
        co_await openContent(qs(userId));
    } catch (...) {
        // The start goes on: bootstrap tries the folder again once the account is confirmed.
        if (current(self, token)) errors_.set(vudozor::errorText(std::current_exception()));
    }
}

void VudozorClient::saveContent(std::optional<QString> nodeId, std::optional<QString> conversationId) {
    // Once the client is disposed, marks are dropped and no new flush is scheduled.
    if (disposed_) return;
    contentStore_->save(std::move(nodeId), std::move(conversationId));
}

QCoro::Task<void> VudozorClient::flushContent() {
    // Hands back the store's own task, so a write failure reaches whoever awaits it.
    return contentStore_->flush();
}

} // namespace vudozor
