/*
 * Shows a conversation as a virtual list: rows get widgets around the visible part, and the other
 * rows count with a remembered or estimated height. The position is kept as an anchor (a row's key
 * and its top in the view) or as a flag that holds the view at the latest end. New presentations,
 * scrolling, resizing and changed row sizes alter that state and end in `relayout`, which places
 * rows outward from the anchor, puts distant widgets aside and updates the scroll bar. `heights_`
 * remembers sizes by key and `sizes_` mirrors them by row index, with -1 for unknown, so the two
 * must be changed together.
 */
#include "app/features/chat/chat_timeline.h"

#include "app/data/client_preferences.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/features/chat/time_labels.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/entry_motion.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vudozor {

namespace {

// These two keys share the `built_` and `heights_` maps with message ids, which are the keys of
// ordinary entries.
const QString kThinkingKey = QStringLiteral("chat-thinking");
const QString kEarlierKey = QStringLiteral("chat-earlier");
// Heights of entries never measured, until they are built.
constexpr int kEstimatedHeight = 64;
// How far beyond the view entries are built, so a short scroll finds them ready.
constexpr int kOverscan = 240;
// Entries that left the view stay built (hidden) up to this many, the longest gone first, so
// scrolling back and forth over the same stretch builds nothing again.
constexpr int kRetained = 64;
// Space under the last entry above the composer, and above the first entry.
constexpr int kBottomGap = 2;
constexpr int kTopGap = 6;

// One entry of the list: the time divider, when it has one, above the tile in its entry motion.
// It is made inside the list and filled from the top down: with the application's style sheet
// every widget moved under a new parent has its whole subtree restyled, so an entry assembled
// bottom-up and then placed would be restyled once per level.
class EntryView : public QWidget {
public:
    EntryView(QWidget* parent, const std::optional<QString>& divider, const QString& key)
        : QWidget(parent), divider_(divider) {
        // The object name doubles as the key: the timeline's event filter reads it to find which
        // row a widget belongs to.
        setObjectName(key);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
        if (divider) {
            layout_->addSpacing(18);
            auto* label = new TextLabel(*divider, TextRole::labelSmall, this);
            label->setPixelSize(12);
            label->setColorSlot(ToneSlot::muted);
            label->setAlignment(Qt::AlignHCenter);
            label->setObjectName(QStringLiteral("divider-") + key);
            layout_->addWidget(label);
            layout_->addSpacing(2);
        }
    }
    // `holder` is what goes into the layout: the tile itself, or the entrance motion wrapped
    // around it. The tile is kept apart so that it can be compared later.
    void setTile(MessageTile* tile, QWidget* holder) {
        tile_ = tile;
        layout_->addWidget(holder);
    }
    MessageTile* tile() const { return tile_; }
    const std::optional<QString>& divider() const { return divider_; }

private:
    QVBoxLayout* layout_;
    MessageTile* tile_ = nullptr;
    // The divider as formatted text, so a label that would now read differently makes the entry be
    // built again.
    std::optional<QString> divider_;
};

// Copies the messages, so the steps handed to a tile do not point into the held list. An entry
// that is not a group of steps gives none.
std::optional<std::vector<ChatMessage>> stepsOf(const TimelineEntry& entry) {
    if (!entry.steps) return std::nullopt;
    std::vector<ChatMessage> out;
    out.reserve(entry.group->size());
    for (const ChatMessage* message : *entry.group) out.push_back(*message);
    return out;
}

// The parameters are taken by value because the coroutine may resume after the caller has
// returned; references would dangle by then. The timeline may be gone when a load fails, so the
// error is reported just while the guarded pointer still holds.
QCoro::Task<void> loadBefore(QPointer<ChatTimeline> timeline,
                             std::function<QCoro::Task<void>(QString conversationId, int64_t before)> load,
                             QString conversationId, int64_t before, std::function<void(const QString&)> onError) {
    try {
        if (load) co_await load(std::move(conversationId), before);
    } catch (const std::exception& error) {
        if (timeline && onError) onError(errorText(error));
    }
}

} // namespace

// ---- ThinkingRow ----

