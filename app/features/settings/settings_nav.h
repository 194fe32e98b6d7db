#pragma once

#include "app/ui/icons.h"
#include "app/ui/motion_context.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vudozor {

class Motion;

// One row of the settings navigation: 38 px high, 10 px, the icon at 18 px, 10 px, the title on
// one line cut with an ellipsis at 14 px. The active row lies on a `selected` fill with corners of
// 10 and shows its icon and title in `ink`, the title semi-bold; the others are clear, in
// `secondary`. The fill fades in and out over 180 ms (at once with reduced motion).
class SettingsNavRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;

    SettingsNavRow(MotionContext motion, Icon icon, const QString& title, bool active, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }
    // How far the fill is shown now, 0 … 1.
    double fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlatformLook& look_;
    Icon icon_;
    bool active_;
    Motion* motion_;
};

// The settings page's side navigation (`SettingsNav`): one row per section, 2 px apart, inset 12
// on the left, 30 on top, 8 on the right and 12 at the bottom. A row is keyed "settings-nav-"
// and its id; clicking it reports the id.
class SettingsNav : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString id;
        QString title;
        Icon icon;
    };

    SettingsNav(MotionContext motion, std::vector<Item> items, QString active,
                std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);

    void setActive(const QString& id);
    const QString& active() const { return active_; }
    const std::vector<Item>& items() const { return items_; }
    SettingsNavRow* row(const QString& id) const;

private:
    std::vector<Item> items_;
    QString active_;
    std::function<void(const QString&)> onSelect_;
    std::vector<SettingsNavRow*> rows_;
};

} // namespace vudozor
