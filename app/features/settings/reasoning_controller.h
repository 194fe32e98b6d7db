#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vudozor {

class RelayCalls;

// The reasoning slider without its views: the node's catalog of effort levels for one bot, the
// level in force, the menu's state and the saving of a chosen level as a deferrable action. The
// bot is one of `nodeId`'s, which every load and save asks.
class ReasoningController : public QObject {
    Q_OBJECT
public:
    using OnSaving = std::function<void(bool saving)>;

    ReasoningController(RelayCalls& relay, QString nodeId, QString botId, QObject* parent = nullptr);

    const QString& botId() const { return botId_; }
    const std::optional<Json>& catalog() const { return catalog_; }
    const std::optional<QString>& effort() const { return effort_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& error() const { return error_; }
    bool menuOpen() const { return menuOpen_; }
    bool enabled() const { return enabled_; }
    // The catalog's levels, left to right (none without a catalog).
    QStringList levels() const;
    // The control takes no room: no error and no level to show.
    bool hidden() const { return !error_ && levels().isEmpty(); }
    // The button, the slider and the level buttons do nothing.
    bool disabled() const { return saving_ || !enabled_; }
    // The slider's position: the index of the shown effort, 0 when it is none or not a level.
    int sliderIndex() const;

    void setOnSaving(OnSaving onSaving) { onSaving_ = std::move(onSaving); }
    // The host's properties: another bot or revision loads again, the menu closed first; turning
    // `enabled` on loads again; while it is off the menu stays closed.
    void setBotId(const QString& botId);
    void setRevision(int revision);
    void setEnabled(bool enabled);

    QCoro::Task<void> load();
    QCoro::Task<void> save(QString level);
    void reload();
    void toggleMenu();
    void closeMenu();
    // The thumb moved to a slider value: the shown effort follows the nearest level, unsaved.
    void drag(double value);
    // The thumb was let go: saves the level under it.
    void release(double value);
    // A level button was pressed.
    void choose(const QString& level);

Q_SIGNALS:
    void changed();
    // A save failed: the views show this text as a notice.
    void saveFailed(const QString& text);

private:
    std::optional<QString> levelAt(double value) const;

    RelayCalls& relay_;
    const QString nodeId_;
    QString botId_;
    std::optional<int> revision_;
    bool enabled_ = true;
    OnSaving onSaving_;
    std::optional<Json> catalog_;
    std::optional<QString> effort_;
    bool saving_ = false;
    std::optional<QString> error_;
    uint64_t loads_ = 0;
    bool menuOpen_ = false;
};

} // namespace vudozor
