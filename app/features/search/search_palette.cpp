/*
 * Filters a fixed set of entries by the typed text, shows the matches as rows and runs the action
 * of the one picked. Typing resets the selection and calls rebuild(), which stores the result of
 * found() in found_ and makes one row per match, so selected_ is a position in both found_ and
 * rows_, while found_ leads back to entries_. The arrow keys and hovering meet in select(), Enter
 * and a click in pick(). pick() and dismiss() share the picked_ latch, so one of them closes the
 * palette once. The route and place() both take the geometry from placement().
 */
#include "app/features/search/search_palette.h"

#include "app/data/node_data.h"
#include "app/data/trim.h"
#include "app/features/conversations/conversation_directory.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/group_avatar.h"
#include "app/ui/navigator.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

constexpr int kMaxWidth = 620;
// Kept free on both sides: below a window width of 668 (620 + 2 * 24) the palette shrinks, so a
// 500 px window gives it 452 px.
constexpr int kSideRoom = 24;
constexpr int kFieldHeight = 60;
constexpr int kListPadding = 8;

// One found entry: its leading view in a 32-px box, 12 px, the title over the subtitle. Filled
// with `hover` while selected; hovering selects it, a click picks it.
class SearchRow : public QWidget {
public:
    // Both callbacks are called without a check, so neither may be empty.
    SearchRow(const SearchEntry& entry, std::function<void()> onHover, std::function<void()> onClick)
        : onHover_(std::move(onHover)), onClick_(std::move(onClick)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(0);
        auto* box = new QWidget;
        box->setFixedWidth(32);
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        // Without a leading view the box still takes its 32 px, which keeps the titles of
        // neighbouring rows aligned.
        if (entry.leading) boxLayout->addWidget(entry.leading(), 0, Qt::AlignCenter);
        layout->addWidget(box);
        layout->addSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new TextLabel(entry.title, TextRole::bodyMedium);
        title->setPixelSize(14);
        title->setElided(true);
        texts->addWidget(title);
        if (entry.subtitle && !entry.subtitle->isEmpty()) {
            auto* subtitle = new TextLabel(*entry.subtitle, TextRole::bodySmall);
            subtitle->setPixelSize(13);
            subtitle->setColorSlot(ToneSlot::secondary);
            subtitle->setElided(true);
            texts->addWidget(subtitle);
        }
        layout->addLayout(texts, 1);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

    // Repaints on a real change alone, since select() calls this for all rows at once.
    void setSelected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        // The colour is looked up at paint time, so a repaint follows the tone then in force.
        painter.fillPath(path, toneOf(this).hover);
    }
    void enterEvent(QEnterEvent*) override { onHover_(); }
    // No enter event comes while the pointer stays inside a row. If the arrow keys moved the
    // selection away meanwhile, a move event reaching the row takes it back.
    void mouseMoveEvent(QMouseEvent*) override {
        if (!selected_) onHover_();
    }
    // Accepting the press keeps it from passing to the parent and makes this row receive the
    // matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // A press that is dragged off the row before the release picks nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    }

private:
    std::function<void()> onHover_;
    std::function<void()> onClick_;
    bool selected_ = false;
};

// The palette's route: over a dismissible barrier of black at 18 %, fading in while it grows from
// 98 % about its top centre.
class PaletteRoute : public Route {
public:
    using Route::Route;

