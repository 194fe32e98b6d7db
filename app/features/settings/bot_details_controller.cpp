#include "app/features/settings/bot_details_controller.h"

#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"

namespace vudozor {

namespace {

// A text field of a record; "" when it is missing or not text.
QString field(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? json::text(value) : QString();
}

} // namespace

BotDetailsController::BotDetailsController(BotDetailsServices services, Json bot, QObject* parent)
    : QObject(parent),
      services_(services),
      bot_(std::move(bot)),
      botId_(field(bot_, "botId")),
      nodeId_(services_.nodeId),
      data_(services_.nodes.nodeData(nodeId_)) {
    // A sign-out ends the computers' data; the page's texts follow the language.
    connect(&services_.session.accountChanged(), &ValueCounter::changed, this, &BotDetailsController::refresh);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &BotDetailsController::refresh);
    connect(data_.get(), &NodeData::changed, this, &BotDetailsController::refresh);
    refresh();
}

bool BotDetailsController::desktopHost() const {
    return json::at(data_->node(), "host") == "desktop";
}

QString BotDetailsController::modelKey() const {
    Json key = Json::array();
    for (const char* name : {"sourceId", "model", "modelSettings"}) key.push_back(json::at(bot_, name));
    return QString::fromStdString(key.dump());
}

QCoro::Task<Json> BotDetailsController::loadRoutines() {
    Json params = Json::object();
    params["botId"] = js(botId_);
    // Asked of the bot's computer, whichever is selected by now.
    return services_.relay.rpc(QStringLiteral("routines.list"), std::move(params), nodeId_);
}

void BotDetailsController::refresh() {
    const BotRecord* current = data_->bot(botId_);
    // Until the computer's first snapshot nothing is known of its bots: the record given stands.
    const bool known = data_->headSeq() > 0 || !data_->bots().empty();
    if (nodeId_.isEmpty() || botId_.isEmpty())
        gone_ = true;
    else if (!known)
        gone_ = false;
    else
        gone_ = !current || current->archived();
    if (current && !gone_) bot_ = current->json();
    Q_EMIT changed();
}

} // namespace vudozor
