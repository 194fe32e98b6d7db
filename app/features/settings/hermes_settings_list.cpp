/*
 * Shows the controller's sections as one list of painted rows, without a widget for each setting.
 * The model flattens the sections into headings and rows that hold field indexes, the delegate
 * measures and paints from those indexes, and the view turns a click into the index for its
 * callback. New data needs rebuild(true) before the next painting, as the old indexes and measures
 * belong to replaced fields. A new query needs just rebuild(false), because the measures are kept
 * by field and not by row.
 */
#include "app/features/settings/hermes_settings_list.h"

#include "app/data/session_info.h"
#include "app/features/settings/switch_mark.h"
#include "app/ui/app_theme.h"
#include "app/ui/icons.h"
#include "app/ui/painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <cmath>

namespace vudozor {

namespace {

// The paddings enter both the measuring and the painting of a row, so both have to go on using the
// same constants or texts will be cut or leave gaps.
constexpr int kPadTop = 10;
constexpr int kPadBottom = 10;
constexpr int kPadLeft = 16;
constexpr int kPadRight = 14;
// Width of the cell for the switch, lock or chevron. A row with such a mark gives up 4 more as a
// gap, 52 in all.
constexpr int kTrailing = 48;
// The space around a heading is part of its own height; painting takes the same amounts off again
// to place the text.
constexpr int kHeadingAbove = 18;
constexpr int kHeadingBelow = 6;
constexpr int kEmptyPad = 24;
constexpr double kPanelRadius = 14;

// The order decides: a sensitive field shows the lock even when it can be edited, and a sensitive
// boolean gets the lock because it is not a switch. An empty result means no mark, and the text
// may use that room.
QString trailingOf(const SettingField& field) {
    if (field.isSwitch())
        return json::isTrue(json::at(field.json, "value")) ? QStringLiteral("switch-on") : QStringLiteral("switch-off");
    if (field.sensitive) return QStringLiteral("lock");
    if (field.editable) return QStringLiteral("chevron");
    return {};
}

// Fonts and measures of the rows; the texts' advances are measured once per field and kept, so
// laying the list out for another query or width is arithmetic.
class SettingsRowDelegate final : public QStyledItemDelegate {
public:
    SettingsRowDelegate(HermesSettingsList* view, const HermesSettingsController& controller)
        : QStyledItemDelegate(view), view_(view), controller_(controller) {}

    // New data: every text is measured again, at once, so no keystroke pays for it.
    void resetMeasures() {
        // The caches notice by themselves just a changed number of fields or lines. A reload
        // usually brings as many as before with other texts, so they have to be emptied here.
        advances_.clear();
        heights_.clear();
        const auto& fields = controller_.fields();
        for (size_t i = 0; i < fields.size(); ++i) advances(int(i), view_->items()->subtitle(fields[i]));
    }