ThinkingRow::ThinkingRow(MotionContext motion, const std::optional<Json>& bot, const QString& line, QWidget* parent)
    : QWidget(parent), motion_(motion) {
    setObjectName(QStringLiteral("thinking-row"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(10);
    if (bot) layout->addWidget(CatAvatar::of(motion, *bot, 24, false, true, this));
    // The old and the new line share one cell, left-aligned and vertically centred.
    auto* stack = new QWidget(this);
    stack_ = new QGridLayout(stack);
    stack_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack, 1);
    text_ = makeText(line);
    // One motion serves each change of line; when it ends, the old text is removed and the new one
    // is left without an effect.
    fade_ = new Motion(motion.clock, kFadeMs, kFadeMs, this);
    connect(fade_, &Motion::valueChanged, this, &ThinkingRow::applyFade);
    connect(fade_, &Motion::finished, this, [this](bool) { dropOld(); });
}

// Every text goes into cell 0,0, so during a change the two lines overlap instead of standing side
// by side.
ShiningText* ThinkingRow::makeText(const QString& line) {
    QWidget* stack = stack_->parentWidget();
    auto* text = new ShiningText(motion_, line, stack);
    text->setObjectName(QStringLiteral("thinking-text"));
    stack_->addWidget(text, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return text;
}

// Dropping a leftover old line first means a change in the middle of a fade never has more than
// two texts in the cell: the half-shown one becomes the old line at once.
void ThinkingRow::setLine(const QString& line) {
    if (text_->shownText() == line) return;
    // A changed line fades in over the old one, which fades out.
    dropOld();
    old_ = text_;
    old_->setObjectName(QStringLiteral("thinking-text-old"));
    text_ = makeText(line);
    if (motion_.look.reducedMotion()) {
        dropOld();
        return;
    }
    // A graphics effect belongs to a single widget, so each text gets its own.
    for (ShiningText* text : {old_.data(), text_}) text->setGraphicsEffect(new QGraphicsOpacityEffect(text));
    fade_->setValue(0);
    // Applied before the motion starts, because a new opacity effect begins at 0.7 and the first
    // frame would show both lines at that strength.
    applyFade(0);
    fade_->forward();
}

// The two opacities add up to one: at 0.25 the new line is at a quarter and the old one at three
// quarters. A text without an effect is left alone.
void ThinkingRow::applyFade(double value) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(text_->graphicsEffect())) effect->setOpacity(value);
    if (old_)
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(old_->graphicsEffect())) effect->setOpacity(1 - value);
}

// Ends a change at once, whatever its progress, and can be called when none is running. The old
// text is hidden immediately but deleted later, as this also runs from the motion's own signal.
void ThinkingRow::dropOld() {
    fade_->stop();
    if (old_) {
        old_->hide();
        old_->deleteLater();
        old_ = nullptr;
    }
    text_->setGraphicsEffect(nullptr);
}

QString ThinkingRow::line() const {
    return text_->shownText();
}

// Counts as fully faded in when there is no old line.
double ThinkingRow::fadeValue() const {
    return old_ ? fade_->value() : 1.0;
}

// ---- ChatTimeline ----

ChatTimeline::ChatTimeline(MessageTile::Context context, QString conversationId, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), context_(context), conversationId_(std::move(conversationId)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("chat-history-focus"));
    setFocusPolicy(Qt::StrongFocus);
    // The viewport has no layout: rows are its direct children and `relayout` sets their geometry.
    viewport_ = new QWidget(this);
    viewport_->setObjectName(QStringLiteral("chat-messages"));
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("chat-scrollbar"));
    connect(bar_, &QScrollBar::valueChanged, this, &ChatTimeline::onScrollBar);
}

ChatTimeline::~ChatTimeline() {
    *alive_ = false;
}

