/*
 * Answers the settings, memory and model-assignment calls of a simulated node from JSON held in
 * the object. The constructor fills two lists of field descriptors and registers a handler per
 * call on the SimulatedNode behind the DeliveryNode. Reads copy the descriptors, lay the bot's
 * overrides from the DeliveryNode over them and strip credentials last. Writes check the
 * descriptor first and store afterwards, while a model assignment goes to the overrides alone.
 * Memory documents are made when a bot is first asked about and edited in place from then on, so a
 * save or a refinement shows in the next read.
 */
#include "tools/fake_service/settings_node.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

namespace {

// Anything but a JSON string gives an empty text instead of an error. A call whose botId is the
// number 5 therefore works on the bot with the empty id.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

// Never returns, so a function with a result may end in a call to it, as setSetting and the
// memory.save handler do. The exception is turned into an error answer by SimulatedNode::answer.
[[noreturn]] void refuse(const QString& message, const char* code) {
    throw SimulatedNode::Refusal{message, QString::fromLatin1(code)};
}

// The node's answer of a descriptor: a credential's value stays on the node.
Json described(const Json& descriptor) {
    // Works on a copy: the stored descriptor keeps its value, which later reads need to work out
    // "configured" again.
    Json out = descriptor;
    if (field(out, "sensitive") == true) {
        // Has to be read before the erase below. The vision key holds a text and gives true;
        // delegation.api_key starts as null and gives false, as an empty text would.
        out["configured"] = field(out, "value").is_string() && !str(field(out, "value")).isEmpty();
        out.erase("value");
    }
    return out;
}

// One descriptor: key, type, group, category, the node's English description, value, editable.
Json setting(const char* key, const char* type, const char* group, const char* category, const char* description,
             Json value, bool editable = true) {
    // A null group or category leaves the key out altogether instead of writing a null, so clients
    // meet descriptors that lack it.
    Json out = Json::object();
    out["key"] = key;
    out["type"] = type;
    if (group) out["group"] = group;
    if (category) out["category"] = category;
    out["description"] = description;
    out["value"] = std::move(value);
    out["editable"] = editable;
    return out;
}

// Adds the options to a finished descriptor. "clearable" is written only when true, so its absence
// stands for false.
Json choices(Json descriptor, Json options, bool clearable = false) {
    descriptor["options"] = std::move(options);
    if (clearable) descriptor["clearable"] = true;
    return descriptor;
}

// Only sets the mark. The value stays in the descriptor, and it is described() that keeps it out
// of an answer, so each list that is sent has to pass through there.
Json secret(Json descriptor) {
    descriptor["sensitive"] = true;
    return descriptor;
}

// Puts a line with a lone § between entries, the same separator memory() uses for MEMORY.md. A
// single entry gets none.
QString entries(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* entry : list) out.push_back(QString::fromUtf8(entry));
    return out.join(QStringLiteral("\n§\n"));
}

} // namespace

