/*
 * Shows the groups and bots as two foldable sections in a scroll area, building widgets just for
 * rows near the visible part. New content goes through setContent, which starts the fold
 * animations and drops the built views; relayout then works out where rows belong, and syncRows
 * builds, moves or retires row widgets to match. Scrolling runs syncRows alone, while resizes and
 * animation steps run relayout first. Clicks are reported through the callbacks and change nothing
 * here: a section folds or a row looks selected once new content says so.
 */
#include "app/features/home/sidebar_list.h"

#include "app/ui/retire_view.h"
#include "app/features/home/tap_area.h"
#include "app/ui/app_theme.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/group_avatar.h"
#include "app/ui/icons.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Rows past the visible part that are still built, so a short scroll shows rows already there.
constexpr int kOverscan = 4 * SidebarList::kRowHeight;

// The header's chevron: up when the section is open, turned half a turn when it is closed.
class Chevron : public QWidget {
public:
    // Takes a function rather than a value, so each repaint reads the openness of that moment and
    // the chevron needs no update call of its own.
    explicit Chevron(std::function<double()> openness) : openness_(std::move(openness)) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the centre first makes the icon turn in place. Openness 1 gives 0°,
        // 0.25 gives 135° and 0 gives 180°.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate((1 - openness_()) * 180);
        paintIcon(painter, QRectF(-8, -8, 16, 16), Icon::named("keyboard_arrow_up"), 16, toneOf(this).muted);
    }

private:
    std::function<double()> openness_;
};

// Without a slot the text keeps the label's own colour. Elision lets a long name or preview be cut
// short when the row is narrow.
TextLabel* label(const QString& text, double size, std::optional<ToneSlot> slot = std::nullopt, bool bold = false) {
    auto* view = new TextLabel(text, bold ? TextRole::titleMedium : TextRole::bodyMedium);
    view->setPixelSize(size);
    if (slot) view->setColorSlot(slot);
    if (bold) view->setWeight(700);
    view->setElided(true);
    return view;
}

} // namespace

SidebarList::SidebarList(MotionContext motion, SidebarTexts texts, Actions actions, QWidget* parent)
    : QScrollArea(parent), motion_(motion), texts_(std::move(texts)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("sidebar-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The sidebar's tone shows through the list.
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget;
    canvas_->setAutoFillBackground(false);
    setWidget(canvas_);
    // Scrolling leaves row positions as they are and changes just which of them are near the view,
    // so no relayout is needed.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncRows(); });
}

// Share of the section's rows that is showing, from 0 to 1. A section without a motion yet counts
// as fully open or closed by its collapsed state. The curve is applied here, not in the motion:
// halfway through, 0.5 becomes 1 − 0.5³ = 0.875.
double SidebarList::openness(const QString& key) const {
    const auto it = motions_.find(key);
    if (it == motions_.end()) return content_.collapsed.contains(key) ? 0 : 1;
    return curves::easeOutCubic(it->second->value());
}

// Makes the section's motion on first use and returns the same one afterwards.
Motion* SidebarList::sectionMotion(const QString& key) {
    auto it = motions_.find(key);
    if (it != motions_.end()) return it->second;
    auto* motion = new Motion(motion_.clock, 200, 200, this);
    // Starts at the state the content already has, so a section does not unfold when first shown.
    // Set before the connection below, so this value triggers no relayout.
    motion->setValue(content_.collapsed.contains(key) ? 0 : 1);
    connect(motion, &Motion::valueChanged, this, [this] { relayout(); });
    motions_.emplace(key, motion);
    return motion;
}

void SidebarList::setContent(SidebarContent content) {
    // Copied before the content is replaced; the comparison below needs the old collapsed state.
    const QSet<QString> before = content_.collapsed;
    content_ = std::move(content);
    for (const QString& key : {QStringLiteral("groups"), QStringLiteral("bots")}) {
        Motion* motion = sectionMotion(key);
        const bool open = !content_.collapsed.contains(key);
        // Nothing to do when the state is unchanged and at rest. A motion still running is sent on
        // towards its target again, so content arriving halfway through a fold does not strand it.
        if (open == !before.contains(key) && !motion->isAnimating()) continue;
        if (motion_.look.reducedMotion())
            motion->setValue(open ? 1 : 0);
        else if (open)
            motion->forward();
        else
            motion->reverse();
    }
    // The rows carry the content of their time: build the ones in view afresh.
    for (QWidget* row : std::as_const(rows_)) retireView(row);
    // The retired views are deleted later, so their pointers must leave the map now; relayout
    // would otherwise reuse them in place of fresh rows.
    rows_.clear();
    for (QWidget* header : std::as_const(headers_)) retireView(header);
    headers_.clear();
    if (empty_) retireView(empty_);
    empty_ = nullptr;
    if (creating_) retireView(creating_);
    creating_ = nullptr;
    relayout();
}

// Height from the last relayout, counting a partly folded section at its current height. With
// nothing to list it is the viewport's height.
int SidebarList::contentHeight() const {
    return height_;
}

void SidebarList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Rows are as wide as the viewport, which also shrinks when the vertical scroll bar appears,
    // so their geometry is set again here.
    relayout();
}