// Brings the list in line with new data in a fixed order: entries and row flags first, then the
// widgets are kept or dropped against them, then sizes are lined up with the new rows, and the
// layout comes last. Widgets that would come out the same are reused.
void ChatTimeline::setPresentation(const ChatPresentation& presentation, std::optional<int64_t> since) {
    const SessionInfo& session = context_.session;
    const std::vector<const ChatMessage*>& messages = presentation.messages();
    // The entries before the first changed message stay as they are; so do their measured sizes,
    // when the rows above them stay too.
    const bool wasEarlier = loadEarlier_;
    // The old entries are moved from here, so nothing may read them afterwards except through the
    // new object.
    if (entries_ && presentation.unchanged() > 0)
        entries_ = std::make_unique<TimelineEntries>(std::move(*entries_), messages, presentation.unchanged(), since,
                                                     presentation.working());
    else
        entries_ = std::make_unique<TimelineEntries>(messages, since, presentation.working());
    ++entrySets_;
    entriesMade_ += entries_->made();
    lead_ = presentation.bot();
    members_ = presentation.members();
    showNames_ = presentation.group().has_value();
    // A conversation without shown messages gets no thinking row, even while its bot is thinking.
    thinking_ = presentation.thinking() && !messages.empty();
    const QString name = lead_ ? lead_->displayName() : QString();
    thinkingLine_ = work::workingLine(session.zh(), name.isEmpty() ? QStringLiteral("Bot") : name, presentation.turn());
    // Counts held messages, so messages hidden from view still help to bring up the row for
    // earlier ones.
    loadEarlier_ = presentation.heldCount() >= kLoadEarlierAt;
    // The sequence number of the first shown message, before which `loadEarlier` asks for more.
    firstSeq_ = messages.empty() ? std::nullopt : std::optional<int64_t>(messages.front()->seq);

    // What tiles read of the client besides their messages: a change rebuilds every tile.
    const ClientPreferences& preferences = context_.preferences;
    const std::array<bool, 4> look = {context_.relay.online(), session.zh(),
                                      preferences.chatDisplay(QStringLiteral("timestamps")),
                                      preferences.chatDisplay(QStringLiteral("density"))};
    // How many leading rows keep both index and content. With the earlier row present before and
    // after and 10 entries kept, it is 11; if that row appears or goes, every index shifts by one
    // and nothing can be kept.
    int keptItems = loadEarlier_ == wasEarlier ? (loadEarlier_ ? 1 : 0) + entries_->kept() : 0;
    if (look != look_) {
        look_ = look;
        keptItems = 0;
        for (QWidget* widget : std::as_const(built_))
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
        built_.clear();
        // Heights measured under the old look would be wrong for the new tiles.
        heights_.clear();
    }
    // Keep the widgets whose entry would be built the same; the rest are made again when needed.
    QStringList dropped;
    // Goes over built widgets, not entries, so the cost of comparing follows what was built and
    // not the length of the conversation.
    for (auto it = built_.begin(); it != built_.end();) {
        const QString& key = it.key();
        QWidget* widget = it.value();
        bool keep = widget != nullptr;
        if (keep && key == kThinkingKey) {
            keep = thinking_;
            // The thinking row sits inside its entrance motion, hence the search; changing its
            // line in place lets the text fade instead of replaying the entrance.
            if (keep) static_cast<ThinkingRow*>(widget->findChild<ThinkingRow*>())->setLine(thinkingLine_);
        } else if (keep && key == kEarlierKey) {
            keep = loadEarlier_;
        } else if (keep) {
            const int index = entries_->indexOf(key);
            keep = index >= 0;
            if (keep) {
                auto* view = static_cast<EntryView*>(widget);
                const TimelineEntry entry = entries_->entry(index);
                const std::optional<QString> divider = entry.divider
                                                           ? std::optional<QString>(time_labels::dividerTime(
                                                                 context_.session, context_.clock, *entry.divider))
                                                           : std::nullopt;
                const BotRecord* bot = presentation.member(entry.first().author.id);
                // The entry holding the focused message is built again each time, because its
                // focus mark is set in `buildEntry`.
                const bool focusedHere = focused_ && entries_->indexHolding(*focused_) == index;
                keep = !focusedHere && view->divider() == divider &&
                       view->tile()->sameAs(entry.first(), stepsOf(entry), entry.live,
                                            bot ? std::optional<Json>(bot->json()) : std::nullopt, entry.continued,
                                            showNames_, entry.working);
            }
        }
        if (keep) {
            ++it;
        } else {
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
            // A remembered height belongs to the dropped widget; the one that replaces it may be
            // taller or shorter.
            heights_.remove(key);
            dropped << key;
            it = built_.erase(it);
        }
    }
    refreshSizes(keptItems);
    // Must follow `refreshSizes`, which leaves the first `keptItems` sizes untouched: a row there
    // whose widget was dropped would otherwise keep its old size and not be measured again.
    for (const QString& key : std::as_const(dropped))
        if (const int item = itemOfKey(key); item >= 0 && item < keptItems) sizes_[size_t(item)] = -1;
    relayout();
}

