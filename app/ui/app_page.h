#pragma once

#include "app/ui/window_drag.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace vudozor {

class IconAction;
class TextLabel;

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
    QWidget* reserved_;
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
