#pragma once

#include "app/features/settings/model_selection_controller.h"

#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <vector>

namespace vudozor {

// The rows a model list shows: the names the search lets through, and which one is selected.
// Filtering swaps the index list only; no row is a widget of its own, so a source of thousands
// of models filters within a frame.
class ModelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row's view key: the list's prefix and the model name.
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int SelectedRole = Qt::UserRole + 2;

    explicit ModelListModel(QString keyPrefix, QObject* parent = nullptr);

    void setRows(const ModelNames& names, std::vector<int> visible);
    void setSelected(const QString& name);
    const QString& selected() const { return selected_; }
    // The row showing this name, -1 when none does.
    int rowOf(const QString& name) const;
    QString nameAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QString keyPrefix_;
    ModelNames names_;
    std::vector<int> visible_;
    QString selected_;
};

// A list of model names in dense rows of 40 px: the name on one line cut with an ellipsis, and a
// check mark of 18 px at the selected one. Tapping a row hands its name to `onTap`.
class ModelListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    ModelListView(QString keyPrefix, std::function<void(const QString&)> onTap, QWidget* parent = nullptr);

    ModelListModel* rows() const { return model_; }
    // The rectangle of the row showing this name (empty when none does), in the viewport.
    QRect rowRect(const QString& name) const;

private:
    ModelListModel* model_;
};

} // namespace vudozor