// A taller composer moves the latest end up. At the latest end the messages rise with it; further
// up the anchor normally holds them still.
void ChatTimeline::setBottomInset(int inset) {
    if (inset == bottomInset_) return;
    bottomInset_ = inset;
    relayout();
}

// Just stores the id. The mark appears when the entry is next built, so set it before
// `setPresentation`.
void ChatTimeline::setFocusedMessage(std::optional<QString> messageId) {
    focused_ = std::move(messageId);
}

// Rows run from the earlier button through the entries to the thinking row. With both extras and
// 10 entries there are 12: row 0 is the button, 1 to 10 the entries, 11 the thinking row.
int ChatTimeline::itemCount() const {
    if (!entries_) return 0;
    return (loadEarlier_ ? 1 : 0) + entries_->count() + (thinking_ ? 1 : 0);
}

// Needs entries to be set and a row below `itemCount()`. An entry is known by its first message,
// so a group that grows at its end keeps its key.
QString ChatTimeline::itemKey(int item) const {
    if (loadEarlier_) {
        if (item == 0) return kEarlierKey;
        --item;
    }
    if (item >= entries_->count()) return kThinkingKey;
    // Only the key: working out the whole entry here would parse times for every entry on
    // every layout.
    return entries_->group(item).front()->messageId;
}

// The inverse of `itemKey`, with -1 for a key that has no row now.
int ChatTimeline::itemOfKey(const QString& key) const {
    if (!entries_) return -1;
    const int offset = loadEarlier_ ? 1 : 0;
    if (key == kEarlierKey) return loadEarlier_ ? 0 : -1;
    if (key == kThinkingKey) return thinking_ ? itemCount() - 1 : -1;
    const int index = entries_->indexOf(key);
    return index < 0 ? -1 : index + offset;
}

// Widgets put aside outside the view are hidden and count as absent here.
QWidget* ChatTimeline::builtItem(const QString& key) const {
    QWidget* widget = built_.value(key);
    return widget && !widget->isHidden() ? widget : nullptr;
}

int ChatTimeline::contentWidth() const {
    return std::max(0, std::min(kMaxEntryWidth, viewport_->width() - 2 * kSideInset));
}

// Takes an index into the entries, not a row: callers subtract the earlier row first.
QWidget* ChatTimeline::buildEntry(int index) {
    const TimelineEntry entry = entries_->entry(index);
    const ChatMessage& first = entry.first();
    std::optional<Json> bot;
    for (const BotRecord& member : members_)
        if (first.author.id && member.botId() == *first.author.id) {
            bot = member.json();
            break;
        }
    const std::optional<QString> divider =
        entry.divider
            ? std::optional<QString>(time_labels::dividerTime(context_.session, context_.clock, *entry.divider))
            : std::nullopt;
    ++entryViewsBuilt_;
    auto* view = new EntryView(viewport_, divider, entry.key());
    auto* tile = new MessageTile(context_, first, stepsOf(entry), entry.live, bot, entry.continued, showNames_,
                                 entry.working, callbacks_.onEditDraft, callbacks_.onQuote, view);
    // Asked when the widget is made, not on each layout.
    const bool animate = callbacks_.fresh && callbacks_.fresh(first);
    // An entry that does not enter is in place at once: without the motion around it, one widget
    // less to build for every entry of a long scroll.
    view->setTile(
        tile, animate ? new EntryMotion(context_.motion, tile, true, first.author.type == QLatin1String("user"), view)
                      : static_cast<QWidget*>(tile));
    if (focused_ && entries_->indexHolding(*focused_) == index) view->setProperty("focusKey", true);
    return view;
}