// The node becomes the QObject parent and deletes this object. The handlers below capture this, so
// the object has to live as long as the node can still be called.
SettingsNode::SettingsNode(DeliveryNode& node) : QObject(&node), delivery_(node) {
    using J = Json;
    // The starting values for each bot; what belongs to one bot comes from the DeliveryNode's
    // overrides. A dotted key such as "delegation.model" is one flat name, matched as a whole, and
    // not a path into nested objects.
    profile_ = J::array({
        // model
        setting("model", "string", "model", "general", "Main model of the profile", "orbit-coder-34b"),
        setting("model_context_length", "number", "model", "general", "Context window override", 0),
        setting("delegation.model", "string", "model", "delegation", "Model for subagents; empty uses the main model",
                "orbit-coder-7b"),
        setting("delegation.provider", "string", "model", "delegation", "Provider of the subagent model", "orbit"),
        choices(setting("delegation.reasoning_effort", "select", "model", "delegation",
                        "Reasoning effort of subagents", "medium"),
                J::array({"low", "high"}), true),
        setting("delegation.max_iterations", "number", "model", "delegation", "Turn limit of a subagent", 50),
        setting("cron.model", "string", "model", "auxiliary", "Default model of scheduled jobs", ""),
        setting("cron.model_provider", "string", "model", "auxiliary", "Provider of the scheduled jobs' model", "auto"),
        setting("auxiliary.vision.model", "string", "model", "auxiliary", "Model that reads images", "nimbus-vision-1"),
        setting("auxiliary.vision.provider", "string", "model", "auxiliary", "Provider of the vision model", "nimbus"),
        setting("auxiliary.vision.timeout", "number", "model", "auxiliary", "Seconds a vision call may take", 60),
        secret(setting("auxiliary.vision.api_key", "string", "model", "auxiliary", "API key of the vision provider",
                       "sk-vision-demo-4471")),
        setting("auxiliary.compression.model", "string", "model", "compression", "Model that summarises context",
                ""),
        secret(setting("delegation.api_key", "string", "model", "delegation", "API key for subagents", nullptr)),
        setting("fallback_providers", "list", "model", "general", "Providers tried when the main one fails",
                J::array({"nimbus"})),
        // tools
        choices(setting("terminal.backend", "select", "tools", "terminal", "Where shell commands run", "local"),
                J::array({"local", "docker", "ssh"})),
        setting("terminal.timeout", "number", "tools", "terminal", "Seconds a command may run", 180),
        setting("terminal.cwd", "string", "tools", "terminal", "Working folder of commands", "~/work"),
        setting("browser.headed", "boolean", "tools", "browser", "Show the browser window", false),
        setting("browser.command_timeout", "number", "tools", "browser", "Seconds a browser step may take", 30),
        choices(setting("web.search_backend", "select", "tools", "web", "Search engine of the web tool", "auto"),
                J::array({"auto", "brave", "searxng"})),
        choices(setting("code_execution.mode", "select", "tools", "tools", "How code runs", "sandbox", false),
                J::array({"sandbox", "host"})),
        setting("toolsets", "list", "tools", "tools", "Tool sets the agent may use", J::array({"core", "web", "files"})),
        setting("tools.tool_search.enabled", "boolean", "tools", "tools", "Load tools on demand", true),
        setting("tool_output.max_lines", "number", "tools", "tool_output", "Lines of tool output kept", 400),
        // memory
        setting("memory.memory_enabled", "boolean", "memory", "memory", "Keep a long-term memory", true),
        setting("memory.memory_char_limit", "number", "memory", "memory", "Characters MEMORY.md may hold", 2200),
        setting("memory.user_char_limit", "number", "memory", "memory", "Characters USER.md may hold", 1375),
        setting("memory.nudge_interval", "number", "memory", "memory", "Turns between memory reminders", 10),
        setting("curator.enabled", "boolean", "memory", "curator", "Tidy skills in the background", true),
        setting("curator.interval_hours", "number", "memory", "curator", "Hours between tidying runs", 24),
        setting("skills.auto_load", "boolean", "memory", "tools", "Load matching skills by themselves", true),
        // security
        choices(setting("approvals.mode", "select", "security", "security", "Approval of dangerous commands", "manual"),
                J::array({"manual", "smart", "off"})),
        setting("approvals.timeout", "number", "security", "security", "Seconds an approval request waits", 300),
        setting("security.redact_secrets", "boolean", "security", "security", "Hide secrets in output", true),
        setting("security.website_blocklist.domains", "list", "security", "security", "Sites the agent may not open",
                J::array({"ads.example"})),
        setting("command_allowlist", "list", "security", "security", "Commands that never ask", J::array()),
        setting("privacy.redact_pii", "boolean", "security", "security", "Hide personal data in logs", true, false),
        // voice
        choices(setting("tts.provider", "select", "voice", "tts", "Text-to-speech engine", "edge"),
                J::array({"edge", "openai", "piper"})),
        setting("tts.openai.model", "string", "voice", "tts", "OpenAI speech model", "tts-1"),
        setting("tts.openai.voice", "string", "voice", "tts", "OpenAI voice", "alloy"),
        setting("stt.enabled", "boolean", "voice", "stt", "Transcribe voice messages", true),
        setting("stt.language", "string", "voice", "stt", "Language of speech", "zh"),
        setting("voice.auto_tts", "boolean", "voice", "voice", "Answer voice with voice", false),
        // run
        setting("agent.max_turns", "number", "run", "agent", "Tool-calling turns per message", 90),
        setting("agent.api_max_retries", "number", "run", "agent",
                "Retries of an API call after a dropped connection, time-out or server error", 3),
        setting("agent.reasoning_echo", "boolean", "run", "agent", "Show the model's reasoning", false),
        setting("agent.stall_guards", "object", "run", "agent", "Limits that stop a stalled turn",
                J{{"tool_calls", 25}, {"minutes", 20}}),
        setting("compression.enabled", "boolean", "run", "compression", "Summarise old context", true),
        setting("compression.threshold", "number", "run", "compression", "Share of the window that triggers it",
                0.5),
        setting("display.language", "string", "run", "display", "Language of the agent's own texts", "zh"),
        setting("timezone", "string", "run", "general", "Time zone of the agent", "Asia/Shanghai"),
        setting("agent.service_tier", "string", "run", "agent", "Service tier asked for", "default", false),
        // other: no group, and no category either
        setting("hooks_auto_accept", "boolean", nullptr, nullptr, "Run hooks without asking", false),
        setting("prefill_messages_file", "string", "other", "general", "Messages put before every conversation",
                ""),
    });
    // Shared settings have no overrides: a write changes the descriptor itself, and the next
    // hermes.shared.get shows it whichever bot is being looked at.
    shared_ = J::array({
        setting("openrouter.response_cache", "boolean", "services", "openrouter", "Cache answers of OpenRouter", true),
        setting("bedrock.region", "string", "services", "bedrock", "Region of Bedrock", "us-east-1"),
        setting("model_catalog.ttl_minutes", "number", "services", "model_catalog", "Minutes the catalog is kept",
                720),
        setting("discord.require_mention", "boolean", "channels", "discord", "Answer only when mentioned", true),
        setting("slack.allowed_channels", "list", "channels", "slack", "Channels the agent answers in", J::array()),
        setting("telegram.reactions", "boolean", "channels", "gateway", "React to messages", false),
        setting("secrets.bitwarden.enabled", "boolean", "credentials", "secrets", "Read secrets from Bitwarden",
                false),
        secret(setting("dashboard.basic_auth.password", "string", "credentials", "secrets", "Dashboard password",
                       "demo-dashboard-secret")),
        setting("proxy.enabled", "boolean", "network", "proxy", "Send traffic through the proxy", false),
        setting("network.force_ipv4", "boolean", "network", "proxy", "Use IPv4 only", false),
        choices(setting("display.skin", "select", "interface", "display", "Look of the terminal interface", "default"),
                J::array({"default", "mono", "sunset"})),
        choices(setting("logging.level", "select", "general", "logging", "How much the agent logs", "INFO"),
                J::array({"DEBUG", "INFO", "WARNING"})),
        setting("updates.check", "boolean", "general", "general", "Look for updates", true),
    });

    // The handlers read the members when they are called, so what a test changes through
    // profile(), shared() or profiles takes effect at the next call.
    SimulatedNode& sim = delivery_.simulated();
    sim.respond(QStringLiteral("hermes.settings.get"), [this](const Json& p) { return settingsOf(text(p, "botId")); });
    sim.respond(QStringLiteral("hermes.settings.set"), [this](const Json& p) {
        // Comes first because it throws for an unknown or read-only key, and then no override is
        // written.
        Json result = setSetting(profile_, p);
        // The override is needed besides the changed descriptor, since settingsOf() lets overrides
        // win. Without it, a delegation.model set earlier by models.assign would go on hiding the
        // value written here.
        delivery_.settings(text(p, "botId"))[text(p, "key").toStdString()] = field(p, "value");
        return result;
    });
    sim.respond(QStringLiteral("hermes.shared.get"), [this](const Json&) {
        Json fields = Json::array();
        // Sent through described() one by one, so the dashboard password leaves as "configured"
        // only.
        for (const Json& f : shared_) fields.push_back(described(f));
        return Json{{"fields", fields}, {"categories", Json::array({"proxy", "secrets"})}};
    });
    sim.respond(QStringLiteral("hermes.shared.set"), [this](const Json& p) {
        // Called for its check and its write; its result is dropped because this answer has
        // another shape, the key and the number of profiles reached, 3 unless a test changes it.
        setSetting(shared_, p);
        return Json{{"key", field(p, "key")}, {"profiles", profiles}};
    });
    sim.respond(QStringLiteral("models.assign"), [this](const Json& p) { return assign(p); });
    sim.respond(QStringLiteral("memory.get"), [this](const Json& p) {
        Json out = Json::object();
        // Copies the documents into the answer. An answer that is held back therefore keeps the
        // text of the moment it was asked for, even if a save follows.
        out["documents"] = memory(text(p, "botId"));
        out["pending"] = "2 notes from today wait to be merged";
        return out;
    });
    sim.respond(QStringLiteral("memory.save"), [this](const Json& p) {
        // The loop variable has to be a reference into the stored array; with a copy the save
        // would be confirmed and then lost.
        for (Json& document : memory(text(p, "botId")))
            if (field(document, "name") == field(p, "name")) {
                // The content is stored just as sent, and the document's name and limit stay as
                // they were.
                document["content"] = field(p, "content");
                return Json{{"saved", true}};
            }
        // Reached when no document has the name: a save changes an existing document and never
        // adds one.
        refuse(QStringLiteral("No such memory document"), "not_found");
    });
    sim.respond(QStringLiteral("memory.refine"), [this](const Json& p) { return refine(p); });
}

