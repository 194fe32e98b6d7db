#pragma once

#include "app/data/one_shot.h"
#include "app/ui/icons.h"

#include <QMenu>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace vudozor {

class PlatformLook;
class PopupSurface;
class TextLabel;

// The content of a menu entry (`MenuRow`): an 18-px slot with the leading view (it wins) or the
// icon at 17 in `secondary`, 10 px, the label in body-medium at 14 in `ink` on one line, then
// 12 px and the trailing view, its icons at 16 and its texts at 13 in `muted`.
class MenuRow : public QWidget {
    Q_OBJECT
public:
    MenuRow(Icon icon, QWidget* leading, const QString& label, QWidget* trailing, QWidget* parent = nullptr);

    TextLabel* label() const { return label_; }
    QWidget* trailing() const { return trailing_; }

private:
    TextLabel* label_;
    QWidget* trailing_;
};

// A popup-menu entry (`menuItem`): 36 high, 16 px at each side, a MenuRow, carrying its value;
// `key` becomes the entry's view key.
struct MenuItem {
    QString label;
    QVariant value;
    Icon icon;
    QString key;
    QWidget* leading = nullptr;
    QWidget* trailing = nullptr;
    bool enabled = true;
};

MenuItem menuItem(const QString& label, const QVariant& value, Icon icon = {}, const QString& key = {},
                  QWidget* leading = nullptr, QWidget* trailing = nullptr);

// A trailing check mark (the selected entry of a select).
QWidget* menuCheckMark();

// The theme's popup menu: `raised`, corners of 16 with a hairline edge, 6 px above and below the
// entries, a soft shadow where the platform composites translucent windows (PopupSurface). It
// opens without blocking (one at a time: opening one closes the last) and completes with the
// chosen value, or none when dismissed.
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    PopupMenu(const PlatformLook& look, QWidget* parent);
    ~PopupMenu() override;

    void addItem(const MenuItem& item);
    void addDivider();
    // Highlights the entry with this value (the keyboard starts there).
    void setInitialValue(const QVariant& value);
    // Width bounds of the menu's card (without its shadow margin).
    void setCardWidth(int minimum, int maximum);
    // The room around the card in the menu's window (its shadow's margin, or none).
    int margin() const;
    // The card's size as the menu will open.
    QSize cardSize() const;

    // Shows the card's top-left corner at a global position and completes when the menu closes.
    QCoro::Task<std::optional<QVariant>> open(QPoint globalTopLeft);

    // The menu shown now, if any.
    static PopupMenu* current();

    void choose(QAction* action);
    int highlighted() const { return highlighted_; }
    void setHighlighted(int index);
    QList<QAction*> entries() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PopupSurface* surface_;
    std::optional<QVariant> chosen_;
    OneShot<std::optional<QVariant>> result_;
    int highlighted_ = -1;
};

// A dropdown select (`MenuSelect`) in the look of a text field: the field label, the current
// option's label, an expand-more icon. Clicking it opens a menu 4 px under it, exactly as wide,
// with the options (keys "select-<value>") and a check mark at the current one; choosing an
// entry calls the change action (also for the current value). Disabled without options or
// without a change action.
class MenuSelect : public QWidget {
    Q_OBJECT
public:
    using Option = std::pair<QVariant, QString>;

    MenuSelect(const PlatformLook& look, const QVariant& value, std::vector<Option> options,
               std::function<void(const QVariant&)> onChanged, const QString& label, QWidget* parent = nullptr);

    void setValue(const QVariant& value);
    QVariant value() const { return value_; }
    void setOptions(std::vector<Option> options);
    void setOnChanged(std::function<void(const QVariant&)> onChanged);
    // The label of the option equal to the value, empty when none is.
    QString shownText() const;
    bool isOpen() const { return bool(menu_); }
    PopupMenu* menu() const { return menu_; }

    // Opens the menu; completes when it has closed.
    QCoro::Task<void> open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateEnabled();
    QRectF boxRect() const;

    const PlatformLook& look_;
    QVariant value_;
    std::vector<Option> options_;
    std::function<void(const QVariant&)> onChanged_;
    QString label_;
    QPointer<PopupMenu> menu_;
};

} // namespace vudozor