// Returns the widget already made for the row, including one put aside, or makes it. A new widget
// stays hidden until `relayout` gives it a place.
QWidget* ChatTimeline::build(int item) {
    const QString key = itemKey(item);
    if (QWidget* widget = built_.value(key)) return widget;
    QWidget* widget = nullptr;
    if (key == kEarlierKey) {
        widget = new QWidget;
        widget->setObjectName(kEarlierKey);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, kTopGap, 0, 0);
        auto* button =
            new IconAction(Icon::named("keyboard_arrow_up"),
                           context_.tr(QStringLiteral("加载更早消息"), QStringLiteral("Load earlier messages")),
                           [this] { loadEarlier(); });
        button->setObjectName(QStringLiteral("chat-load-earlier"));
        layout->addWidget(button, 0, Qt::AlignHCenter);
    } else if (key == kThinkingKey) {
        auto* row =
            new ThinkingRow(context_.motion, lead_ ? std::optional<Json>(lead_->json()) : std::nullopt, thinkingLine_);
        widget = new EntryMotion(context_.motion, row, true, false);
        widget->setObjectName(kThinkingKey);
    } else {
        widget = buildEntry(item - (loadEarlier_ ? 1 : 0));
    }
    // Entries are already made inside the viewport; moving just the other rows avoids a needless
    // restyling.
    if (widget->parentWidget() != viewport_) widget->setParent(viewport_);
    // The filter is how a later change of the row's size gets noticed.
    widget->installEventFilter(this);
    built_.insert(key, widget);
    // A new widget voids the old measurement in both stores; `itemHeight` measures it right after.
    heights_.remove(key);
    sizes_[size_t(item)] = -1;
    return widget;
}

// Never builds anything, so it can be summed over the whole list. Rows of unknown size count as
// 64.
int ChatTimeline::estimate(int item) const {
    const int size = sizes_[size_t(item)];
    return size < 0 ? kEstimatedHeight : size;
}

// Sizes before `from` are trusted as they stand; the others are looked up by key. Going from 11
// rows to 12 with `from` at 11 looks up just the last one. `from` is clamped, so it may exceed the
// old or new number of rows.
void ChatTimeline::refreshSizes(int from) {
    const int count = itemCount();
    from = std::clamp(from, 0, std::min(count, int(sizes_.size())));
    sizes_.resize(size_t(count));
    std::fill(sizes_.begin() + from, sizes_.end(), -1);
    // With no heights remembered each lookup would fail, so working out the keys is spared.
    if (heights_.isEmpty()) return;
    for (int i = from; i < count; ++i) sizes_[size_t(i)] = heights_.value(itemKey(i), -1);
}

// Clears both stores: a height left in `heights_` would return to `sizes_` at the next refresh.
void ChatTimeline::forgetHeight(const QString& key) {
    heights_.remove(key);
    // Most often the entry is one on screen.
    for (int i = std::max(0, firstPlaced_); i >= 0 && i <= lastPlaced_ && i < int(sizes_.size()); ++i)
        if (itemKey(i) == key) {
            sizes_[size_t(i)] = -1;
            return;
        }
    if (const int item = itemOfKey(key); item >= 0 && item < int(sizes_.size())) sizes_[size_t(item)] = -1;
}

int ChatTimeline::itemHeight(int item) {
    // A known size is returned without touching the widget; just an unknown one leads to `build`
    // and a measurement.
    if (const int size = sizes_[size_t(item)]; size >= 0) return size;
    const QString key = itemKey(item);
    QWidget* widget = build(item);
    // Measured in the fonts and margins the style gives it, not the defaults before polishing.
    widget->ensurePolished();
    const int width = contentWidth();
    QLayout* layout = widget->layout();
    // Wrapped text gets its height from the width, so such a layout is asked for the height at the
    // content width.
    int h = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : widget->sizeHint().height();
    // A widget without a size hint reports -1, which in `sizes_` would mean unknown.
    h = std::max(0, h);
    heights_.insert(key, h);
    sizes_[size_t(item)] = h;
    return h;
}

