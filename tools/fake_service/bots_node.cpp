/*
 * Registers answers for bot, group and secret calls on a simulated node and keeps the requests and
 * credentials behind them in maps. A secret request is stored first, then posted as a message
 * without its fields, and each later state change rewrites that message under the same id. A
 * submission either names a kept credential or brings an envelope, which is opened with the node's
 * keys; it is then recorded and, by default, marked delivered. Bad input leaves a handler through
 * a thrown refusal, so the checks stand before the changes they guard.
 */
#include "tools/fake_service/bots_node.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/simulated_node.h"

#include <QDateTime>

namespace vudozor::fake {

namespace {

// A missing value and one of another type both come back as an empty string, so callers test
// isEmpty() or let a lookup fail instead of checking types themselves.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

// Because this never returns, functions such as credential() and archiveGroup() may end with it
// and need no value to return after a failed search.
[[noreturn]] void refuse(const QString& message, const char* code) {
    throw SimulatedNode::Refusal{message, QString::fromLatin1(code)};
}

std::string s(const QString& value) {
    return value.toStdString();
}

// What a message of kind "secret" carries: the request without its fields.
Json messageContent(const Json& request) {
    // Absent values are skipped rather than written as null: a fresh request gives a content
    // without "result", which appears once setSecretState() has stored one. A new request property
    // reaches the message only when its key is added to this list.
    Json content = Json::object();
    for (const char* key : {"botId", "requestId", "conversationId", "state", "service", "result"})
        if (!field(request, key).is_null()) content[key] = field(request, key);
    return content;
}

} // namespace

// The handlers capture this, so the object has to live as long as the node can call them; making
// it a child of the node ties the two lifetimes together.
BotsNode::BotsNode(DeliveryNode& node) : QObject(&node), delivery_(node) {
    SimulatedNode& simulated = delivery_.simulated();
    simulated.respond(QStringLiteral("bots.create"), [this](const Json& p) { return createBot(p); });
    simulated.respond(QStringLiteral("bots.archive"), [this](const Json& p) {
        const QString botId = text(p, "botId");
        bool known = false;
        // The search comes first so that an unknown id is answered with "not_found" and
        // archiveBot() is reached with a listed id.
        for (const auto& bot : delivery_.simulated().bots()) known = known || field(bot, "botId") == s(botId);
        if (!known) refuse(QStringLiteral("Unknown bot"), "not_found");
        delivery_.simulated().archiveBot(botId);
        return Json::object();
    });
    simulated.respond(QStringLiteral("groups.create"), [this](const Json& p) { return createGroup(p); });
    simulated.respond(QStringLiteral("groups.archive"), [this](const Json& p) { return archiveGroup(p); });
    simulated.respond(QStringLiteral("secrets.get"), [this](const Json& p) { return getSecret(p); });
    simulated.respond(QStringLiteral("secrets.submit"), [this](const Json& p) { return submitSecret(p); });
    // Disabled credentials are listed too, with "enabled" false. A bot that has none gets an empty
    // array, because credentials() creates one.
    simulated.respond(QStringLiteral("secrets.list"), [this](const Json& p) {
        Json out = Json::object();
        out["credentials"] = credentials(text(p, "botId"));
        return out;
    });
    // The entry is changed in place and stays in the list; from then on getSecret() leaves it out
    // of "saved" and submitSecret() refuses it with "conflict".
    simulated.respond(QStringLiteral("secrets.disable"), [this](const Json& p) {
        credential(text(p, "botId"), text(p, "credentialId"))["enabled"] = false;
        return Json::object();
    });
    simulated.respond(QStringLiteral("secrets.replace"), [this](const Json& p) { return replaceSecret(p); });
}

// Checks the input, stores the bot and then its direct conversation, and answers with both. All
// refusals come before the first change, so a refused call leaves no half-made bot and uses up no
// number.
Json BotsNode::createBot(const Json& params) {
    const QString name = text(params, "displayName").trimmed();
    if (name.isEmpty()) refuse(QStringLiteral("A name is required"), "invalid_params");
    if (text(params, "model").isEmpty()) refuse(QStringLiteral("A model is required"), "invalid_params");
    const Json& archive = field(params, "archiveFileId");
    // The archive is optional: null skips the check, while any other value has to equal the id of
    // a file the delivery node holds.
    if (!archive.is_null()) {
        bool known = false;
        for (const auto& file : delivery_.files()) known = known || file["fileId"] == archive;
        if (!known) refuse(QStringLiteral("Unknown archive"), "not_found");
    }
    // The counter is raised before use, so the first bot is "bot-new-1" and its conversation
    // "conv-bot-new-1".
    const QString botId = QStringLiteral("bot-new-%1").arg(++botCount_);
    QString handle = text(params, "handle");
    // A handle is derived when none is sent: " Nova Two " is trimmed above and becomes "nova-two".
    // Each space turns into its own hyphen, so two in a row give two.
    if (handle.isEmpty()) handle = name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    Json bot = Json::object();
    bot["botId"] = s(botId);
    bot["displayName"] = field(params, "displayName");
    bot["handle"] = s(handle);
    bot["role"] = field(params, "role").is_string() ? field(params, "role") : Json("");
    if (field(params, "sourceId").is_string()) bot["sourceId"] = field(params, "sourceId");
    bot["model"] = field(params, "model");
    bot["modelSettings"] = field(params, "modelSettings").is_object() ? field(params, "modelSettings") : Json::object();
    bot["avatar"] = field(params, "avatar");
    bot["archived"] = false;
    if (field(params, "approvalMode").is_string()) delivery_.setPermission(botId, text(params, "approvalMode"));
    // Passed as a copy, since the same object is still needed for the answer and is moved there at
    // the end. The bot is stored before the conversation that refers to it.
    delivery_.simulated().upsertBot(bot);
    Json conversation = Json::object();
    conversation["conversationId"] = s(QStringLiteral("conv-") + botId);
    conversation["kind"] = "dm";
    conversation["botId"] = s(botId);
    delivery_.simulated().upsertConversation(conversation);
    Json out = Json::object();
    out["bot"] = std::move(bot);
    out["conversation"] = std::move(conversation);
    return out;
}

Json BotsNode::createGroup(const Json& params) {
    const Json& ids = field(params, "botIds");
    // The array test has to come first, as the size says nothing useful about another type. One id
    // or seven are refused; two and six are the accepted limits.
    if (!ids.is_array() || ids.size() < 2 || ids.size() > 6)
        refuse(QStringLiteral("A group has 2 to 6 members"), "invalid_params");
    const QString groupId = QStringLiteral("group-new-%1").arg(++groupCount_);
    Json group = Json::object();
    group["groupId"] = s(groupId);
    group["name"] = field(params, "name");
    group["botIds"] = ids;
    group["leadBotId"] = field(params, "leadBotId");
    delivery_.simulated().upsertGroup(group);
    Json conversation = Json::object();
    conversation["conversationId"] = s(QStringLiteral("conv-") + groupId);
    conversation["kind"] = "group";
    conversation["groupId"] = s(groupId);
    delivery_.simulated().upsertConversation(conversation);
    Json out = Json::object();
    out["group"] = std::move(group);
    out["conversation"] = std::move(conversation);
    return out;
}

Json BotsNode::archiveGroup(const Json& params) {
    for (const auto& group : delivery_.simulated().groups()) {
        if (field(group, "groupId") != field(params, "groupId")) continue;
        // The stored group is copied, marked and put back under its own id, so its other
        // properties survive. Returning right after the upsert also means the loop does not go on
        // over a list that has just been changed.
        Json archived = group;
        archived["archived"] = true;
        delivery_.simulated().upsertGroup(std::move(archived));
        return Json::object();
    }
    refuse(QStringLiteral("Unknown group"), "not_found");
}

// Stores a pending request without posting anything. requestSecret() and replaceSecret() both use
// it, so their ids come from one counter and cannot collide.
QString BotsNode::newRequest(const QString& botId, const QString& conversationId, const QString& service, Json fields) {
    const QString requestId = QStringLiteral("secret-req-%1").arg(++requestCount_);
    Json request = Json::object();
    request["botId"] = s(botId);
    request["requestId"] = s(requestId);
    request["conversationId"] = s(conversationId);
    request["state"] = "pending";
    request["service"] = s(service);
    request["fields"] = std::move(fields);
    requests_[requestId] = std::move(request);
    return requestId;
}

QString BotsNode::requestSecret(const QString& botId, const QString& conversationId, const QString& service,
                                Json fields) {
    const QString requestId = newRequest(botId, conversationId, service, std::move(fields));
    Json message = Json::object();
    message["conversationId"] = s(conversationId);
    message["kind"] = "secret";
    message["author"] = Json{{"type", "bot"}, {"id", s(botId)}};
    // Built from the stored request, because the fields were moved into it and the message must go
    // out without them.
    message["content"] = messageContent(requests_[requestId]);
    const Json event = delivery_.simulated().upsertMessage(std::move(message));
    // The message was sent without an id, so the one given to it is read from the returned event.
    // Without this entry setSecretState() could not update the posted message.
    requestMessages_[requestId] = str(event["data"]["messageId"]);
    return requestId;
}

// An unknown request is ignored. An empty result keeps the earlier one, so a plain state change
// does not erase it.
void BotsNode::setSecretState(const QString& requestId, const QString& state, const QString& result) {
    const auto it = requests_.find(requestId);
    if (it == requests_.end()) return;
    it->second["state"] = s(state);
    if (!result.isEmpty()) it->second["result"] = s(result);
    const auto posted = requestMessages_.find(requestId);
    // Requests made by replaceSecret() have no message; for them the stored state changes and
    // nothing is posted.
    if (posted == requestMessages_.end()) return;
    Json message = Json::object();
    message["messageId"] = s(posted->second);
    message["conversationId"] = it->second["conversationId"];
    message["kind"] = "secret";
    message["author"] = Json{{"type", "bot"}, {"id", it->second["botId"]}};
    message["content"] = messageContent(it->second);
    delivery_.simulated().upsertMessage(std::move(message));
}

Json BotsNode::secretRequest(const QString& requestId) const {
    const auto it = requests_.find(requestId);
    return it == requests_.end() ? Json() : it->second;
}

// The id is read before the credential is moved into the list. The fields are keyed by that id
// alone, without the bot, so adding another credential with the same id replaces them.
void BotsNode::addCredential(const QString& botId, Json credential, Json fields) {
    const QString credentialId = text(credential, "credentialId");
    credentialFields_[credentialId] = std::move(fields);
    credentials(botId);
    credentials_[botId].push_back(std::move(credential));
}

// Looking up a bot creates its entry when there is none, and a null entry becomes an empty array,
// so callers can list or append without a check.
const Json& BotsNode::credentials(const QString& botId) {
    Json& list = credentials_[botId];
    if (!list.is_array()) list = Json::array();
    return list;
}

// Gives a reference into the bot's list so that callers can change the entry. Do not hold it
// across addCredential() for the same bot, since a growing list may move its entries.
Json& BotsNode::credential(const QString& botId, const QString& credentialId) {
    Json& list = credentials_[botId];
    if (list.is_array())
        for (auto& entry : list)
            if (field(entry, "credentialId") == s(credentialId)) return entry;
    refuse(QStringLiteral("Unknown credential"), "not_found");
}

// A request that belongs to another bot is answered like an unknown one. The answer includes the
// request's fields, which the posted message leaves out.
Json BotsNode::getSecret(const Json& params) const {
    const auto it = requests_.find(text(params, "requestId"));
    if (it == requests_.end() || field(it->second, "botId") != field(params, "botId"))
        refuse(QStringLiteral("Unknown request"), "not_found");
    Json saved = Json::array();
    const auto list = credentials_.find(text(params, "botId"));
    if (list != credentials_.end() && list->second.is_array())
        for (const auto& entry : list->second)
            if (field(entry, "enabled") == true && field(entry, "service") == field(it->second, "service"))
                saved.push_back(Json{{"credentialId", entry["credentialId"]}, {"service", entry["service"]}});
    Json out = Json::object();
    out["request"] = it->second;
    out["publicKey"] = s(delivery_.keys().publicKeyBase64());
    out["saved"] = std::move(saved);
    return out;
}

// Accepts a request in state "pending", "failed" or "redelivery". Once it is "delivered", a second
// submission gets "conflict".
Json BotsNode::submitSecret(const Json& params) {
    const QString botId = text(params, "botId");
    const QString requestId = text(params, "requestId");
    const auto it = requests_.find(requestId);
    if (it == requests_.end() || field(it->second, "botId") != s(botId))
        refuse(QStringLiteral("Unknown request"), "not_found");
    const std::string state = field(it->second, "state").get<std::string>();
    if (state != "pending" && state != "failed" && state != "redelivery")
        refuse(QStringLiteral("The request is closed"), "conflict");
    Json submission = Json::object();
    submission["botId"] = s(botId);
    submission["requestId"] = s(requestId);
    const bool save = field(params, "save") == true;
    // A credential id takes precedence: an envelope sent along with it is not looked at, and
    // "save" is merely recorded, as there is no new value to keep.
    if (field(params, "credentialId").is_string()) {
        Json& used = credential(botId, text(params, "credentialId"));
        if (field(used, "enabled") != true) refuse(QStringLiteral("The credential is disabled"), "conflict");
        used["lastUsedAt"] = s(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        submission["credentialId"] = field(params, "credentialId");
    } else {
        const Json& envelope = field(params, "envelope");
        if (!envelope.is_object()) refuse(QStringLiteral("An envelope is required"), "invalid_params");
        try {
            // A failure to open becomes "invalid_envelope". Nothing has been recorded by then, so
            // the request keeps its state and can be submitted again.
            submission["fields"] = delivery_.keys().open(envelope, delivery_.nodeId(), botId, requestId);
        } catch (const std::exception&) {
            refuse(QStringLiteral("The envelope cannot be opened"), "invalid_envelope");
        }
        if (save) {
            // The node keeps the value; what it answers later is only the metadata.
            Json kept = Json::object();
            kept["credentialId"] = s(QStringLiteral("cred-%1").arg(++credentialCount_));
            kept["service"] = it->second["service"];
            kept["purpose"] = "Sign-in";
            kept["target"] = Json{{"origin", s(QStringLiteral("https://") + str(it->second["service"]).toLower() + QStringLiteral(".example"))}};
            kept["enabled"] = true;
            kept["lastUsedAt"] = s(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
            // Hands over a copy of the request's field descriptions, which replaceSecret() asks
            // for later. The opened values are not among them; they go into the submission.
            addCredential(botId, std::move(kept), it->second["fields"]);
        }
    }
    submission["save"] = save;
    // Recorded before the state changes, so whoever reacts to the "delivered" message already
    // finds the submission.
    submissions_.push_back(std::move(submission));
    if (deliverOnSubmit) setSecretState(requestId, QStringLiteral("delivered"));
    return Json::object();
}

// Opens a new request for the service of a kept credential and answers with all of it, fields
// included, instead of posting a message.
Json BotsNode::replaceSecret(const Json& params) {
    const QString botId = text(params, "botId");
    const Json& kept = credential(botId, text(params, "credentialId"));
    QString conversationId;
    // The loop does not stop at a match, so with several direct conversations the last one listed
    // is used; with none the id stays empty.
    for (const auto& conversation : delivery_.simulated().conversations())
        if (field(conversation, "kind") == "dm" && field(conversation, "botId") == s(botId))
            conversationId = str(conversation["conversationId"]);
    // A copy, so that moving it into the request leaves the stored fields in place for another
    // replacement.
    Json fields = credentialFields_[text(params, "credentialId")];
    if (!fields.is_array()) fields = Json::array();
    const QString requestId = newRequest(botId, conversationId, str(kept["service"]), std::move(fields));
    return requests_[requestId];
}

} // namespace vudozor::fake
