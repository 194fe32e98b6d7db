/*
 * Plays the model settings side of a simulated node: signing in to providers, editing custom API
 * sources, listing, describing and testing models. The constructor seeds demo data and registers a
 * handler for each call name; a handler returns JSON or throws a Refusal with a message and a
 * code. authorize() flips a provider's logged_in flag, and list() reads that flag to decide which
 * providers count as sources. Custom sources live in the DeliveryNode's own list, where
 * setSource() edits them, while their models are kept here under the same source id.
 */
#include "tools/fake_service/model_node.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

namespace {

// A value that is not a string reads as an empty one, so handlers can test isEmpty() or let a
// lookup fail instead of checking types themselves.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

// Ends the running handler by throwing. Because of [[noreturn]], authorize() can finish on a
// refusal without returning a value.
[[noreturn]] void refuse(const QString& message, const char* code) {
    throw SimulatedNode::Refusal{message, QString::fromLatin1(code)};
}

// Pushing the names one at a time yields an array even for two strings, which nested braces could
// turn into an object's key and value.
Json names(std::initializer_list<const char*> list) {
    Json out = Json::array();
    for (const char* name : list) out.push_back(name);
    return out;
}

Json described(const char* provider, Json parameters, Json levels, int context, const char* apiMode = "") {
    Json out = Json::object();
    out["catalogProvider"] = provider;
    out["parameters"] = std::move(parameters);
    out["reasoningLevels"] = std::move(levels);
    out["apiMode"] = apiMode;
    out["sdk"] = "openapi-compatible";
    out["context"] = context;
    return out;
}

} // namespace

// The handlers below capture this, so the object must live as long as they can be called; being a
// QObject child of the node ties its lifetime to the node's.
ModelNode::ModelNode(DeliveryNode& node) : QObject(&node), delivery_(node) {
    // The flow decides what authorize() allows: a device_code provider can start a sign-in, any
    // other is refused with manual_flow. Orbit starts out signed in, so list() offers a source for
    // it at once.
    providers_ = Json::parse(R"([
        {"id": "nimbus", "name": "Nimbus AI", "status": {"logged_in": false}, "flow": "device_code",
         "docs_url": "https://docs.nimbus.example/device-sign-in", "disconnectable": true},
        {"id": "orbit", "name": "Orbit Code", "status": {"logged_in": true}, "flow": "device_code",
         "disconnectable": true},
        {"id": "terminal", "name": "Terminal sign-in", "status": {"logged_in": false}, "flow": "manual",
         "cli_command": "hermes auth login terminal"}
    ])");
    Json& sources = delivery_.sources();
    sources.push_back(Json::parse(R"({"kind": "custom", "sourceId": "src-team", "name": "Team gateway",
        "baseUrl": "https://gateway.example/v1", "apiMode": "", "apiKeyLast4": "7d2f", "provider": "custom",
        "ready": true})"));
    // src-lab gets no entry in models_, so options() answers it with an empty list and a warning.
    sources.push_back(Json::parse(R"({"kind": "custom", "sourceId": "src-lab", "name": "Empty lab",
        "baseUrl": "https://lab.example/v1", "apiMode": "chat_completions", "apiKeyLast4": "", "provider": "custom",
        "ready": true})"));
    // Keys must equal the source ids that list() hands out: "oauth:" plus the provider's id, or a
    // custom source's sourceId. Nimbus has its models here although it is signed out, so signing
    // in changes nothing but the flag.
    models_[QStringLiteral("oauth:nimbus")] = names({"nimbus-large-2", "nimbus-medium-2", "nimbus-small-2",
                                                     "nimbus-vision-1", "nimbus-reasoner-1"});
    models_[QStringLiteral("oauth:orbit")] = names({"orbit-coder-7b", "orbit-coder-34b", "orbit-chat-mini"});
    models_[QStringLiteral("src-team")] = names({"team-llama-70b-instruct", "team-mixtral-8x7b", "team-embed-small",
                                                 "team-qwen-32b-chat", "team-phi-mini"});
    const Json sampling = names({"temperature", "top_p", "max_tokens", "tools"});
    // Not every offered model has an entry: nimbus-medium-2 is listed by its source, yet
    // describe() answers an empty object for it.
    catalog_[QStringLiteral("nimbus-large-2")] =
        described("nimbus", sampling, names({"low", "medium", "high"}), 200000);
    catalog_[QStringLiteral("nimbus-reasoner-1")] =
        described("nimbus", names({"max_tokens", "tools"}), names({"minimal", "low", "medium", "high", "max"}), 128000);
    catalog_[QStringLiteral("orbit-coder-34b")] = described("orbit", sampling, Json::array(), 65536, "codex_responses");
    // Of the three default names setSource() gives a new source, this one alone has catalog
    // details.
    catalog_[QStringLiteral("custom-large-latest")] =
        described("meadow", sampling, names({"low", "medium", "high"}), 131072, "chat_completions");
    catalog_[QStringLiteral("team-llama-70b-instruct")] = described("meadow", sampling, Json::array(), 131072);
    catalog_[QStringLiteral("team-qwen-32b-chat")] = described("cascade", sampling, names({"low", "high"}), 32768);

    SimulatedNode& sim = delivery_.simulated();
    sim.respond(QStringLiteral("providers.list"), [this](const Json&) { return list(); });
    sim.respond(QStringLiteral("providers.set"), [this](const Json& p) { return setSource(p); });
    sim.respond(QStringLiteral("providers.authorize"), [this](const Json& p) { return authorize(p); });
    sim.respond(QStringLiteral("providers.test"), [this](const Json& p) { return test(p); });
    sim.respond(QStringLiteral("models.options"), [this](const Json& p) { return options(p); });
    sim.respond(QStringLiteral("models.describe"), [this](const Json& p) { return describe(p); });
    sim.respond(QStringLiteral("models.info"), [this](const Json& p) { return info(p); });
}