// Places rows outward from one fixed row, corrects for gaps at either end, then picks the anchor
// for the next run. Everything that alters position, content or size ends here.
void ChatTimeline::relayout() {
    // Cleared first, so a queued run that this call has made needless does nothing.
    relayoutQueued_ = false;
    const int count = itemCount();
    const int viewHeight = viewport_->height();
    const int width = contentWidth();
    if (width != measuredWidth_) {
        // Text wraps differently at another width, so no measured height holds any more.
        heights_.clear();
        measuredWidth_ = width;
    }
    if (int(sizes_.size()) != count || heights_.isEmpty()) refreshSizes();
    // Just the tops from `firstPlaced_` to `lastPlaced_` mean anything afterwards; the others stay
    // 0.
    tops_.assign(size_t(count), 0);
    // The line where the last row should end. A view of 600 with an inset of 76 and the gap of 2
    // gives 522.
    const int end = viewHeight - bottomInset_ - kBottomGap;
    if (count > 0 && viewHeight > 0) {
        // The remembered index is tried before the search by key. When 50 older entries arrive in
        // front, the key is found 50 rows further down and keeps its top, so the view does not
        // jump.
        int anchor = anchorHint_ >= 0 && anchorHint_ < count && itemKey(anchorHint_) == anchorKey_
                         ? anchorHint_
                         : itemOfKey(anchorKey_);
        // The anchor's row is gone: the row now at its old index, or the nearest one, takes its
        // place.
        if (anchor < 0) anchor = std::clamp(anchorHint_, 0, count - 1);
        double top = anchorTop_;
        // At the latest end the last row becomes the anchor: with the end at 522 and a height of
        // 100, its top is 422. A scroll bar slider held by the user is not pulled away from their
        // hand.
        if (atLatest_ && !bar_->isSliderDown()) {
            anchor = count - 1;
            top = end - itemHeight(anchor);
        }
        // Down from the anchor, then up, building what falls in the view and a margin around it.
        int first = anchor;
        int last = anchor;
        tops_[size_t(anchor)] = int(std::lround(top));
        int y = tops_[size_t(anchor)] + itemHeight(anchor);
        // `y` is the bottom of the last placed row. With a view of 600, rows are added until it
        // reaches 840.
        while (last + 1 < count && y < viewHeight + kOverscan) {
            ++last;
            tops_[size_t(last)] = y;
            y += itemHeight(last);
        }
        auto shift = [&](int by) {
            for (int i = first; i <= last; ++i) tops_[size_t(i)] += by;
        };
        // Nothing below the latest end: the end sits on the composer.
        if (last == count - 1 && y < end) {
            shift(end - y);
            y = end;
        }
        // Comes after the shift down, which may have opened space above.
        while (first > 0 && tops_[size_t(first)] > -kOverscan) {
            --first;
            tops_[size_t(first)] = tops_[size_t(first + 1)] - itemHeight(first);
        }
        // Nothing above the oldest entry, unless the whole list is shorter than the view.
        if (first == 0 && tops_[0] > 0) {
            // How far the rows may rise without opening a gap at the bottom. With the first top at
            // 50, the last bottom at 552 and the end at 522, they rise by 30, not 50. A list
            // shorter than the view already ends at 522, so it stays resting on the composer.
            const int room = last == count - 1 ? std::max(0, y - end) : tops_[0];
            const int by = std::min(tops_[0], room);
            if (by > 0) {
                shift(-by);
                y -= by;
                // Moving up may bring more rows into reach below.
                while (last + 1 < count && y < viewHeight + kOverscan) {
                    ++last;
                    tops_[size_t(last)] = y;
                    y += itemHeight(last);
                }
            }
        }
        firstPlaced_ = first;
        lastPlaced_ = last;
        // The new anchor: the first entry reaching into the view.
        int next = first;
        while (next < last && tops_[size_t(next)] + itemHeight(next) <= 0) ++next;
        // Anchoring at the first visible row keeps it still when rows above or below it change
        // height.
        anchorKey_ = itemKey(next);
        anchorTop_ = tops_[size_t(next)];
        anchorHint_ = next;
    } else {
        // With -1 in both, the loops over placed rows below do not run.
        firstPlaced_ = lastPlaced_ = -1;
    }

    // Widgets out of the built window are put aside, the longest gone beyond the retained few
    // deleted; the rest take their places.
    QSet<QString> keep;
    for (int i = std::max(0, firstPlaced_); i >= 0 && i <= lastPlaced_; ++i) keep.insert(itemKey(i));
    for (auto it = built_.begin(); it != built_.end();) {
        if (!it.value()) {
            it = built_.erase(it);
        } else if (!keep.contains(it.key()) && !it.value()->isHidden()) {
            // The check for hidden widgets keeps a key from being put aside again at each layout.
            // New keys go to the back, so the front has been gone the longest.
            it.value()->hide();
            retained_.push_back(it.key());
            ++it;
        } else {
            ++it;
        }
    }
    // Keys that are back in view or have lost their widget must leave the queue before its length
    // is checked, or they would use up its room.
    std::erase_if(retained_, [&](const QString& key) { return keep.contains(key) || !built_.value(key); });
    while (int(retained_.size()) > kRetained) {
        if (QWidget* widget = built_.take(retained_.front())) widget->deleteLater();
        retained_.pop_front();
    }
    // Centres the column when the view is wider than the widest entry allowed.
    const int x = (viewport_->width() - width) / 2;
    for (int i = std::max(0, firstPlaced_); i >= 0 && i <= lastPlaced_; ++i) {
        QWidget* widget = built_.value(itemKey(i));
        if (!widget) continue;
        widget->setGeometry(x, tops_[size_t(i)], width, itemHeight(i));
        widget->show();
    }
    syncScrollBar();
    // Sent after every layout, so listeners also hear of moves caused by new content or a resize.
    Q_EMIT scrolled();
}

