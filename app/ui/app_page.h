#pragma once

#include "app/ui/window_drag.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace vudozor {

class IconAction;
class TextLabel;

// Where a header's centred title stands, in the bar's coordinates (`centredTitleSpan`).
struct TitleSpan {
    int left = 0;
    int width = 0;
};

// The title is centred in the whole bar where that keeps it `spacing` clear of the leading area
// (which ends at `leadingEnd`) and of the actions (which begin at `actionsStart`); otherwise it
// moves aside, towards the free room, until it is that clear of the side it would cross. Only a
// title wider than the room between the two, less the spacing on both sides, is narrowed to that
// room; it never reaches into either side.
TitleSpan centredTitleSpan(int barWidth, int leadingEnd, int actionsStart, int titleWidth, int spacing);

// The page scaffold (`AppPage`): background `page`; a 44-px top bar (which drags the window) with
// an implied back or close button when the page's route can be popped, the title in title-large,
// the actions, 8 px and the room the window buttons need (none inside a sheet); an optional
// bottom bar under it; then the body.
class AppPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 44;

    explicit AppPage(const QString& title, QWidget* body = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void addAction(QWidget* action);
    void setBottomBar(QWidget* bar, int preferredHeight);
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    QWidget* topBar() const { return bar_; }
    // A leading view instead of the implied one; nullptr returns to the implied one.
    void setLeading(QWidget* leading);
    void setAutomaticLeading(bool on);
    // The room left for the window buttons right now.
    int reservedWidth() const;
    // Whether the bar leaves the window buttons their room at its right end (on by default); a
    // page whose right end something else covers (a side panel beside it) turns it off.
    void setWindowButtonsRoom(bool room);
    // The gap between the actions and the window buttons' room (8 by default).
    void setActionsGap(int gap);
    // The width the leading area takes at the bar's left end right now (0 without one).
    int leadingWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshChrome();

    WindowDrag* bar_;
    QHBoxLayout* barLayout_;
    QWidget* leadingSlot_;
    QHBoxLayout* leadingLayout_;
    QPointer<QWidget> customLeading_;
    IconAction* impliedLeading_ = nullptr;
    bool automaticLeading_ = true;
    TextLabel* title_;
    QHBoxLayout* actions_;
    QSpacerItem* actionsGap_;
    QWidget* reserved_;
    bool windowButtonsRoom_ = true;
    QWidget* bottom_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
};

// The scrolling body of ordinary pages (`PageList`): its children in a column centred in the
// available width, the side padding max(16, (width − maximum) / 2), 12 px above, 28 below. Pages
// use 560 for forms and lists, 760 and 1180 for wide pages.
class PageList : public QScrollArea {
    Q_OBJECT
public:
    explicit PageList(int maxWidth = 560, QWidget* parent = nullptr);

    void addWidget(QWidget* child, Qt::Alignment alignment = {});
    void addSpacing(int size);
    // Removes every child added so far but `keep`, which is taken out alive: hidden at once, their
    // view keys cleared and deleted later (a handler of one of them may still return into it). The
    // column keeps its closing stretch, so later children stack from the top.
    void clear(QWidget* keep = nullptr);
    int sidePadding() const;
    int maxWidth() const { return maxWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePadding();

    int maxWidth_;
    QWidget* content_;
    QVBoxLayout* column_;
};

} // namespace vudozor