QWidget* SidebarList::makeHeader(const QString& key, const QString& title, int count) {
    auto* header = new TapArea(10, [this, key] {
        if (actions_.toggle) actions_.toggle(key);
    });
    header->setObjectName(QStringLiteral("section-") + key);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    layout->addWidget(label(title, 14, std::nullopt, true));
    layout->addSpacing(8);
    auto* number = label(QString::number(count), 13, ToneSlot::muted);
    number->setObjectName(QStringLiteral("section-count-") + key);
    layout->addWidget(number);
    layout->addStretch(1);
    layout->addWidget(new Chevron([this, key] { return openness(key); }));
    header->setParent(canvas_);
    header->show();
    return header;
}

// Builds the view of one row from the content as it is now; later content reaches it by replacing
// the view. The callbacks capture the id by value because the row itself goes away with the next
// content.
QWidget* SidebarList::makeRow(const SidebarRow& row) {
    ++rowsBuilt_;
    const QString id = row.conversationId;
    auto* view = new TapArea(12, [this, id] {
        if (actions_.open) actions_.open(id);
    });
    view->setObjectName(QStringLiteral("conversation-") + id);
    // An empty selected id means no selection and must not match a row.
    view->setSelected(!content_.selectedId.isEmpty() && content_.selectedId == id);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    if (row.group) {
        layout->addWidget(new GroupAvatar(motion_, row.members, 40, row.working));
    } else {
        CatAvatar* avatar = CatAvatar::of(motion_, row.bot, 40, false, row.working);
        // Hover is reported for bots but not for groups. Leaving a row reports no id. The guarded
        // pointer keeps a late hover from touching an avatar already deleted.
        view->setOnHover([this, id, avatar = QPointer<CatAvatar>(avatar)](bool on) {
            if (avatar) avatar->setTwitch(on);
            if (actions_.hover) actions_.hover(on ? std::optional<QString>(id) : std::nullopt);
        });
        layout->addWidget(avatar);
    }
    layout->addSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    // Name and role share the width 2 to 1 when both are present.
    first->addWidget(label(row.name, 15, std::nullopt, true), 2);
    if (!row.role.isEmpty()) {
        first->addSpacing(8);
        auto* bar = new QWidget;
        bar->setFixedSize(1, 12);
        bar->setAutoFillBackground(true);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, toneOf(this).hairline);
        bar->setPalette(palette);
        first->addWidget(bar, 0, Qt::AlignVCenter);
        first->addSpacing(8);
        first->addWidget(label(row.role, 13, ToneSlot::muted), 1);
    } else {
        first->addStretch(0);
    }
    lines->addStretch(1);
    lines->addLayout(first);
    if (row.preview || row.waiting || row.unread) {
        auto* second = new QHBoxLayout;
        second->setSpacing(0);
        // The label is added even without a preview text, since its stretch keeps the dot at the
        // right edge.
        auto* preview = label(row.preview.value_or(QString()), 13.5, ToneSlot::secondary);
        preview->setObjectName(QStringLiteral("preview-") + id);
        second->addWidget(preview, 1);
        if (row.waiting || row.unread) {
            second->addSpacing(8);
            auto* dot = new StatusDot(true, 8);
            // One dot serves both states and waiting wins: a row both waiting and unread gets the
            // waiting name and its accessible text.
            if (row.waiting) {
                dot->setObjectName(QStringLiteral("waiting-") + id);
                dot->setAccessibleName(texts_.needsOk);
            } else {
                dot->setObjectName(QStringLiteral("unread-") + id);
            }
            second->addWidget(dot, 0, Qt::AlignVCenter);
        }
        lines->addLayout(second);
    }
    lines->addStretch(1);
    layout->addLayout(lines, 1);
    view->setParent(canvas_);
    // A widget given a parent after that parent is visible stays hidden until shown explicitly.
    view->show();
    return view;
}