// Builds the bot's documents on the first call and returns the stored ones afterwards, edits
// included. The reference stays valid while other bots are added, because a std::map does not move
// its elements.
Json& SettingsNode::memory(const QString& botId) {
    auto it = memory_.find(botId);
    if (it != memory_.end()) return it->second;
    QStringList facts;
    // Eight topics in five rounds make 40 facts, numbered by round: "[1] prefers answers..." up to
    // "[5] tests run...".
    const char* topics[] = {"prefers answers in Chinese with English terms kept",
                            "works on the billing service in the monorepo under services/billing",
                            "release trains leave on Tuesdays; freeze starts Monday noon",
                            "the staging database is read-only for the agent",
                            "uses pnpm, never npm, for the web client",
                            "wants a short plan before any change touching more than three files",
                            "the on-call rota is kept in the team wiki, page 'rota'",
                            "tests run with 'make check'; lint with 'make lint'"};
    // MEMORY.md close to its 2,200-character limit, so the tab offers refinement.
    for (int round = 0; round < 5; ++round)
        for (const char* topic : topics) facts.push_back(QStringLiteral("[%1] %2").arg(round + 1).arg(QString::fromUtf8(topic)));
    // The limits 2200 and 1375 repeat the starting values of memory.memory_char_limit and
    // memory.user_char_limit in profile_. They are separate numbers, so writing those settings
    // leaves the documents' limits alone.
    Json documents = Json::array();
    // The 40 facts and their separators come to 2,447 characters, more than the limit, so the text
    // is cut to 2,050. That keeps four full rounds of 490 and ends inside the second fact of the
    // fifth. The cut counts QString characters; in UTF-8 the text is longer, as § takes two bytes.
    documents.push_back(Json{{"name", "MEMORY.md"}, {"content", facts.join(QStringLiteral("\n§\n")).left(2050).toStdString()},
                             {"limit", 2200}});
    documents.push_back(Json{{"name", "USER.md"}, {"content", entries({"Name: Demo user", "Time zone: Asia/Shanghai"}).toStdString()},
                             {"limit", 1375}});
    // Has no limit, so clients also meet a document without that field.
    documents.push_back(Json{{"name", "NOTES.md"},
                             {"content", entries({"Ideas for the quarterly review", "Books: 'Designing Data-Intensive Applications'"})
                                             .toStdString()}});
    // Returns the element inside the map, not the local array, so that callers edit what later
    // calls will read.
    return memory_[botId] = std::move(documents);
}

