#pragma once

#include "app/features/chat/chat_presentation.h"
#include "app/features/chat/message_tile.h"
#include "app/features/chat/timeline_entries.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QScrollBar;

namespace vudozor {

class Motion;
class ShiningText;

// What a working bot is doing, as the last row of the timeline: its face and a shining line.
class ThinkingRow : public QWidget {
    Q_OBJECT
public:
    ThinkingRow(MotionContext motion, const std::optional<Json>& bot, const QString& line, QWidget* parent = nullptr);

    static constexpr int kFadeMs = 200;

    // A changed line cross-fades over the old one (at once with reduced motion).
    void setLine(const QString& line);
    QString line() const;
    // How far the newest line has faded in, 0 … 1 (1 when no fade runs).
    double fadeValue() const;

private:
    ShiningText* makeText(const QString& line);
    void applyFade(double value);
    void dropOld();

    MotionContext motion_;
    QGridLayout* stack_;
    ShiningText* text_;
    QPointer<ShiningText> old_;
    Motion* fade_;
};

// The scrolling list of one conversation, newest at the bottom. Only the entries on screen (and
// a little around) exist as widgets; the others are kept as grouped messages with remembered
// heights. The view holds its place by the entry at its top, so pages of earlier messages loaded
// above never move what is shown; while it rests within 64 px of the latest end it stays there
// as replies stream in, the thinking row comes and goes and the composer grows.
class ChatTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLatestSlack = 64;
    static constexpr int kLoadEarlierAt = 50;
    static constexpr int kMaxEntryWidth = 720;
    static constexpr int kSideInset = 14;

    using TextCallback = std::function<void(const QString& text)>;
    using Fresh = std::function<bool(const ChatMessage& message)>;

    struct Callbacks {
        TextCallback onEditDraft;
        TextCallback onError;
        TextCallback onQuote;
        std::function<void(bool)> onHistoryFocus;
        Fresh fresh;
        // Loads the conversation's messages before a sequence number into the client's store.
        std::function<QCoro::Task<void>(QString conversationId, int64_t before)> loadBefore;
    };

    ChatTimeline(MessageTile::Context context, QString conversationId, Callbacks callbacks, QWidget* parent = nullptr);
    ~ChatTimeline() override;

    // Takes a new state of the conversation; widgets of entries that did not change are kept.
    void setPresentation(const ChatPresentation& presentation, std::optional<int64_t> since);
    void setBottomInset(int inset);
    void setFocusedMessage(std::optional<QString> messageId);

    // How far the view's bottom is above the latest end, in pixels (0 at the latest end).
    double distanceFromLatest() const;
    bool atLatest() const { return atLatest_; }
    // Moves the view by dy pixels toward older messages (negative: toward the latest), as a
    // wheel or drag does.
    void scrollBy(double dy);
    void jumpToLatest();
    // Puts the view this far above the latest end (a restored place).
    void jumpToDistance(double distance);
    // Brings the entry holding the message into view, 35 % from the top; false when not shown.
    bool reveal(const QString& messageId);

    const TimelineEntries* entries() const { return entries_.get(); }
    // What the timeline has made so far, for tests and benchmarks that count the work a change
    // costs: states of the entries taken, entries made for them (grouped afresh), and entry
    // widgets built.
    int entrySets() const { return entrySets_; }
    int entriesMade() const { return entriesMade_; }
    int entryViewsBuilt() const { return entryViewsBuilt_; }
    // The entry widget of a key (first message id, "chat-thinking", "chat-earlier") while built.
    QWidget* builtItem(const QString& key) const;
    int builtCount() const { return int(built_.size()); }
    bool thinking() const { return thinking_; }
    bool showsLoadEarlier() const { return loadEarlier_; }
    // Presses the load-earlier control.
    void loadEarlier();

Q_SIGNALS:
    // The position changed (a scroll, a jump, or content that moved the latest end).
    void scrolled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item;
    int itemCount() const;
    QString itemKey(int item) const;
    int itemOfKey(const QString& key) const;
    QWidget* build(int item);
    QWidget* buildEntry(int index);
    int itemHeight(int item);
    int estimate(int item) const;
    // The sizes of the items from `from` on, read again from the measured heights.
    void refreshSizes(int from = 0);
    void forgetHeight(const QString& key);
    void relayout();
    void scheduleRelayout();
    void syncScrollBar();
    void onScrollBar(int value);
    int contentWidth() const;

    MessageTile::Context context_;
    QString conversationId_;
    Callbacks callbacks_;
    QWidget* viewport_;
    QScrollBar* bar_;

    // The state the entries were made from.
    std::unique_ptr<TimelineEntries> entries_;
    std::optional<BotRecord> lead_;
    std::vector<BotRecord> members_;
    bool showNames_ = false;
    bool thinking_ = false;
    QString thinkingLine_;
    bool loadEarlier_ = false;
    std::optional<int64_t> firstSeq_;
    std::optional<QString> focused_;
    int bottomInset_ = 76;
    std::array<bool, 4> look_ = {};

    // Built widgets by key, and measured heights by key at the current width.
    QHash<QString, QPointer<QWidget>> built_;
    QHash<QString, int> heights_;
    // The same heights by item of the current entries (-1: not measured), for the walks over the
    // whole list that every step makes.
    std::vector<int> sizes_;
    // Built entries out of the view, put aside hidden, the longest gone first.
    std::deque<QString> retained_;
    int measuredWidth_ = -1;
    // Items shown last layout, from first to last, with their tops.
    int firstPlaced_ = -1;
    int lastPlaced_ = -1;
    std::vector<int> tops_;

    // The place: the key of the entry at the top of the view and where its top stands.
    QString anchorKey_;
    double anchorTop_ = 0;
    int anchorHint_ = 0;
    bool atLatest_ = true;
    bool relayoutQueued_ = false;
    bool syncingBar_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int entrySets_ = 0;
    int entriesMade_ = 0;
    int entryViewsBuilt_ = 0;
};

} // namespace vudozor