// Several requests before control returns to the event loop lead to one layout. The timer is bound
// to this widget and does not fire once it is destroyed.
void ChatTimeline::scheduleRelayout() {
    if (relayoutQueued_) return;
    relayoutQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (relayoutQueued_) relayout();
    });
}

// Pixels hidden below the latest end, with estimates for rows not placed. With the end at 522, the
// last placed bottom at 900 and two unmeasured rows below, it is 900 + 128 - 522 = 506.
double ChatTimeline::distanceFromLatest() const {
    const int count = itemCount();
    if (count == 0 || lastPlaced_ < 0) return 0;
    double bottom = tops_[size_t(lastPlaced_)] + estimate(lastPlaced_);
    for (int i = lastPlaced_ + 1; i < count; ++i) bottom += estimate(i);
    const double end = viewport_->height() - bottomInset_ - kBottomGap;
    return std::max(0.0, bottom - end);
}

// A positive `dy` moves the content down, towards older messages.
void ChatTimeline::scrollBy(double dy) {
    const int count = itemCount();
    if (count == 0) return;
    // Must be off before the layout, which would otherwise put the view back at the latest end.
    atLatest_ = false;
    anchorTop_ += dy;
    // The anchor moves to the entry that now reaches the top of the view, over remembered heights
    // (estimates for entries never built), so a long move builds only what lands in view.
    int anchor = anchorHint_ >= 0 && anchorHint_ < count && itemKey(anchorHint_) == anchorKey_ ? anchorHint_
                                                                                               : itemOfKey(anchorKey_);
    // With an anchor top of -10, a move by 200 and rows of 64, the top goes from 190 over 126 and
    // 62 to -2, and the anchor is now three rows earlier.
    if (anchor >= 0) {
        while (anchorTop_ > 0 && anchor > 0) anchorTop_ -= estimate(--anchor);
        while (anchor + 1 < count && anchorTop_ + estimate(anchor) <= 0) anchorTop_ += estimate(anchor++);
        anchorHint_ = anchor;
        anchorKey_ = itemKey(anchor);
    }
    relayout();
    // Within the slack the view is held at the latest end from the next change of content on.
    atLatest_ = distanceFromLatest() <= kLatestSlack;
}

void ChatTimeline::jumpToLatest() {
    atLatest_ = true;
    relayout();
}

// Goes to the latest end first, because the distance is counted from there. Zero or less leaves
// the view held at that end.
void ChatTimeline::jumpToDistance(double distance) {
    atLatest_ = true;
    relayout();
    if (distance > 0) scrollBy(distance);
}

// Finds a message inside a group of steps too and brings the whole entry into view. Returns false,
// with the position unchanged, when no entry holds it.
bool ChatTimeline::reveal(const QString& messageId) {
    if (!entries_) return false;
    const int index = entries_->indexHolding(messageId);
    if (index < 0) return false;
    const int item = index + (loadEarlier_ ? 1 : 0);
    atLatest_ = false;
    anchorKey_ = itemKey(item);
    anchorHint_ = item;
    // In a view of 600 the entry's top is aimed at 210, which leaves some of the earlier messages
    // visible; the layout may still move it near either end of the list.
    anchorTop_ = 0.35 * viewport_->height();
    relayout();
    atLatest_ = distanceFromLatest() <= kLatestSlack;
    return true;
}

