#pragma once

#include "app/features/settings/hermes_settings_controller.h"

#include <QAbstractListModel>
#include <QFont>
#include <QListView>

#include <functional>
#include <vector>

namespace vudozor {

// The items of the settings list: category headings, setting rows (drawn as the rows of one
// panel per category), or the line that nothing matched. No item is a widget of its own, so a
// search over the whole profile re-lists within a frame.
class HermesSettingsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { heading, row, empty };
    struct Item {
        Kind kind = Kind::row;
        // The field (index into the controller's fields) of a row.
        int field = -1;
        // The heading's text.
        QString text;
        // The row's place in its panel.
        bool first = false;
        bool last = false;
    };
    static constexpr int KindRole = Qt::UserRole + 1;
    // The setting's key of a row.
    static constexpr int KeyRole = Qt::UserRole + 2;
    // What the row's end shows: "switch-on", "switch-off", "lock", "chevron" or "".
    static constexpr int TrailingRole = Qt::UserRole + 3;
    // The row reacts to a tap (an editable setting).
    static constexpr int TappableRole = Qt::UserRole + 4;
    // The subtitle's lines joined by line feeds, and the key line ("" when the title is the key).
    static constexpr int SubtitleRole = Qt::UserRole + 5;
    static constexpr int KeyLineRole = Qt::UserRole + 6;

    explicit HermesSettingsListModel(const HermesSettingsController& controller, QObject* parent = nullptr);

    // Rebuilds the items from the controller's sections.
    void rebuild();
    const Item& item(int row) const { return items_[size_t(row)]; }
    const std::vector<Item>& items() const { return items_; }
    // The row showing a setting, -1 when none does.
    int rowOf(const QString& key) const;

    // The subtitle of a field's row: description, value label and, for a setting only the model
    // page changes, the line that says so.
    QStringList subtitle(const SettingField& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const HermesSettingsController& controller_;
    std::vector<Item> items_;
};

// The settings list: a column at most 560 wide, one heading and panel per category, each row with
// its title, subtitle and key line, and at its end a switch, a lock or a chevron. A tap on an
// editable row hands its field to `onTap`.
class HermesSettingsList : public QListView {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;

    HermesSettingsList(const HermesSettingsController& controller, std::function<void(int field)> onTap,
                       QWidget* parent = nullptr);

    HermesSettingsListModel* items() const { return model_; }
    const HermesSettingsController& controller() const { return controller_; }
    // Re-lists the controller's sections and returns to the top; `newData` after a load, whose
    // texts are measured anew.
    void rebuild(bool newData);
    // The rectangle of a setting's row in the viewport (empty when none shows it).
    QRect rowRect(const QString& key) const;

    // The widths the rows' texts are measured for (the panel's inner column).
    int columnWidth() const;
    int sidePadding() const;

private:
    const HermesSettingsController& controller_;
    HermesSettingsListModel* model_;
};

} // namespace vudozor
