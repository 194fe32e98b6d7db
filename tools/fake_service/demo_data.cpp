/*
 * Fills a fresh fake service with one account, one online node and one bot that has a
 * conversation, commands, saved sign-ins and files, so a client has something to show.
 * installDemo() builds it from the bottom up: account and pairing, then the node, then its
 * DeliveryNode, and then the helpers that take one of these. The two smaller functions add the
 * command list with its scripted answers and the sign-in data to a bot the caller names. The parts
 * are tied together by the literal ids "bot-demo" and "conv-demo", which must stay the same in
 * every call.
 */
#include "tools/fake_service/demo_data.h"

#include "tools/fake_service/automation_node.h"
#include "tools/fake_service/bots_node.h"
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/desktop_node.h"
#include "tools/fake_service/demo_replies.h"
#include "tools/fake_service/fake_auth.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/fake_usage.h"
#include "tools/fake_service/file_scenario.h"
#include "tools/fake_service/model_node.h"
#include "tools/fake_service/routines_node.h"
#include "tools/fake_service/settings_node.h"
#include "tools/fake_service/screen_node.h"
#include "tools/fake_service/simulated_node.h"
#include "tools/fake_service/tools_node.h"

namespace vudozor::fake {

// Gives the bot its command list and scripts what some of those commands answer. The list is
// stored for this bot, but scripts are keyed by command text alone, so they serve every bot on the
// node, and their results name the bot passed here.
void installDemoCommands(DeliveryNode& node, const QString& botId) {
    const std::string bot = botId.toStdString();
    // The last argument is the availability: "app", "available", "terminal" or "not-integrated".
    // The entries with the last two values also get a reason below.
    auto command = [](const char* name, const char* description, const char* availability) {
        return Json{{"name", name}, {"description", description}, {"availability", availability}};
    };
    Json list = Json::array({
        command("/model", "Choose the model of this bot", "app"),
        command("/copy", "Copy the latest reply to the clipboard. Usage: /copy [n]", "app"),
        command("/paste", "Attach the clipboard's image", "app"),
        command("/prompt", "Put text into the input without sending it", "app"),
        command("/statusbar", "Show or hide the status bar", "app"),
        command("/battery", "Show or hide the battery line", "app"),
        command("/queue", "Queue a prompt for after the current turn", "available"),
        command("/new", "Start a new session", "available"),
        command("/mouse", "Mouse capture in the terminal", "terminal"),
        command("/handoff", "Hand the session to another gateway", "not-integrated"),
        command("/sources", "Model sources of this computer", "app"),
        command("/settings", "Hermes settings of this bot", "app"),
        command("/voice", "Talk to this bot by voice", "app"),
        command("/pets", "Pets of this bot", "app"),
        command("/hatch", "Hatch a new pet. Usage: /hatch [description]", "app"),
        command("/subscription", "The Nous subscription of this bot", "app"),
        command("/sessions", "Browse, search and switch this bot's sessions", "app"),
    });
    // Positions count from 0 in the list above: 8 is "/mouse" and 9 is "/handoff". A command
    // inserted before them shifts both, and the reasons would then land on the wrong entries.
    list[8]["unavailableReason"] = "A terminal setting";
    list[9]["unavailableReason"] = "Not supported by this gateway";
    node.setCommands(botId, std::move(list));
    // Wraps one native action as a result for this bot: action("page", "model") gives native
    // {"page": "model"}. No argument is set, so DeliveryNode can add the one the user typed.
    auto action = [&](const char* key, const char* value) {
        return Json{{"botId", bot}, {"native", Json{{key, value}}}};
    };
    auto done = [](const char* detail, Json results) {
        return Json{{"status", "done"}, {"detail", detail}, {"results", std::move(results)}};
    };
    node.scriptCommand(QStringLiteral("/model"), {done("Opening the model page", Json::array({action("page", "model")}))});
    node.scriptCommand(QStringLiteral("/sources"),
                       {done("Opening the model sources", Json::array({action("page", "sources")}))});
    node.scriptCommand(QStringLiteral("/settings"),
                       {done("Opening the Hermes settings", Json::array({action("page", "settings")}))});
    node.scriptCommand(QStringLiteral("/sessions"),
                       {done("Opening the sessions", Json::array({action("page", "sessions")}))});
    // Here the command's own name is the action's value. Typing "/copy 2" finds the "/copy" script
    // by name and answers with native {"action": "/copy", "argument": "2"}.
    for (const char* name : {"/copy", "/paste", "/statusbar", "/battery"})
        node.scriptCommand(QString::fromLatin1(name), {done("ok", Json::array({action("action", name)}))});
    node.scriptCommand(QStringLiteral("/prompt"), {done("ok", Json::array({action("prefill", "Summarise today's notes")}))});
}

// Sets up both sides of sign-ins: two saved credentials, one enabled and one not, and an open
// request in the conversation. Only field names, labels and kinds are given here, no secret
// values.
void installSecretsDemo(BotsNode& bots, const QString& botId, const QString& conversationId) {
    // Shared by the mail credential and the request at the end, so both ask for the same two
    // fields; the deploy key has a single field of its own.
    const Json login = Json::parse(R"([{"name":"user","label":"Username","kind":"text"},
                                       {"name":"password","label":"Password","kind":"password"}])");
    bots.addCredential(botId,
                       Json::parse(R"({"credentialId":"cred-demo-mail","service":"Team mail","purpose":"Reads the release inbox",
                                       "target":{"origin":"https://mail.example"},"enabled":true,"lastUsedAt":"2026-12-14 09:30"})"),
                       login);
    bots.addCredential(botId,
                       Json::parse(R"({"credentialId":"cred-demo-deploy","service":"Deploy key","purpose":"Pushes the site",
                                       "target":{"path":"~/.ssh/deploy_site"},"enabled":false})"),
                       Json::parse(R"([{"name":"key","label":"Private key","kind":"private-key"}])"));
    // The bot asks for a sign-in in its conversation; the card answers it, and the node then
    // marks it delivered.
    bots.requestSecret(botId, conversationId, QStringLiteral("GitHub"), login);
}

