/*
 * Plays mouse, keyboard and scroll input into a message of two Markdown views and follows a
 * selection to its quote. A selection in either view is read through the surrounding area, which
 * offers it by a bubble or a menu item; both end in a callback that appends the text to a list the
 * tests compare. The bubble depends on focus and on delivered events, so the window is really
 * shown and activated, and the virtual clock is flushed before results are read.
 */
#include "app/platform/url_opener.h"
#include "app/ui/message_markdown.h"
#include "app/ui/message_selection.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace vudozor::test {
namespace {

// A message of two Markdown views inside a selection area, inside a scroll view, in an active
// window (the bubble needs the focus in the text).
class MessageSelectionTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto* layout = new QVBoxLayout(&window);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        first = new MessageMarkdown(opener, QStringLiteral("Hello **world** of quotes"));
        second = new MessageMarkdown(opener, QStringLiteral("A second   paragraph"));
        column->addWidget(first);
        column->addWidget(second);
        // The callback is the only way a quote leaves the area, so the list shows both what was
        // quoted and how often.
        area = new MessageSelection(content, QStringLiteral("Quote"), [this](const QString& text) { quoted << text; });
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->addWidget(area);
        // Makes the content far taller than the 400 px window. Without a scroll range,
        // setValue(40) would be clamped to 0 and the scrolling test would move nothing.
        holderLayout->addSpacing(2000);
        scroll->setWidget(holder);
        window.resize(500, 400);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        VirtualClock::flush();
    }

    // Drags the mouse across the first line of a view, from x0 to x1.
    void drag(MessageMarkdown* view, int x0, int x1) {
        QWidget* port = view->viewport();
        const int y = 8;
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(x0, y));
        // A stop halfway makes this a drag and not a jump: from 2 to 200 the pointer passes 101.
        QTest::mouseMove(port, QPoint((x0 + x1) / 2, y));
        QTest::mouseMove(port, QPoint(x1, y));
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(x1, y));
        VirtualClock::flush();
        VirtualClock::flush();
    }

    // Searches the whole window by object name and gives null when there is no bubble.
    QAbstractButton* bubble() { return window.findChild<QAbstractButton*>(QStringLiteral("selection-quote-bubble")); }

    // Declared before the window, so it is destroyed after it; the views under the window were
    // built with this opener.
    test::NoOpener opener;
    QWidget window;
    QScrollArea* scroll = nullptr;
    MessageMarkdown* first = nullptr;
    MessageMarkdown* second = nullptr;
    MessageSelection* area = nullptr;
    QStringList quoted;
};

TEST_F(MessageSelectionTest, MouseSelectionShowsTheBubbleWhichQuotes) {
    drag(first, 2, 200);
    ASSERT_FALSE(area->selectedText().isEmpty());
    QAbstractButton* shown = bubble();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_GE(shown->width(), 44);
    EXPECT_GE(shown->height(), 44);
    EXPECT_EQ(area->bubble(), shown);
    // Taken before the click, because quoting clears the selection and the area would have nothing
    // left to compare with.
    const QString selected = area->selectedText();
    QTest::mouseClick(shown, Qt::LeftButton);
    VirtualClock::flush();
    EXPECT_EQ(quoted, QStringList{selected});
    // Quoting clears the selection and removes the bubble.
    EXPECT_FALSE(first->textCursor().hasSelection());
    EXPECT_EQ(area->bubble(), nullptr);
}

TEST_F(MessageSelectionTest, ContextMenuLeadsWithTheQuoteItem) {
    // A keyboard selection (a click to place the caret, then Shift+End): no bubble, but the menu
    // offers the quote.
    QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, QPoint(1, 8));
    QTest::keyClick(first, Qt::Key_End, Qt::ShiftModifier);
    VirtualClock::flush();
    VirtualClock::flush();
    ASSERT_EQ(area->selectedText(), QStringLiteral("Hello world of quotes"));
    EXPECT_EQ(area->bubble(), nullptr);
    QTextCursor cursor = first->textCursor();
    // The test owns a menu it builds directly, while the one opened by a secondary click further
    // down is reached through area->menu().
    std::unique_ptr<QMenu> menu(area->buildMenu(first, QPoint(4, 4)));
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* quote = menu->actions().first();
    EXPECT_EQ(quote->objectName(), QStringLiteral("selection-quote"));
    EXPECT_EQ(quote->text(), QStringLiteral("Quote"));
    quote->trigger();
    EXPECT_EQ(quoted, QStringList{QStringLiteral("Hello world of quotes")});

    // A secondary click opens that menu through the view.
    cursor.select(QTextCursor::Document);
    first->setTextCursor(cursor);
    // The event is sent by hand to the viewport, with the same point in local and global
    // coordinates, as the platform would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), first->viewport()->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(first->viewport(), &event);
    ASSERT_TRUE(area->menu());
    EXPECT_EQ(area->menu()->actions().first()->objectName(), QStringLiteral("selection-quote"));
    // Closed here so that no open popup is left when the window goes away.
    area->menu()->close();
}

TEST_F(MessageSelectionTest, WhiteSpaceOnlySelectionOffersNoQuote) {
    // "A second   paragraph": select just the three spaces.
    second->setFocus();
    QTextCursor cursor = second->textCursor();
    // The rendered text keeps its three spaces. "A second" is 8 characters long, so the selection
    // runs from 8 to 11.
    const int start = int(second->document()->firstBlock().text().indexOf(QStringLiteral("   ")));
    cursor.setPosition(start);
    cursor.setPosition(start + 3, QTextCursor::KeepAnchor);
    second->setTextCursor(cursor);
    EXPECT_EQ(area->selectedText(), QStringLiteral("   "));
    std::unique_ptr<QMenu> menu(area->buildMenu(second, QPoint(4, 4)));
    for (QAction* action : menu->actions()) EXPECT_NE(action->objectName(), QStringLiteral("selection-quote"));
    // Calling quote() directly must do nothing as well, so the rule does not rest on the menu
    // leaving the item out.
    area->quote();
    EXPECT_TRUE(quoted.isEmpty());
}

TEST_F(MessageSelectionTest, OneSelectionAcrossTheMessagesViews) {
    drag(first, 2, 120);
    ASSERT_TRUE(first->textCursor().hasSelection());
    drag(second, 2, 120);
    EXPECT_FALSE(first->textCursor().hasSelection());
    // The text begins with the A of the second view, not with a letter of the first, whose
    // selection the second drag has dropped.
    EXPECT_TRUE(area->selectedText().startsWith(QLatin1Char('A')));
}

TEST_F(MessageSelectionTest, ScrollingOrPressingElsewhereRemovesTheBubble) {
    drag(first, 2, 200);
    ASSERT_TRUE(area->bubble());
    scroll->verticalScrollBar()->setValue(40);
    EXPECT_EQ(area->bubble(), nullptr);

    scroll->verticalScrollBar()->setValue(0);
    drag(second, 2, 200);
    ASSERT_TRUE(area->bubble());
    // The press lands on the scroll view's own viewport and not on a message view, so the bubble
    // has to notice clicks outside the area it belongs to.
    QTest::mousePress(scroll->viewport(), Qt::LeftButton, {}, QPoint(250, 390));
    EXPECT_EQ(area->bubble(), nullptr);
}

} // namespace
} // namespace vudozor::test