    // The home page stays painted beneath the barrier.
    bool opaque() const override { return false; }

protected:
    // A page of another type yields a null cast and so a height of 0.
    QRect contentGeometry(const QSize& layerSize) const override {
        auto* palette = qobject_cast<SearchPalette*>(page());
        return SearchPalette::placement(layerSize, palette ? palette->contentHeight() : 0);
    }
    // 255 * 0.18 is 45.9, rounded to an alpha of 46.
    QColor barrierColor() const override { return QColor(0, 0, 0, int(std::lround(255 * 0.18))); }
    bool barrierDismissible() const override { return true; }
    int forwardMs() const override { return 160; }
    int reverseMs() const override { return 160; }
    // `curved` drives opacity and size together. At 0 a 620 px palette is drawn 607.6 px wide, 6.2
    // px in from either side, and at 1 it fills contentRect; the top edge stays put throughout.
    void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                         double curved) const override {
        painter.setOpacity(curved);
        const double scale = 0.98 + 0.02 * curved;
        const QRectF r(contentRect);
        const QRectF target(r.center().x() - r.width() * scale / 2, r.top(), r.width() * scale, r.height() * scale);
        painter.drawPixmap(target, snapshot, QRectF(snapshot.rect()));
    }
};

} // namespace

// `tr` is used during construction and not kept. The field, the list and the "nothing found" label
// must all exist before the first rebuild(), which reads or changes each of them.
SearchPalette::SearchPalette(const Translate& tr, std::vector<SearchEntry> entries, QWidget* parent)
    : Panel(nullptr, 16, true, parent), entries_(std::move(entries)) {
    setObjectName(QStringLiteral("search-palette"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* field = new QWidget;
    field->setFixedHeight(kFieldHeight);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(18, 0, 18, 0);
    fieldLayout->setSpacing(12);
    fieldLayout->addWidget(new IconView(Icon::named("search"), 22));
    query_ = new QLineEdit;
    query_->setObjectName(QStringLiteral("search-palette-input"));
    query_->setFrame(false);
    query_->setPlaceholderText(
        tr(QStringLiteral("搜索 Bot、群聊、操作"), QStringLiteral("Search Bots, groups, actions")));
    query_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    QFont font = themeOf(this).font(TextRole::bodyLarge);
    font.setPixelSize(20);
    font.setWeight(QFont::Normal);
    query_->setFont(font);
    // The filter sees the keys before the line edit does, so the arrows and Enter steer the list
    // while the focus stays in the field.
    query_->installEventFilter(this);
    fieldLayout->addWidget(query_, 1);
    column->addWidget(field);

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(kListPadding, 0, kListPadding, kListPadding);
    listLayout_->setSpacing(0);
    scroll_ = new QScrollArea;
    scroll_->setWidget(list_);
    // The list takes the viewport's width, so long titles are elided instead of widening it;
    // sideways scrolling is off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    nothing_ = new TextLabel(tr(QStringLiteral("没有找到"), QStringLiteral("Nothing found")), TextRole::bodyMedium);
    nothing_->setObjectName(QStringLiteral("search-nothing"));
    nothing_->setColorSlot(ToneSlot::muted);
    nothing_->setContentsMargins(20, 12, 20, 20);
    column->addWidget(nothing_);
    setChild(content);

    // Escape closes the palette wherever the focus is in the window: on a row that was clicked,
    // or still on the page beneath when the window came to the front after the palette opened.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { dismiss(); });
    // Rows take their final height once they are polished in the window: the palette grows with
    // them, so that its last row is never cut off.
    list_->installEventFilter(this);

    connect(query_, &QLineEdit::textChanged, this, [this] {
        // Reset before rebuild(), which marks the row at selected_: a new query starts at its
        // first match.
        selected_ = 0;
        rebuild();
    });
    rebuild();
    // Asks for the focus again from the event loop, after the code that is opening the palette has
    // returned. With query_ as its context the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, query_, [field = QPointer<QLineEdit>(query_)] {
        if (field) field->setFocus();
    });
    query_->setFocus();
}

// `query` must already be lower case, because only the entry's texts are lowered here: "bot"
// matches the title "My Bot", "Bot" would not. An empty query matches everything.
bool SearchPalette::matches(const SearchEntry& entry, const QString& query) {
    if (query.isEmpty()) return true;
    if (entry.title.toLower().contains(query)) return true;
    return entry.subtitle && entry.subtitle->toLower().contains(query);
}