// Builds the answer from profile_ in its order. An override whose key has no descriptor there is
// kept by the DeliveryNode but does not show up here.
Json SettingsNode::settingsOf(const QString& botId) {
    Json fields = Json::array();
    const Json& overrides = delivery_.settings(botId);
    for (const Json& f : profile_) {
        // A copy, so that one bot's override does not end up in the descriptors the other bots
        // start from.
        Json copy = f;
        const std::string key = str(field(f, "key")).toStdString();
        // contains() has to come first: reading a missing key of a const Json with [] is
        // undefined.
        if (overrides.is_object() && overrides.contains(key)) copy["value"] = overrides[key];
        // Runs after the override is in place. The other way round, an overridden credential would
        // put its value back into the answer.
        fields.push_back(described(copy));
    }
    return Json{{"fields", fields}, {"categories", Json::array({"agent", "delegation", "auxiliary", "security"})}};
}

// Serves both lists, and edits the descriptor in the list it is given. The first descriptor with
// the key decides.
Json SettingsNode::setSetting(Json& fields, const Json& params) {
    const Json& key = field(params, "key");
    for (Json& f : fields) {
        // Compares JSON values, so the type counts as well: a key sent as a number matches no
        // descriptor and ends as "not_found".
        if (field(f, "key") != key) continue;
        // Checked before the write, so a refused call leaves the value as it was;
        // code_execution.mode is such a field. A descriptor without "editable" counts as read-only
        // too.
        if (field(f, "editable") != true) refuse(QStringLiteral("This setting is read-only"), "read_only");
        f["value"] = field(params, "value");
        // Names the key but does not repeat the value, so a credential just written is not sent
        // back.
        return Json{{"key", key}, {"saved", true}};
    }
    refuse(QStringLiteral("Unknown setting %1").arg(str(key)), "not_found");
}