// Recomputes positions from the top down, with y as the running offset. Headers and the two
// special views are created here when absent and reused until setContent drops them, so it is
// cheap enough to run on every animation step.
void SidebarList::relayout() {
    const int width = viewport()->width();
    // The entries point into the rows of the content, so they are cleared before anything can read
    // them after a content change.
    placed_.clear();
    const bool empty = content_.sections.empty() && !content_.creating;
    if (empty) {
        for (QWidget* header : std::as_const(headers_)) header->hide();
        if (!empty_) {
            auto* button = new TapArea(28, actions_.empty);
            button->setObjectName(QStringLiteral("sidebar-empty"));
            button->setToolTip(content_.noComputer ? texts_.addComputer : texts_.newBot);
            auto* layout = new QVBoxLayout(button);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new CatAvatar(motion_, std::nullopt, QStringLiteral("dot"), 56), 0, Qt::AlignCenter);
            button->setParent(canvas_);
            button->show();
            empty_ = button;
        }
        const int side = 72;
        const int area = viewport()->height();
        // Centred in the viewport: at a height of 600 the top is (600 − 72) / 2 = 264. A viewport
        // shorter than the button puts it at 0.
        empty_->setGeometry((width - side) / 2, std::max(0, (area - side) / 2), side, side);
        height_ = area;
        canvas_->setMinimumHeight(height_);
        // No rows are placed at this point, so this retires any still built.
        syncRows();
        return;
    }

    int y = 0;
    if (content_.creating) {
        if (!creating_) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("bot-creating"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(10, 0, 10, 0);
            layout->setSpacing(12);
            layout->addWidget(CatAvatar::of(motion_, *content_.creating));
            auto* lines = new QVBoxLayout;
            lines->setSpacing(3);
            lines->addWidget(label(recordText(*content_.creating, "displayName"), 15, std::nullopt, true));
            lines->addWidget(new ShiningText(motion_, texts_.creating));
            layout->addLayout(lines, 1);
            row->setParent(canvas_);
            row->show();
            creating_ = row;
        }
        creating_->setGeometry(0, y, width, kRowHeight);
        y += kRowHeight;
    }

    auto section = [&](const QString& key, const QString& title, const std::vector<SidebarRow>& rows) {
        if (rows.empty()) return;
        QWidget*& header = headers_[key];
        if (!header) header = makeHeader(key, title, int(rows.size()));
        header->setGeometry(0, y, width, kHeaderHeight);
        // The header may not have moved, and the chevron inside it still has to be redrawn at the
        // new openness.
        header->update();
        y += kHeaderHeight;
        const int full = int(rows.size()) * kRowHeight;
        // Height the section takes up now. With 4 rows at openness 0.875 that is 3.5 row heights:
        // three rows are placed, and the fourth waits until it fits whole.
        const int shown = int(std::lround(full * openness(key)));
        for (size_t i = 0; i < rows.size(); ++i) {
            const int top = y + int(i) * kRowHeight;
            if (top + kRowHeight > y + shown) break;
            placed_.push_back({&rows[i], top});
        }
        y += shown;
    };
    section(QStringLiteral("groups"), texts_.groups, content_.sections.groups);
    // Added even when there are no groups, so the bots then start one gap down.
    y += kGap;
    section(QStringLiteral("bots"), QStringLiteral("Bot"), content_.sections.bots);
    height_ = y;
    // Equal minimum and maximum pin the canvas to the content, as a resizable scroll area would
    // otherwise stretch it to the viewport. Changing the height can move the scroll bar and run
    // syncRows, which is why the positions are complete by now.
    canvas_->setMinimumHeight(height_);
    canvas_->setMaximumHeight(height_);
    syncRows();
}

// Makes the built rows match the placed ones within the view plus the overscan at either end.
// Views are kept by conversation id, so an id must occur once across both sections; a second
// occurrence would move the same view.
void SidebarList::syncRows() {
    const int top = verticalScrollBar()->value() - kOverscan;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + kOverscan;
    const int width = viewport()->width();
    QSet<QString> wanted;
    for (const Placed& placed : placed_) {
        if (placed.y + kRowHeight < top || placed.y > bottom) continue;
        const QString& id = placed.row->conversationId;
        wanted.insert(id);
        QWidget*& view = rows_[id];
        if (!view) view = makeRow(*placed.row);
        view->setGeometry(0, placed.y, width, kRowHeight);
    }
    // Whatever was not wanted has scrolled away or been folded in. Erasing returns the next
    // iterator, so the loop advances by hand.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        retireView(it.value());
        it = rows_.erase(it);
    }
}

} // namespace vudozor