// Call it once per service, since the account, node and bot ids are fixed. The pairing object is
// returned so the caller can go on working with it after the setup.
FakePairing& installDemo(FakeService& service, const DemoAccount& demo) {
    // A fresh token per run: nothing secret is built into the stand-in.
    service.addAccount(demo.email, demo.password, newId(), QStringLiteral("user-demo"));
    new FakeAuth(service);
    auto* pairing = new FakePairing(service);
    pairing->autoPairAfterMs = demo.autoPairMs;
    SimulatedNode& node = SimulatedNode::add(service, QStringLiteral("node-demo"), QStringLiteral("Demo computer"));
    node.node().online = true;
    // A real clock for the demo's messages, and ids of this run only: a client that kept the
    // cache of an earlier run meets a node whose log started afresh, as after a reset.
    node.setClock([] { return QDateTime::currentDateTimeUtc(); });
    // Set before the greeting below, so that message already carries this run's prefix: "m-", the
    // first 8 characters of a new id, and "-".
    node.setMessageIdPrefix(QStringLiteral("m-%1-").arg(newId().left(8)));
    // It takes what the client delivers: messages, commands, settings and attachments.
    auto* delivery = new DeliveryNode(service, node);

    // Something to show: one bot with its conversation and a short exchange.
    node.upsertBot(Json::parse(R"({"botId":"bot-demo","displayName":"Demo bot","role":"Answers questions","sourceId":"oauth:orbit","model":"orbit-coder-34b","modelSettings":{"contextLength":null},"avatar":{"shape":"bunny","color":"#E25C4B"},"archived":false})"));
    // The order follows the references: the conversation names the bot upserted above, and the
    // greeting goes into this conversation.
    node.upsertConversation(Json::parse(R"({"conversationId":"conv-demo","kind":"dm","botId":"bot-demo"})"));
    node.say(QStringLiteral("conv-demo"), QStringLiteral("Hello! Ask me anything."), QStringLiteral("bot"));
    new DemoReplies(*delivery, QStringLiteral("bot-demo"));
    installDemoCommands(*delivery, QStringLiteral("bot-demo"));
    // These helpers take the DeliveryNode, or the service or the node beneath it, so they can only
    // be made once all three exist.
    new ModelNode(*delivery);
    new SettingsNode(*delivery);
    new AutomationNode(*delivery, QStringLiteral("bot-demo"));
    new FakeUsage(service);
    new ScreenNode(node);
    installRoutinesDemo(*delivery, QStringLiteral("bot-demo"), QStringLiteral("conv-demo"));
    new ToolsNode(*delivery, QStringLiteral("bot-demo"));
    // The BotsNode is made in the call itself because only the sign-in demo needs a reference to
    // it here.
    installSecretsDemo(*new BotsNode(*delivery), QStringLiteral("bot-demo"), QStringLiteral("conv-demo"));
    new DesktopNode(node);
    // The demo bot's files: one of every kind the file viewer shows, its office documents among them.
    FileScenario::install(service, node, QStringLiteral("bot-demo"));
    return *pairing;
}

} // namespace vudozor::fake