// The first entry whose id or provider field matches wins. The pointer leads into providers_, so
// it must not be kept while entries are added or removed. An unknown id gives nullptr, which
// authorize() turns into not_found.
Json* ModelNode::provider(const QString& id) {
    for (Json& entry : providers_)
        if (field(entry, "id") == id.toStdString() || field(entry, "provider") == id.toStdString()) return &entry;
    return nullptr;
}

Json ModelNode::list() const {
    Json sources = Json::array();
    for (const Json& entry : providers_) {
        // Comparing with true, rather than reading a bool, makes a flag of another type count as
        // signed out instead of throwing.
        if (field(field(entry, "status"), "logged_in") != true) continue;
        Json source = Json::object();
        source["kind"] = "oauth";
        // Has to match the keys of models_: orbit becomes oauth:orbit. get<std::string>() throws
        // on anything but a string, so an entry edited through providers() needs a string id while
        // it is signed in.
        source["sourceId"] = "oauth:" + field(entry, "id").get<std::string>();
        source["name"] = field(entry, "name");
        source["provider"] = field(entry, "id");
        source["ready"] = true;
        sources.push_back(std::move(source));
    }
    for (const Json& entry : delivery_.sources()) sources.push_back(entry);
    Json out = Json::object();
    out["oauth"] = providers_;
    out["sources"] = std::move(sources);
    return out;
}

// Creates a source when sourceId is empty, otherwise edits the one it names. Every refusal comes
// before the first write, so a refused call leaves the list as it was.
Json ModelNode::setSource(const Json& params) {
    if (field(params, "kind") != "custom") refuse(QStringLiteral("Only custom sources can be set"), "invalid_params");
    const QString baseUrl = text(params, "baseUrl");
    if (!baseUrl.startsWith(QLatin1String("https://")) && !baseUrl.startsWith(QLatin1String("http://")))
        refuse(QStringLiteral("The API URL must start with https://"), "invalid_params");
    // Trimming serves the check alone: a name of blanks is refused, but an accepted name is stored
    // as it was sent.
    if (text(params, "name").trimmed().isEmpty()) refuse(QStringLiteral("A name is required"), "invalid_params");
    Json& sources = delivery_.sources();
    Json* held = nullptr;
    const QString sourceId = text(params, "sourceId");
    if (!sourceId.isEmpty()) {
        for (Json& entry : sources)
            if (field(entry, "sourceId") == sourceId.toStdString()) held = &entry;
        if (!held) refuse(QStringLiteral("Unknown source"), "not_found");
    } else {
        Json fresh = Json::object();
        fresh["kind"] = "custom";
        // The first id made is src-1, the next src-2, so numbered ids do not clash with the seeded
        // src-team and src-lab.
        fresh["sourceId"] = QStringLiteral("src-%1").arg(++sourceCount_).toStdString();
        fresh["apiKeyLast4"] = "";
        fresh["provider"] = "custom";
        fresh["ready"] = true;
        sources.push_back(std::move(fresh));
        // Taken after push_back, since growing the array can move its elements and leave an
        // earlier pointer dangling.
        held = &sources.back();
    }
    (*held)["name"] = field(params, "name");
    (*held)["baseUrl"] = baseUrl.toStdString();
    (*held)["apiMode"] = field(params, "apiMode").is_string() ? field(params, "apiMode") : Json("");
    // The key itself is not kept: only what the list shows of it.
    const QString key = text(params, "apiKey");
    // An edit without a key leaves the characters already shown; a key ending in 9f3c makes the
    // list show 9f3c.
    if (!key.isEmpty()) (*held)["apiKeyLast4"] = key.right(4).toStdString();
    const QString id = str((*held)["sourceId"]);
    // The defaults are given once. A later edit keeps the list the source has, including one set
    // through models().
    if (!models_.count(id))
        models_[id] = names({"custom-large-latest", "custom-fast-latest", "custom-embed-v1"});
    Json out = Json::object();
    out["sourceId"] = id.toStdString();
    return out;
}