std::vector<size_t> SearchPalette::found() const {
    const QString query = trimRt(query_->text()).toLower();
    std::vector<size_t> found;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (matches(entries_[i], query)) found.push_back(i);
    return found;
}

// Replaces all rows and headings. Headings are left out of rows_, so position i means the same
// match in found_ and in rows_.
void SearchPalette::rebuild() {
    found_ = found();
    // With no match selected_ becomes 0 although there is no row 0, so its users check it against
    // the size first.
    if (selected_ >= int(found_.size())) selected_ = 0;
    // rows_ holds plain pointers, so it is emptied before the widgets behind them are retired.
    rows_.clear();
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        // Hidden and unnamed at once: a row may be handling the hover that rebuilt the list.
        if (QWidget* widget = item->widget()) retireView(widget);
        // takeAt() hands over the layout item, and deleting that does not delete its widget, which
        // is why the widget is retired separately. The closing stretch is an item without a
        // widget.
        delete item;
    }
    QString heading;
    for (size_t i = 0; i < found_.size(); ++i) {
        const SearchEntry& entry = entries_[found_[i]];
        // Entries are not sorted here: those of one heading must be adjacent, as the order Bot,
        // Groups, Bot would print three headings. The test for i == 0 gives the first entry a
        // label even when its heading is empty, like the initial value of `heading`.
        if (i == 0 || entry.heading != heading) {
            heading = entry.heading;
            auto* label = new TextLabel(heading, TextRole::labelMedium);
            label->setPixelSize(12);
            label->setColorSlot(ToneSlot::muted);
            label->setContentsMargins(10, i == 0 ? 4 : 14, 10, 6);
            listLayout_->addWidget(label);
        }
        const int index = int(i);
        auto* row = new SearchRow(
            entry, [this, index] { select(index); },
            [this, index] {
                // The row knows its position, not its entry, and found_ may have been replaced
                // since the row was made, hence the bounds check.
                if (size_t(index) < found_.size()) pick(found_[size_t(index)]);
            });
        row->setObjectName(QStringLiteral("search-entry-%1").arg(index));
        row->setSelected(index == selected_);
        listLayout_->addWidget(row);
        rows_.push_back(row);
    }
    listLayout_->addStretch(1);
    scroll_->setVisible(!found_.empty());
    nothing_->setVisible(found_.empty());
    // The number of rows has changed, and the palette's height with it.
    place();
}

void SearchPalette::select(int index) {
    if (index == selected_) return;
    selected_ = index;
    // The cast holds because rebuild() alone fills rows_, with SearchRow objects; the header
    // cannot name that type, as it is local to this source.
    for (size_t i = 0; i < rows_.size(); ++i) static_cast<SearchRow*>(rows_[i])->setSelected(int(i) == selected_);
    // Scrolls just far enough to show the row with 8 px of room above or below it.
    if (size_t(selected_) < rows_.size()) scroll_->ensureWidgetVisible(rows_[size_t(selected_)], 0, 8);
}

void SearchPalette::move(int delta, int count) {
    if (count <= 0) return;
    // C++ keeps the sign in %, so `count` is added before the second %. From 0 with delta -1 and
    // count 5: -1 % 5 is -1, plus 5 is 4, the last row. From 4 with delta 1: 5 % 5 is 0, the
    // first.
    select(((selected_ + delta) % count + count) % count);
}

void SearchPalette::pick(size_t entry) {
    if (picked_ || entry >= entries_.size()) return;
    picked_ = true;
    // Copied out first, because closing may end the palette's life and entries_ with it; after
    // closePage() no member is touched.
    std::function<void()> action = entries_[entry].action;
    closePage(this);
    if (action) action();
}