// Finds the provider behind a source and stores model and provider together as overrides of one
// bot. profile_ stays unchanged; settingsOf() brings the two together at the next read.
Json SettingsNode::assign(const Json& params) {
    // The sources of the node: its custom ones and the providers signed in to.
    const Json& sources = delivery_.sources();
    const QString sourceId = text(params, "sourceId");
    QString provider;
    // The prefix has six characters, so "oauth:nimbus" gives "nimbus". Such an id needs no entry
    // in the list of sources.
    if (sourceId.startsWith(QLatin1String("oauth:"))) provider = sourceId.mid(6);
    for (const Json& entry : sources)
        if (field(entry, "sourceId") == field(params, "sourceId")) provider = str(field(entry, "provider"));
    // Refused before anything is stored, so a model is never left beside the provider of an
    // earlier choice.
    if (provider.isEmpty()) refuse(QStringLiteral("Unknown source"), "not_found");
    const QString key = text(params, "key");
    // Replaces the ending ".model", six characters, with ".provider": "auxiliary.vision.model"
    // becomes "auxiliary.vision.provider". The key has to end that way, and chopped() needs at
    // least six characters. cron.model is the exception, since its provider is listed as
    // cron.model_provider and the rule would give "cron.provider".
    const QString providerKey = key == QLatin1String("cron.model") ? QStringLiteral("cron.model_provider")
                                                                  : key.chopped(6) + QStringLiteral(".provider");
    Json& values = delivery_.settings(text(params, "botId"));
    values[key.toStdString()] = field(params, "model");
    values[providerKey.toStdString()] = provider.toStdString();
    return Json{{"saved", true}};
}

// Registers an operation to be polled and shortens the document at once, so memory.get already
// gives the short text while the operation still says "running".
Json SettingsNode::refine(const Json& params) {
    const QString botId = text(params, "botId");
    // The count runs across all bots and is raised before use: the first id is "op-refine-1", and
    // no two refinements of this object share one.
    const QString operationId = QStringLiteral("op-refine-%1").arg(++refineCount_);
    auto op = [&](const char* status, const char* detail) {
        return Json{{"status", status}, {"operationId", operationId.toStdString()}, {"detail", detail}};
    };
    // The first poll takes "running", the second "done", and further polls repeat "done". The
    // figures in the texts are fixed, not counted from the document.
    delivery_.simulated().addOperation(operationId, {op("running", "Merging duplicate entries"),
                                                     op("done", "Merged 12 entries; MEMORY.md is now 1,120 characters")});
    // What the refinement leaves behind, read by the tab once the page closes.
    for (Json& document : memory(botId))
        if (field(document, "name") == "MEMORY.md") {
            // 1120 is the length named in the "done" text. Shorter content stays whole, so a
            // second refinement changes nothing unless a save came between.
            const QString content = str(field(document, "content"));
            document["content"] = content.left(1120).toStdString();
        }
    // The answer to the call itself, not one of the two polled ones. A client thus sees three
    // states in turn: reading, merging, merged.
    return op("running", "Reading 40 entries");
}

} // namespace vudozor::fake
