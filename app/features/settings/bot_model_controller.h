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

// The bot model page without its views: the bot's model source, model and maximum context as the
// user chooses them, and the save that updates the bot on its node as a deferrable action.
class BotModelController : public QObject {
    Q_OBJECT
public:
    // Reads the bot's record from the node's bot list once, here.
    // `node` is the data of `nodeId`, where the bot is and where the update goes.
    BotModelController(RelayCalls& relay, QString nodeId, const NodeData& node, QString botId,
                       QObject* parent = nullptr);

    const QString& botId() const { return botId_; }
    // The node does not list the bot: nothing can be saved for it.
    bool missing() const { return missing_; }
    const QString& contextInput() const { return contextInput_; }
    const std::optional<QString>& sourceId() const { return sourceId_; }
    const QString& model() const { return model_; }
    const ModelNotice& notice() const { return notice_; }
    bool saving() const { return saving_; }
    bool saveEnabled() const { return !saving_ && !missing_ && sourceId_ && !model_.isEmpty(); }

    // What the model selection reported.
    void setSelection(const std::optional<QString>& sourceId, const QString& model);
    void setContextInput(const QString& text);
    // Checks and queues the update; true once the node has taken it (the page then closes).
    QCoro::Task<bool> save();

Q_SIGNALS:
    void changed();

private:
    RelayCalls& relay_;
    const QString nodeId_;
    QString botId_;
    bool missing_ = false;
    QString contextInput_;
    std::optional<QString> sourceId_;
    QString model_;
    ModelNotice notice_;
    bool saving_ = false;
};

} // namespace vudozor