// Runs one step of a sign-in, chosen by action. The provider is looked up first, so an unknown one
// is refused whatever the action is.
Json ModelNode::authorize(const Json& params) {
    const QString id = text(params, "provider");
    Json* entry = provider(id);
    if (!entry) refuse(QStringLiteral("Unknown provider"), "not_found");
    const QString action = text(params, "action");
    Json out = Json::object();
    if (action == QLatin1String("start")) {
        if (field(*entry, "flow") != "device_code") refuse(QStringLiteral("Sign in from a terminal"), "manual_flow");
        const QString session = QStringLiteral("auth-%1").arg(++sessionCount_);
        // The poll count starts at zero. Each start makes its own session, so several sign-ins can
        // be under way together.
        sessions_[session] = {id, 0};
        out["status"] = "pending";
        out["session_id"] = session.toStdString();
        out["user_code"] = QStringLiteral("QX7-%1M4").arg(sessionCount_).toStdString();
        out["verification_url"] = "https://login." + id.toStdString() + ".example/device";
        out["poll_interval"] = 2;
        out["message"] = "Enter the code in your browser";
        return out;
    }
    if (action == QLatin1String("poll")) {
        auto it = sessions_.find(text(params, "sessionId"));
        if (it == sessions_.end()) refuse(QStringLiteral("The sign-in has expired"), "expired");
        // With pollsToApprove at 3, the first two polls raise the count to 1 and 2 and answer
        // pending; the third reaches 3 and approves. The session is then erased, so a fourth poll
        // is refused as expired.
        if (++it->second.second >= pollsToApprove) {
            (*entry)["status"]["logged_in"] = true;
            sessions_.erase(it);
            out["status"] = "approved";
            out["message"] = "Signed in";
        } else {
            out["status"] = "pending";
            out["message"] = "Waiting for approval";
        }
        return out;
    }
    if (action == QLatin1String("cancel")) {
        // Erasing an id that is not there does nothing, so cancelling twice gives the same answer.
        sessions_.erase(text(params, "sessionId"));
        out["status"] = "cancelled";
        return out;
    }
    if (action == QLatin1String("disconnect")) {
        (*entry)["status"]["logged_in"] = false;
        // The models_ entry stays; list() just stops offering the source until the next sign-in.
        out["status"] = "signed_out";
        return out;
    }
    refuse(QStringLiteral("Unknown action"), "invalid_params");
}

// Answers running at once and registers the running and done records under the same operationId,
// which ties the later answers to this call. A source is known here by its key in models_.
Json ModelNode::test(const Json& params) {
    const QString sourceId = text(params, "sourceId");
    if (!models_.count(sourceId)) refuse(QStringLiteral("Unknown source"), "not_found");
    const QString operationId = QStringLiteral("test-%1").arg(++testCount_);
    Json running = Json::object();
    running["status"] = "running";
    running["operationId"] = operationId.toStdString();
    running["detail"] = "Sending a short request";
    Json native = Json::object();
    native["apiMode"] = "chat_completions";
    Json result = Json::object();
    result["botId"] = "";
    result["native"] = std::move(native);
    Json done = Json::object();
    done["status"] = "done";
    done["operationId"] = operationId.toStdString();
    done["detail"] = "The source answered";
    done["results"] = Json::array({std::move(result)});
    delivery_.simulated().addOperation(operationId, {running, done});
    return running;
}

// A source without models is answered with a warning rather than refused, so the caller still gets
// a models array to show.
Json ModelNode::options(const Json& params) const {
    const QString sourceId = text(params, "sourceId");
    Json out = Json::object();
    if (auto it = models_.find(sourceId); it != models_.end()) {
        out["models"] = it->second;
        return out;
    }
    out["models"] = Json::array();
    out["warning"] = "This source lists no models yet; check its address and key";
    return out;
}

// A model missing from the catalog gives an empty object, not a refusal.
Json ModelNode::describe(const Json& params) const {
    const auto it = catalog_.find(text(params, "model"));
    return it == catalog_.end() ? Json::object() : it->second;
}

Json ModelNode::info(const Json& params) const {
    const Json* bot = nullptr;
    for (const Json& held : delivery_.simulated().bots())
        if (field(held, "botId") == field(params, "botId")) bot = &held;
    if (!bot) refuse(QStringLiteral("Unknown bot"), "not_found");
    const Json& length = field(field(*bot, "modelSettings"), "contextLength");
    Json out = Json::object();
    out["model"] = field(*bot, "model").is_string() ? field(*bot, "model") : Json("nimbus-large-2");
    // An integer contextLength in the bot's settings wins: 64000 is reported as 64000, while the
    // string "64000" falls back to 200000.
    out["effectiveContext"] = length.is_number_integer() ? length : Json(200000);
    out["detectedMaxOutput"] = 32768;
    Json compression = Json::object();
    compression["enabled"] = true;
    compression["count"] = 2;
    out["compression"] = std::move(compression);
    return out;
}

} // namespace vudozor::fake