// A 1000 x 800 window and a content height of 300 give x 190, y 96, width 620, height 300. Taller
// content is cut at 560, 70 % of the window, and scrolls. The lower bounds of 0 keep a tiny window
// from producing a negative size.
QRect SearchPalette::placement(const QSize& window, int contentHeight) {
    const int width = std::max(0, std::min(kMaxWidth, window.width() - 2 * kSideRoom));
    const int top = int(std::lround(window.height() * 0.12));
    const int height = std::max(0, std::min(contentHeight, int(window.height() * 0.7)));
    return QRect((window.width() - width) / 2, top, width, height);
}

// The height of the full list, not of its visible part; placement() applies the limit.
int SearchPalette::contentHeight() const {
    if (found_.empty()) return kFieldHeight + nothing_->sizeHint().height();
    return kFieldHeight + listLayout_->sizeHint().height();
}

void SearchPalette::place() {
    // Without a parent there is no layer to measure, so the rebuild() in the constructor of a
    // parentless palette leaves the geometry alone.
    if (QWidget* layer = parentWidget()) setGeometry(placement(layer->size(), contentHeight()));
}

bool SearchPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == query_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down: move(1, int(found_.size())); return true;
        case Qt::Key_Up: move(-1, int(found_.size())); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (size_t(selected_) < found_.size()) pick(found_[size_t(selected_)]);
            // Enter is consumed even when nothing matches.
            return true;
        case Qt::Key_Escape: dismiss(); return true;
        default: break;
        }
    }
    // Sent to the list when the size wishes of its rows change. The event is still passed on after
    // the palette has been resized.
    if (watched == list_ && event->type() == QEvent::LayoutRequest) place();
    return Panel::eventFilter(watched, event);
}

void SearchPalette::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    Panel::keyPressEvent(event);
}

void SearchPalette::showEvent(QShowEvent* event) {
    Panel::showEvent(event);
    // The route shows the palette only once its opening has begun; the field takes the focus then.
    query_->setFocus();
    // The parent may have been set or resized since the last rebuild(), so the geometry is
    // computed again.
    place();
}

void SearchPalette::dismiss() {
    // One Escape may arrive through the shortcut, the field's filter or keyPressEvent(); the latch
    // lets the first close the palette and ignores the rest, also after a pick.
    if (picked_) return;
    picked_ = true;
    closePage(this);
}

// `tr` and `entries` are taken by value so that the coroutine owns them. `context` is used before
// the suspension alone and need not outlive the palette. Without a navigator the task completes at
// once and nothing opens.
QCoro::Task<void> showSearchPalette(QWidget* context, Translate tr, std::vector<SearchEntry> entries) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) co_return;
    auto* palette = new SearchPalette(tr, std::move(entries));
    const OneShot<PageResult> popped = navigator->push(std::make_unique<PaletteRoute>(palette))->popped();
    co_await popped;
}

// Names, avatars and records are copied into the entry, so `leading` can build a view later
// without the directory. A conversation whose group or bot is not found still gets an entry; its
// title is empty, so a typed query can match it through the preview alone.
SearchEntry conversationEntry(const Translate& tr, MotionContext motion, const ConversationDirectory& directory,
                              const ConversationRecord& conversation, std::function<void()> action,
                              std::optional<QString> preview) {
    SearchEntry entry;
    if (!conversation.isDirect()) {
        const GroupRecord* group = directory.targetGroup(conversation);
        entry.heading = tr(QStringLiteral("群聊"), QStringLiteral("Groups"));
        entry.title = group ? group->name() : QString();
        const Json members = group ? directory.memberAvatars(*group) : Json::array();
        entry.leading = [motion, members] { return new GroupAvatar(motion, members, 28); };
    } else {
        const BotRecord* bot = directory.targetBot(conversation);
        entry.heading = QStringLiteral("Bot");
        entry.title = bot ? bot->displayName() : QString();
        const Json record = bot ? bot->json() : Json::object();
        entry.leading = [motion, record] { return CatAvatar::of(motion, record, 28); };
    }
    entry.subtitle = std::move(preview);
    entry.action = std::move(action);
    return entry;
}

} // namespace vudozor
