#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_texts.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class NodeData;
class RelayCalls;

// The model dialog of a catalog-model setting (an auxiliary task's, delegation's or scheduled
// jobs' model) without its views: the source and model it starts on, and the save that assigns
// the pair to the bot through the delivery queue.
class SettingModelEditor : public QObject {
    Q_OBJECT
public:
    // The setting holding the provider of a model setting ("cron.model" → "cron.model_provider",
    // "auxiliary.vision.model" → "auxiliary.vision.provider").
    static QString providerKey(const QString& key);

    // Reads the bot's record (in `node`, the data of `nodeId`) and the provider from the page's
    // unfiltered fields once, here; its calls go to `nodeId`.
    SettingModelEditor(RelayCalls& relay, QString nodeId, const NodeData& node, QString botId, const Json& field,
                       const Json& allFields, QObject* parent = nullptr);

    const QString& key() const { return key_; }
    // The node does not list the bot: there is nothing to assign the model to.
    bool missing() const { return missing_; }
    const Json& provider() const { return provider_; }
    const std::optional<QString>& sourceId() const { return sourceId_; }
    const QString& model() const { return model_; }
    bool saving() const { return saving_; }
    const ModelNotice& notice() const { return notice_; }
    bool saveEnabled() const { return !saving_ && !missing_ && sourceId_ && !model_.isEmpty(); }

    // Works out the starting source from the node's sources; a failure propagates (no dialog).
    QCoro::Task<void> prepare();
    // What the model chooser reported.
    void setSelection(const std::optional<QString>& sourceId, const QString& model);
    // Queues the assignment; true once the node answered, false with the failure in notice().
    QCoro::Task<bool> save();

Q_SIGNALS:
    void changed();

private:
    RelayCalls& relay_;
    const QString nodeId_;
    QString botId_;
    QString key_;
    bool missing_ = false;
    std::optional<QString> botSource_;
    Json provider_;
    std::optional<QString> sourceId_;
    QString model_;
    bool saving_ = false;
    ModelNotice notice_;
};

} // namespace vudozor
