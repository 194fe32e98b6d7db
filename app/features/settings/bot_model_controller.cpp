/*
 * Keeps one bot's model choice as editable state and turns it into a "bots.update" action. The
 * constructor seeds the state once from the node's bot record; later changes to that record are
 * not picked up. Setters emit changed() only on a real difference, and save() validates, awaits
 * the relay and leaves any refusal or error in notice_ for the view to show.
 */
#include "app/features/settings/bot_model_controller.h"

#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/relay_calls.h"
#include "app/features/settings/context_length_input.h"

#include <QPointer>

namespace vudozor {

BotModelController::BotModelController(RelayCalls& relay, QString nodeId, const NodeData& node, QString botId,
                                       QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), botId_(std::move(botId)) {
    const BotRecord* bot = node.bot(botId_);
    if (!bot) {
        missing_ = true;
        notice_ = ModelNotice::of(ModelText::botMissing);
        return;
    }
    const Json& record = bot->json();
    // A source that is not a string leaves sourceId_ empty, which keeps saveEnabled() false until
    // one is chosen.
    const Json& source = json::at(record, "sourceId");
    if (source.is_string()) sourceId_ = qs(source);
    const Json& model = json::at(record, "model");
    if (!model.is_null()) model_ = json::text(model);
    const Json& length = json::at(json::at(record, "modelSettings"), "contextLength");
    if (!length.is_null()) contextInput_ = json::text(length);
}

void BotModelController::setSelection(const std::optional<QString>& sourceId, const QString& model) {
    if (sourceId == sourceId_ && model == model_) return;
    sourceId_ = sourceId;
    model_ = model;
    Q_EMIT changed();
}

void BotModelController::setContextInput(const QString& text) {
    if (text == contextInput_) return;
    contextInput_ = text;
    Q_EMIT changed();
}

QCoro::Task<bool> BotModelController::save() {
    // saving_ is raised before the first suspension, so a second call made while one waits returns
    // here without sending anything.
    if (saving_ || missing_) co_return false;
    const QPointer<BotModelController> self(this);
    saving_ = true;
    notice_ = {};
    Q_EMIT changed();
    bool done = false;
    if (!sourceId_ || model_.isEmpty()) {
        notice_ = ModelNotice::of(ModelText::chooseModel);
    } else if (const auto length = parseContextLength(contextInput_); !length) {
        notice_ = ModelNotice::of(ModelText::enterPositiveInteger);
    } else {
        // The wire shape of this page's update: these keys in this order.
        Json params = Json::object();
        params["botId"] = js(botId_);
        params["sourceId"] = js(*sourceId_);
        params["model"] = js(model_);
        Json settings = Json::object();
        // The result nests two optionals: the outer one is empty for invalid input, handled above,
        // the inner one for no fixed limit. A parsed 32000 is sent as 32000, no limit as an
        // explicit null.
        settings["contextLength"] = *length ? Json(**length) : Json(nullptr);
        params["modelSettings"] = std::move(settings);
        try {
            co_await relay_.continueAction(QStringLiteral("bots.update"), std::move(params), nodeId_);
            done = true;
        } catch (...) {
            if (!self) co_return false;
            notice_ = ModelNotice::rawText(errorText(std::current_exception()));
        }
        // The controller can be destroyed during the await, so no member may be touched before
        // this check.
        if (!self) co_return false;
    }
    saving_ = false;
    Q_EMIT changed();
    co_return done;
}

} // namespace vudozor
