/*
 * Keeps the state behind assigning a catalog model to a bot. The constructor reads the setting,
 * its provider and the bot's record without any call; prepare() then asks the node for its sources
 * to find the starting one, setSelection() follows the chooser, and save() sends the pair. Both
 * coroutines watch themselves through a QPointer, because the object may be deleted while they
 * wait.
 */
#include "app/features/settings/setting_model_editor.h"

#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/relay_calls.h"

#include <QPointer>

namespace vudozor {

// "cron.model" must be tested first: it also ends in ".model" and would otherwise become
// "cron.provider". A key without that ending comes back unchanged.
QString SettingModelEditor::providerKey(const QString& key) {
    if (key == QLatin1String("cron.model")) return QStringLiteral("cron.model_provider");
    if (key.endsWith(QLatin1String(".model"))) return key.chopped(6) + QStringLiteral(".provider");
    return key;
}

SettingModelEditor::SettingModelEditor(RelayCalls& relay, QString nodeId, const NodeData& node, QString botId,
                                       const Json& field, const Json& allFields, QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), botId_(std::move(botId)) {
    key_ = json::text(json::at(field, "key"));
    const Json& value = json::at(field, "value");
    // A null value leaves model_ empty, which keeps saveEnabled() false until a model is chosen.
    if (!value.is_null()) model_ = json::text(value);
    if (const BotRecord* bot = node.bot(botId_)) {
        const Json& source = json::at(bot->json(), "sourceId");
        if (source.is_string()) botSource_ = qs(source);
    } else {
        // Nothing resets this flag, so saving stays disabled for the life of the editor.
        missing_ = true;
        notice_ = ModelNotice::of(ModelText::botMissing);
    }
    const QString wanted = providerKey(key_);
    // The first field with the wanted key wins. If none matches, provider_ stays null, which
    // prepare() treats as following the bot.
    if (allFields.is_array())
        for (const Json& other : allFields)
            if (json::text(json::at(other, "key")) == wanted) {
                provider_ = json::at(other, "value");
                break;
            }
}

QCoro::Task<void> SettingModelEditor::prepare() {
    const QPointer<SettingModelEditor> self(this);
    const Json answer = co_await relay_.rpc(QStringLiteral("providers.list"), Json::object(), nodeId_);
    if (!self) co_return;
    const bool followsBot = provider_.is_null() || provider_ == "" || provider_ == "auto" || provider_ == "main";
    if (followsBot) {
        sourceId_ = botSource_;
    } else {
        // The first source with the provider is taken. Without a match no source is set, and Save
        // stays disabled until the user picks one.
        sourceId_.reset();
        const Json& sources = json::at(answer, "sources");
        if (sources.is_array())
            for (const Json& source : sources)
                if (json::at(source, "provider") == provider_) {
                    const Json& id = json::at(source, "sourceId");
                    if (!id.is_null()) sourceId_ = json::text(id);
                    break;
                }
    }
    Q_EMIT changed();
}

void SettingModelEditor::setSelection(const std::optional<QString>& sourceId, const QString& model) {
    // An unchanged pair emits nothing, which spares the listeners a needless refresh.
    if (sourceId == sourceId_ && model == model_) return;
    sourceId_ = sourceId;
    model_ = model;
    Q_EMIT changed();
}

QCoro::Task<bool> SettingModelEditor::save() {
    if (!saveEnabled()) co_return false;
    const QPointer<SettingModelEditor> self(this);
    // Set before the wait, so that saveEnabled() turns a second save() away while this one runs.
    saving_ = true;
    notice_ = {};
    Q_EMIT changed();
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["key"] = js(key_);
    params["sourceId"] = js(*sourceId_);
    params["model"] = js(model_);
    try {
        co_await relay_.continueAction(QStringLiteral("models.assign"), std::move(params), nodeId_);
    } catch (...) {
        if (!self) co_return false;
        notice_ = ModelNotice::rawText(errorText(std::current_exception()));
        saving_ = false;
        Q_EMIT changed();
        co_return false;
    }
    // The node has answered by now, so the result is true even if the editor is gone.
    if (!self) co_return true;
    saving_ = false;
    Q_EMIT changed();
    co_return true;
}

} // namespace vudozor