    // Each item claims the full viewport width; the narrower centred column is worked out when
    // painting.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& item = view_->items()->item(index.row());
        const int width = view_->viewport()->width();
        switch (item.kind) {
        case HermesSettingsListModel::Kind::heading:
            return QSize(width, kHeadingAbove + metrics(TextRole::titleSmall).height() + kHeadingBelow);
        case HermesSettingsListModel::Kind::empty:
            return QSize(width, 2 * kEmptyPad + metrics(TextRole::bodySmall).height());
        case HermesSettingsListModel::Kind::row: break;
        }
        // Heights depend on the field and the width only: kept until either changes.
        if (width != heightsWidth_ || heights_.size() != controller_.fields().size()) {
            // A height of -1 means not worked out yet. A new width drops all of them, since the
            // texts wrap differently.
            heights_.assign(controller_.fields().size(), -1);
            heightsWidth_ = width;
        }
        // Headings and the empty line carry the field index -1 and have returned above, so the
        // index is a real one here.
        int& height = heights_[size_t(item.field)];
        if (height < 0) height = rowHeight(item.field);
        return QSize(width, height);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& item = view_->items()->item(index.row());
        const Tone& tone = toneOf(view_);
        const Theme& theme = themeOf(view_);
        const QRect full = option.rect;
        const int left = view_->sidePadding();
        // The column is placed by the view's side padding; just the top and height come from the
        // item's rectangle.
        const QRect column(left, full.top(), view_->columnWidth(), full.height());
        // Each way out of this function has to restore the painter, as it is shared with the other
        // items.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (item.kind == HermesSettingsListModel::Kind::heading) {
            p->setFont(theme.font(TextRole::titleSmall));
            p->setPen(tone.ink);
            const QRect text = column.adjusted(2, kHeadingAbove, 0, -kHeadingBelow);
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(p->font()).elidedText(item.text, Qt::ElideRight, text.width()));
            p->restore();
            return;
        }
        if (item.kind == HermesSettingsListModel::Kind::empty) {
            p->setFont(theme.font(TextRole::bodySmall));
            p->setPen(tone.muted);
            p->drawText(column, Qt::AlignCenter, item.text);
            p->restore();
            return;
        }
        const SettingField& field = controller_.fields()[size_t(item.field)];
        // The panel's part behind this row: rounded at the panel's ends.
        QPainterPath panel;
        const QRectF box(column);
        // Rows of a section touch, so their separate shapes look like one panel. A single row is
        // first and last and gets four round corners; a middle row has radius 0 and is a plain
        // rectangle.
        const double top = item.first ? kPanelRadius : 0;
        const double bottom = item.last ? kPanelRadius : 0;
        // The path runs clockwise from below the top left corner. Each arc's box is twice the
        // radius wide, and its negative sweep of 90 degrees ends where the next edge starts.
        panel.moveTo(box.left(), box.top() + top);
        if (top) panel.arcTo(QRectF(box.left(), box.top(), 2 * top, 2 * top), 180, -90);
        panel.lineTo(box.right() - top, box.top());
        if (top) panel.arcTo(QRectF(box.right() - 2 * top, box.top(), 2 * top, 2 * top), 90, -90);
        panel.lineTo(box.right(), box.bottom() - bottom);
        if (bottom)
            panel.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
        panel.lineTo(box.left() + bottom, box.bottom());
        if (bottom) panel.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
        panel.closeSubpath();
        p->fillPath(panel, tone.surface);
        // The hover tint is kept to rows that answer a click.
        if (field.editable && (option.state & QStyle::State_MouseOver)) p->fillPath(panel, tone.hover);
        // The line lies on the row's upper edge, so the first row has none, and it starts 16 in,
        // level with the text.
        if (!item.first) p->fillRect(QRectF(box.left() + 16, box.top(), box.width() - 16, 0.5), tone.hairline);