void ChatTimeline::loadEarlier() {
    // Without a shown message there is no point to load before.
    if (!firstSeq_) return;
    detach(this, "loading earlier messages", [&] {
        return loadBefore(QPointer<ChatTimeline>(this), callbacks_.loadBefore, conversationId_, *firstSeq_,
                          callbacks_.onError);
    });
}

void ChatTimeline::syncScrollBar() {
    const int count = itemCount();
    double total = 0;
    double above = 0;
    for (int i = 0; i < count; ++i) {
        const double h = estimate(i);
        if (i < firstPlaced_) above += h;
        total += h;
    }
    // The first placed row usually starts above the view, so its negative top adds to the depth:
    // ten rows of 64 above it and a top of -100 give 740.
    if (firstPlaced_ >= 0) above -= tops_[size_t(firstPlaced_)];
    const int view = viewport_->height();
    // Setting the range and value makes the bar signal a change; without the flag `onScrollBar`
    // would take that for the user's and start another layout.
    syncingBar_ = true;
    bar_->setRange(0, std::max(0, int(total + bottomInset_) - view));
    bar_->setPageStep(std::max(1, view));
    bar_->setSingleStep(40);
    bar_->setValue(int(std::lround(above)));
    bar_->setVisible(total + bottomInset_ > view);
    syncingBar_ = false;
}

void ChatTimeline::onScrollBar(int value) {
    if (syncingBar_ || itemCount() == 0) return;
    // The bar works in estimated heights: find the entry at that depth and put it at the top.
    double y = 0;
    int item = 0;
    const int count = itemCount();
    while (item + 1 < count && y + estimate(item) <= value) y += estimate(item++);
    atLatest_ = false;
    anchorKey_ = itemKey(item);
    anchorHint_ = item;
    // At a value of 150 with rows of 64, row 2 starts at 128, so it becomes the anchor with its
    // top at -22.
    anchorTop_ = y - value;
    relayout();
    atLatest_ = distanceFromLatest() <= kLatestSlack;
}

void ChatTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int barWidth = bar_->sizeHint().width();
    viewport_->setGeometry(0, 0, width(), height());
    // The bar lies over the viewport's right edge and ends above the composer, so it is raised
    // over the rows.
    bar_->setGeometry(width() - barWidth, 0, barWidth, height() - bottomInset_);
    bar_->raise();
    relayout();
}

void ChatTimeline::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    // Touchpads report pixels, which are used as they are. A wheel notch is 120 units and moves 60
    // pixels; finer steps move in proportion.
    const double dy = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 3 * 20;
    if (dy != 0) scrollBy(dy);
    // Accepted even without vertical movement, so a parent does not scroll instead.
    event->accept();
}

void ChatTimeline::keyPressEvent(QKeyEvent* event) {
    // Leaves a fifth of the view in sight as context when paging.
    const double page = 0.8 * viewport_->height();
    switch (event->key()) {
    case Qt::Key_PageUp: scrollBy(page); break;
    case Qt::Key_PageDown: scrollBy(-page); break;
    case Qt::Key_Up: scrollBy(40); break;
    case Qt::Key_Down: scrollBy(-40); break;
    case Qt::Key_End: jumpToLatest(); break;
    // Other keys go on to the base class and must not be accepted here.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ChatTimeline::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (callbacks_.onHistoryFocus) callbacks_.onHistoryFocus(true);
}

void ChatTimeline::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (callbacks_.onHistoryFocus) callbacks_.onHistoryFocus(false);
}

bool ChatTimeline::eventFilter(QObject* watched, QEvent* event) {
    // An entry whose content changed its size (a wrapped text, a card that opened) is measured
    // again; the place is kept by the anchor, or by the latest end.
    if (event->type() == QEvent::LayoutRequest) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            const QString key = widget->objectName();
            // A replaced widget waiting for deletion can still carry the same name; its size no
            // longer matters.
            if (built_.value(key) == widget) {
                forgetHeight(key);
                // Left for later, since several rows may change at once and this one is still
                // handling its own layout request.
                scheduleRelayout();
            }
        }
    }
    // The event is passed on, as the row's own layout needs it too.
    return QWidget::eventFilter(watched, event);
}

} // namespace vudozor
