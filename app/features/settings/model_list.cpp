/*
 * Lists model names in a QListView whose rows are painted by a delegate instead of being widgets.
 * ModelListModel holds the full names and a list of indexes into them; a search replaces the
 * indexes through setRows while the selected name stays. The delegate reads name and selection
 * through the model's roles, and a tap goes from the view's `clicked` through nameAt to the
 * callback.
 */
#include "app/features/settings/model_list.h"

#include "app/ui/app_theme.h"
#include "app/ui/icons.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace vudozor {

namespace {

class ModelRowDelegate final : public QStyledItemDelegate {
public:
    explicit ModelRowDelegate(QWidget* view) : QStyledItemDelegate(view), view_(view) {}

    // Has to be the same for each row, because the view is set to uniform item sizes and applies
    // one hint to the whole list. The width is nominal: paint works with the rectangle it is
    // handed.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(100, ModelListView::kRowHeight);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Tone& tone = toneOf(view_);
        const bool selected = index.data(ModelListModel::SelectedRole).toBool();
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (selected)
            p->fillRect(r, tone.selected);
        else if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, tone.hover);
        const QFont font = themeOf(view_).font(TextRole::bodyMedium);
        p->setFont(font);
        p->setPen(tone.ink);
        // Keeps the name clear of the check mark. In a row 440 wide at x = 0 a selected name ends
        // at 440 - 42 = 398, and the mark's box starts at 439 - 36 = 403.
        const int checkRoom = selected ? 30 : 0;
        const QRect textRect = r.adjusted(12, 0, -12 - checkRoom, 0);
        const QString name = index.data(Qt::DisplayRole).toString();
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(font).elidedText(name, Qt::ElideRight, textRect.width()));
        if (selected)
            paintIcon(*p, QRectF(r.right() - 36, r.top(), 24, r.height()), Icon::named("check"), 18, tone.ink);
        p->restore();
    }

private:
    QWidget* view_;
};

} // namespace

ModelListModel::ModelListModel(QString keyPrefix, QObject* parent)
    : QAbstractListModel(parent), keyPrefix_(std::move(keyPrefix)) {}

// The indexes in `visible` must be valid for `names`. Both are swapped inside one model reset, so
// the view never reads new indexes against old names. `selected_` is left alone: a selected row
// that a search hides is marked again once it returns.
void ModelListModel::setRows(const ModelNames& names, std::vector<int> visible) {
    beginResetModel();
    names_ = names;
    visible_ = std::move(visible);
    endResetModel();
}

void ModelListModel::setSelected(const QString& name) {
    if (name == selected_) return;
    // The old row has to be looked up before `selected_` changes. Either row may be -1, for an
    // empty or filtered-out name, and is then not repainted.
    const int before = rowOf(selected_);
    selected_ = name;
    const int after = rowOf(selected_);
    for (int row : {before, after})
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row));
}

int ModelListModel::rowOf(const QString& name) const {
    if (name.isEmpty()) return -1;
    for (size_t i = 0; i < visible_.size(); ++i)
        if (names_.names()[visible_[i]] == name) return int(i);
    return -1;
}

QString ModelListModel::nameAt(int row) const {
    // A null string means no such row, which the tap handler tells apart from a name by isNull.
    if (row < 0 || size_t(row) >= visible_.size()) return QString();
    return names_.names()[visible_[size_t(row)]];
}

int ModelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant ModelListModel::data(const QModelIndex& index, int role) const {
    const QString name = nameAt(index.row());
    if (name.isNull() && !index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return name;
    case KeyRole: return keyPrefix_ + name;
    case SelectedRole: return name == selected_;
    default: return {};
    }
}

ModelListView::ModelListView(QString keyPrefix, std::function<void(const QString&)> onTap, QWidget* parent)
    : QListView(parent) {
    model_ = new ModelListModel(std::move(keyPrefix), this);
    setModel(model_);
    setItemDelegate(new ModelRowDelegate(this));
    setUniformItemSizes(true);
    // The check mark follows the model's `selected_`, not the view's own selection, which is
    // switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the surface painted by the parent show through behind the rows.
    viewport()->setAutoFillBackground(false);
    connect(this, &QAbstractItemView::clicked, this, [this, onTap = std::move(onTap)](const QModelIndex& index) {
        const QString name = model_->nameAt(index.row());
        if (!name.isNull() && onTap) onTap(name);
    });
}

QRect ModelListView::rowRect(const QString& name) const {
    const int row = model_->rowOf(name);
    return row < 0 ? QRect() : visualRect(model_->index(row));
}

} // namespace vudozor