        const QString trailing = trailingOf(field);
        // rowHeight() works with the same text width; a different one here would wrap the text
        // into a height not reserved for it.
        const int textWidth = textWidthFor(trailing);
        int y = column.top() + kPadTop;
        const QFont titleFont = theme.font(TextRole::bodyLarge);
        p->setFont(titleFont);
        p->setPen(tone.ink);
        const int titleHeight = QFontMetrics(titleFont).height();
        p->drawText(QRect(column.left() + kPadLeft, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(field.text.title, Qt::ElideRight, textWidth));
        // The gap of 2 is also in rowHeight(), as is the one above the key line further down.
        y += titleHeight + 2;

        const QFont small = theme.font(TextRole::bodySmall);
        const QFontMetrics smallMetrics(small);
        p->setFont(small);
        p->setPen(tone.secondary);
        const QStringList lines = view_->items()->subtitle(field);
        // The same allotment gave the row its height, so the lines drawn here fit into it.
        std::vector<int> allotted = allot(item.field, lines, textWidth);
        for (int i = 0; i < lines.size(); ++i) {
            y = drawParagraph(*p, lines[i], allotted[size_t(i)], QPoint(column.left() + kPadLeft, y), textWidth,
                              smallMetrics);
        }
        // A field without a title of its own shows its key as the title, and the key line would
        // repeat it.
        if (field.text.title != field.key) {
            const QFont keyFont = keyLineFont();
            p->setFont(keyFont);
            p->setPen(tone.muted);
            const int h = QFontMetrics(keyFont).height();
            p->drawText(QRect(column.left() + kPadLeft, y + 2, textWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(keyFont).elidedText(field.key, Qt::ElideRight, textWidth));
        }

        // The right edge of an integer rectangle is its last pixel, hence the 1. A column from 100
        // with width 400 ends at 499, the cell starts at 499 - 14 - 48 + 1 = 438 and ends at 486,
        // which leaves 14 to the edge at 500.
        const QRectF end(column.right() - kPadRight - kTrailing + 1, column.top(), kTrailing, column.height());
        if (trailing.startsWith(QLatin1String("switch")))
            SwitchMark::paint(*p, end, trailing == QLatin1String("switch-on"), field.editable, tone);
        else if (trailing == QLatin1String("lock"))
            paintIcon(*p, end, Icon::named("lock"), 18, tone.muted);
        else if (trailing == QLatin1String("chevron"))
            paintIcon(*p, end, Icon::named("chevron_right"), 20, tone.muted);
        p->restore();
    }

private:
    QFontMetrics metrics(TextRole role) const { return QFontMetrics(themeOf(view_).font(role)); }

    QFont keyLineFont() const {
        QFont font = themeOf(view_).font(TextRole::bodySmall);
        font.setPixelSize(12);
        return font;
    }

    int textWidthFor(const QString& trailing) const {
        // A 500 wide column leaves 418 for the text beside a mark and 470 without one. The floor
        // of 40 keeps the width positive in a very narrow window.
        const int room = view_->columnWidth() - kPadLeft - kPadRight - (trailing.isEmpty() ? 0 : kTrailing + 4);
        return std::max(room, 40);
    }

    // The measured advance of each subtitle line of a field.
    const std::vector<double>& advances(int fieldIndex, const QStringList& lines) const {
        // The cache has one entry for each field, shown or not, so a search can bring a field back
        // without measuring it again.
        if (advances_.size() != controller_.fields().size()) advances_.assign(controller_.fields().size(), {});
        std::vector<double>& kept = advances_[size_t(fieldIndex)];
        // An entry is empty until first asked for. A line whose text changed while the number of
        // lines stayed the same is not noticed here; resetMeasures() covers that.
        if (kept.size() != size_t(lines.size())) {
            const QFontMetricsF m(themeOf(view_).font(TextRole::bodySmall));
            kept.clear();
            for (const QString& line : lines) kept.push_back(m.horizontalAdvance(line));
        }
        return kept;
    }

    // The lines each subtitle line may take: what it needs at this width, at most the number of
    // lines plus 2 in all.
    std::vector<int> allot(int fieldIndex, const QStringList& lines, int width) const {
        const std::vector<double>& widths = advances(fieldIndex, lines);
        // Two lines at width 400 have a budget of 4. Advances of 900 and 300 need 3 and 1 and get
        // them; with 1500 and 300 the first takes all 4 and the second gets 0, so it is not drawn.
        int budget = int(lines.size()) + 2;
        std::vector<int> out;
        for (size_t i = 0; i < widths.size(); ++i) {
            // An empty text still takes one line. The division is an estimate: breaking at words
            // can need more lines than this, and drawParagraph() then cuts the last one short.
            const int needed = std::max(1, int(std::ceil(widths[i] / std::max(width, 1))));
            const int given = std::min(needed, std::max(budget, 0));
            out.push_back(given);
            budget -= given;
        }
        return out;
    }

    int rowHeight(int fieldIndex) const {
        const SettingField& field = controller_.fields()[size_t(fieldIndex)];
        const QStringList lines = view_->items()->subtitle(field);
        int count = 0;
        for (int n : allot(fieldIndex, lines, textWidthFor(trailingOf(field)))) count += n;
        // Follows the steps of the painting from top to bottom. With a title height of 20, a line
        // spacing of 16 and 2 lines this is 10 + 20 + 2 + 32 = 64; a key line of 15 brings it to
        // 81 and the bottom padding to 91.
        int height =
            kPadTop + metrics(TextRole::bodyLarge).height() + 2 + count * metrics(TextRole::bodySmall).lineSpacing();
        if (field.text.title != field.key) height += 2 + QFontMetrics(keyLineFont()).height();
        // Short rows are raised to 56.
        return std::max(56, height + kPadBottom);
    }

    // Lays a line out in at most `maxLines` lines, the last one cut with an ellipsis when text
    // remains; returns the y under it.
    static int drawParagraph(QPainter& p, const QString& text, int maxLines, QPoint at, int width,
                             const QFontMetrics& m) {
        // A line that was allotted nothing leaves the position where it was.
        if (maxLines <= 0) return at.y();
        QTextLayout layout(text, p.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int y = at.y();
        int drawn = 0;
        while (drawn < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // Positions are relative to the layout; the place in the row is added when the line is
            // drawn.
            line.setPosition(QPointF(0, drawn * m.lineSpacing()));
            ++drawn;
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const bool lastAllowed = i == layout.lineCount() - 1;
            const int end = line.textStart() + line.textLength();
            // Text left over after the last line laid out means the limit was reached.
            if (lastAllowed && end < text.size()) {
                // The rest starts at the beginning of this line and not after it, so the line is
                // filled up to the ellipsis. Drawing text takes a baseline, which is why the
                // ascent is added, while a layout line is drawn from its top.
                const QString rest = text.mid(line.textStart());
                p.drawText(QPointF(at.x(), y + i * m.lineSpacing() + m.ascent()),
                           m.elidedText(rest, Qt::ElideRight, width));
            } else {
                line.draw(&p, QPointF(at.x(), y));
            }
        }
        // Counts the lines really laid out, so a text that wrapped into fewer than allowed pulls
        // the next one up.
        return y + layout.lineCount() * m.lineSpacing();
    }

    HermesSettingsList* view_;
    const HermesSettingsController& controller_;
    // Mutable because Qt asks for sizes and painting through const methods, and these fill the
    // caches on demand.
    mutable std::vector<std::vector<double>> advances_;
    mutable std::vector<int> heights_;
    // No real width is -1, so the first row asked for sets up the heights.
    mutable int heightsWidth_ = -1;
};

} // namespace

HermesSettingsListModel::HermesSettingsListModel(const HermesSettingsController& controller, QObject* parent)
    : QAbstractListModel(parent), controller_(controller) {}

// A switch gives one line, since its mark already shows the value. An editable or sensitive field
// gives two, and a read-only one that is neither gives a third that says where to change it.
// Measuring and painting both rely on this order and number.
QStringList HermesSettingsListModel::subtitle(const SettingField& field) const {
    QStringList lines;
    lines.push_back(field.text.description);
    if (!field.isSwitch()) {
        lines.push_back(field.valueLabel);
        if (!field.editable && !field.sensitive)
            lines.push_back(QString::fromUtf16(controller_.session().zh() ? u"修改请前往 Bot 模型设置"
                                                                          : u"Change this in Bot model settings"));
    }
    return lines;
}

void HermesSettingsListModel::rebuild() {
    // The items change between the begin and end of a model reset, as Qt requires, so the view
    // drops its old indexes and asks for the sizes again.
    beginResetModel();
    items_.clear();
    const bool zh = controller_.session().zh();
    // On an overview the count is 0 too, so a hidden list holds the empty line until it is rebuilt
    // on its way to the front.
    if (controller_.matches() == 0) {
        items_.push_back({Kind::empty, -1, hermesText({HermesText::noMatchingSettings, {}}, zh)});
    } else {
        for (const auto& section : controller_.sections()) {
            items_.push_back({Kind::heading, -1, settingCategoryName(zh, section.category)});
            // The first and last marks tell the delegate where to round the panel; a section with
            // one field sets both.
            for (size_t i = 0; i < section.fields.size(); ++i)
                items_.push_back({Kind::row, section.fields[i], {}, i == 0, i + 1 == section.fields.size()});
        }
    }
    endResetModel();
}

// Finds a key just among the rows now in the list and gives -1 for a field the search or group
// leaves out. The kind is tested first because headings have no valid field index.
int HermesSettingsListModel::rowOf(const QString& key) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == Kind::row && controller_.fields()[size_t(items_[i].field)].key == key) return int(i);
    return -1;
}

int HermesSettingsListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has to report no children under a valid index.
    return parent.isValid() ? 0 : int(items_.size());
}

// The delegate reads the items directly and takes nothing from here for painting. Headings and the
// empty line answer with their kind and text and have no value for the other roles.
QVariant HermesSettingsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(items_.size())) return {};
    const Item& it = items_[size_t(index.row())];
    if (role == KindRole) return int(it.kind);
    if (it.kind != Kind::row) return role == Qt::DisplayRole ? QVariant(it.text) : QVariant();
    const SettingField& field = controller_.fields()[size_t(it.field)];
    switch (role) {
    case Qt::DisplayRole: return field.text.title;
    // Qt's own tooltip handling asks for this role, so hovering shows the key even where the title
    // is cut.
    case Qt::ToolTipRole:
    case KeyRole: return field.key;
    case TrailingRole: return trailingOf(field);
    case TappableRole: return field.editable;
    case SubtitleRole: return subtitle(field).join(QLatin1Char('\n'));
    case KeyLineRole: return field.text.title != field.key ? field.key : QString();
    default: return {};
    }
}

HermesSettingsList::HermesSettingsList(const HermesSettingsController& controller, std::function<void(int)> onTap,
                                       QWidget* parent)
    : QListView(parent), controller_(controller) {
    setObjectName(QStringLiteral("hermes-settings-list"));
    model_ = new HermesSettingsListModel(controller, this);
    setModel(model_);
    // A view does not own its delegate, so the delegate gets the view as its parent.
    setItemDelegate(new SettingsRowDelegate(this, controller));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Lays the items out again when the view is resized, which asks for heights at the new width.
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport and style sheet both leave the background out, so the page shows between the
    // painted panels.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(this, &QAbstractItemView::clicked, this, [this, onTap = std::move(onTap)](const QModelIndex& index) {
        const auto& item = model_->item(index.row());
        // Headings and the empty line are items too and can be clicked; their field index of -1
        // must not reach the lookup below.
        if (item.kind != HermesSettingsListModel::Kind::row) return;
        if (!controller_.fields()[size_t(item.field)].editable) return;
        if (onTap) onTap(item.field);
    });
}

void HermesSettingsList::rebuild(bool newData) {
    // The measures are renewed before the model reset, since the reset makes the view ask for row
    // heights. The cast holds because the constructor installed this delegate.
    if (newData) static_cast<SettingsRowDelegate*>(itemDelegate())->resetMeasures();
    model_->rebuild();
    scrollToTop();
}

// In viewport coordinates, so a row scrolled out of sight has a rectangle outside the viewport. A
// key that is not listed gives an empty one.
QRect HermesSettingsList::rowRect(const QString& key) const {
    const int row = model_->rowOf(key);
    return row < 0 ? QRect() : visualRect(model_->index(row));
}

int HermesSettingsList::sidePadding() const {
    // Half of what the viewport has beyond the column's greatest width, and at least 16 when it is
    // narrower.
    return std::max(16, (viewport()->width() - kMaxWidth) / 2);
}

int HermesSettingsList::columnWidth() const {
    // A viewport 20 wide would give 20 - 32 = -12, which is raised to 0.
    return std::max(0, viewport()->width() - 2 * sidePadding());
}

} // namespace vudozor
