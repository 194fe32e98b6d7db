#pragma once

#include "app/data/json.h"
#include "app/data/node_records.h"
#include "app/ui/motion_context.h"
#include "app/ui/panels.h"
#include "app/ui/translate.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vudozor {

class ConversationDirectory;
class TextLabel;

// One entry of the search palette.
struct SearchEntry {
    // The heading it is listed under ("群聊" / "Groups", "Bot", "操作" / "Actions").
    QString heading;
    // Main line; matched by the filter.
    QString title;
    // Second line (a conversation's preview); matched by the filter; not shown when empty.
    std::optional<QString> subtitle;
    // Makes the view shown before the texts (an avatar or an icon); rows are built anew as the
    // query changes, so each gets a view of its own.
    std::function<QWidget*()> leading;
    // Run after the palette has closed.
    std::function<void()> action;
};

// A keyboard-first chooser over a fixed list of entries: a query field over the entries that
// match it, grouped under their headings, moved through with the arrow keys and picked with Enter
// or a click. Escape or a click beside it closes it without running anything.
class SearchPalette : public Panel {
    Q_OBJECT
public:
    SearchPalette(const Translate& tr, std::vector<SearchEntry> entries, QWidget* parent = nullptr);

    const std::vector<SearchEntry>& entries() const { return entries_; }
    // Indexes into entries() of those matching the query, in the entries' order.
    std::vector<size_t> found() const;
    static bool matches(const SearchEntry& entry, const QString& query);
    int selected() const { return selected_; }
    QLineEdit* queryField() const { return query_; }

    // Moves the selection by delta among `count` found entries, wrapping at both ends.
    void move(int delta, int count);
    // Closes the palette, then runs the entry's action.
    void pick(size_t entry);

    // Where the palette sits in a window of the given size for a content of the given height.
    static QRect placement(const QSize& window, int contentHeight);
    // The height the palette's content wants.
    int contentHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void select(int index);
    void place();
    // Closes without running anything (Escape, wherever the focus is in the window).
    void dismiss();

    std::vector<SearchEntry> entries_;
    QLineEdit* query_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    TextLabel* nothing_;
    std::vector<size_t> found_;
    std::vector<QWidget*> rows_;
    int selected_ = 0;
    bool picked_ = false;
};

// Opens the palette over the whole window (a barrier of black at 18 %, "关闭" / "Close"); completes
// when it closes.
QCoro::Task<void> showSearchPalette(QWidget* context, Translate tr, std::vector<SearchEntry> entries);

// The entry of a visible conversation of the selected node: a group under "群聊" / "Groups" with
// its members' faces, a bot under "Bot" with its own face; the preview as the subtitle.
SearchEntry conversationEntry(const Translate& tr, MotionContext motion, const ConversationDirectory& directory,
                              const ConversationRecord& conversation, std::function<void()> action,
                              std::optional<QString> preview);

} // namespace vudozor
