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
    : QObject(parent), services_(services), bot_(std::move(bot)), botId_(field(bot_, "botId")) {
    // The bot lives on the computer its record names, else on the one selected when it opened.
    nodeId_ = field(bot_, "nodeId");
    if (nodeId_.isEmpty()) nodeId_ = services_.nodes.selectedId();
    data_ = services_.nodes.nodeData(nodeId_);
    // A sign-out ends the computers' data; the page's texts follow the language.
    connect(&services_.session.accountChanged(), &ValueCounter::changed, this, &BotDetailsController::refresh);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &BotDetailsController::refresh);
    connect(&services_.nodes, &NodeRegistry::selectionChanged, this, &BotDetailsController::refresh);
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
    // Asked of the bot's computer, which is the selected one whenever the details show anything.
    return services_.relay.rpc(QStringLiteral("routines.list"), std::move(params), nodeId_);
}

void BotDetailsController::refresh() {
    // A computer that is no longer the selected one is not followed: its record would go stale.
    const bool selected = services_.nodes.selectedId() == nodeId_;
    const BotRecord* current = data_->bot(botId_);
    // Until the computer's first snapshot nothing is known of its bots: the record given stands.
    const bool known = data_->headSeq() > 0 || !data_->bots().empty();
    if (!selected || botId_.isEmpty())
        gone_ = true;
    else if (!known)
        gone_ = false;
    else
        gone_ = !current || current->archived();
    if (current && !gone_) bot_ = current->json();
    Q_EMIT changed();
}

} // namespace vudozor
