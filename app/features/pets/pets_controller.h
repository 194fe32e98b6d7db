#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class Clock;
class RelayCalls;

// The pets page without its views: the description, name and image provider of a new pet, the
// one path of every change ("pets.manage", followed every 500 ms while it runs), the drafts of a
// finished generation and the key whose rise makes the gallery load afresh.
class PetsController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kPollMs = 500;

    // Every call goes to `nodeId`, the node of the bot.
    PetsController(RelayCalls& relay, QString nodeId, Clock& clock, QString botId, QString prompt = {},
                   QObject* parent = nullptr);

    const QString& botId() const { return botId_; }
    const QString& prompt() const { return prompt_; }
    const QString& name() const { return name_; }
    const QString& provider() const { return provider_; }
    const QString& error() const { return error_; }
    int reloadKey() const { return reloadKey_; }
    const std::optional<Json>& candidates() const { return candidates_; }
    const std::optional<Json>& operation() const { return operation_; }
    // An operation runs.
    bool busy() const;
    // The running operation's detail as text.
    QString detail() const;

    void setPrompt(const QString& text) { prompt_ = text; }
    void setName(const QString& text) { name_ = text; }
    void setProvider(const QString& id);

    // Starts a change and follows it to its end.
    QCoro::Task<void> action(QString name, Json fields = Json::object());
    QCoro::Task<void> select(QString slug);
    QCoro::Task<void> disable();
    QCoro::Task<void> generate();
    QCoro::Task<void> hatch(Json draft);

Q_SIGNALS:
    void changed();

private:
    RelayCalls& relay_;
    const QString nodeId_;
    Clock& clock_;
    QString botId_;
    QString prompt_;
    QString name_;
    QString provider_;
    QString error_;
    int reloadKey_ = 0;
    std::optional<Json> candidates_;
    std::optional<Json> operation_;
};

} // namespace vudozor
