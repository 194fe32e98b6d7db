/*
 * Puts the window buttons' chrome and the header drag areas on a fake window, then checks where
 * the buttons sit, what clicks and presses do to that window, and how much room a header must
 * leave. The fixture nests the drag area in a header, the header in the content and the content in
 * the chrome, so that a widget's place in the tree decides what it gets. Clicks and presses end in
 * the fake window's state and counters, which the tests read back. The last test does without the
 * fixture and covers two scopes whose values descendants look up and whose signals report changes.
 */
#include "app/ui/content_refresh_scope.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/scopes.h"
#include "app/ui/window_chrome.h"
#include "app/ui/window_drag.h"
#include "tests/app/platform/fake_platform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

class WindowChromeTest : public ::testing::Test {
protected:
    WindowChromeTest() {
        content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        header = new QWidget(content);
        drag = new WindowDrag(header);
        layout->addWidget(header);
        chrome = std::make_unique<WindowChrome>(content, &fake.window);
        chrome->resize(800, 600);
        chrome->show();
        // With closing prevented, a click on the close button shows up as a closeRequested signal,
        // which the connection below counts.
        fake.window.setPreventClose(true);
        QObject::connect(&fake.window, &WindowHost::closeRequested, [this] { ++closeRequests; });
    }

    // Finds a button by object name at any depth under the chrome; the result is null when no
    // button carries that name.
    QAbstractButton* button(const char* key) { return chrome->findChild<QAbstractButton*>(QString::fromLatin1(key)); }

    // Declared before chrome and so destroyed after it, because chrome is given a pointer to
    // fake.window.
    test::FakePlatform fake;
    QWidget* content;
    QWidget* header;
    WindowDrag* drag;
    std::unique_ptr<WindowChrome> chrome;
    int closeRequests = 0;
};

TEST_F(WindowChromeTest, ThreeButtonsSitInTheTopRightCorner) {
    const char* keys[] = {"window-minimize", "window-maximize", "window-close"};
    // Three buttons of 36 pixels fill the last 108 of 800, so their left edges run 692, 728, 764.
    int x = 800 - 108;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        auto* b = button(key);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->size(), QSize(36, 30));
        EXPECT_EQ(b->mapTo(chrome.get(), QPoint(0, 0)), QPoint(x, 0));
        x += 36;
    }
    chrome->resize(500, 700);
    EXPECT_EQ(button("window-close")->mapTo(chrome.get(), QPoint(0, 0)), QPoint(500 - 36, 0));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 500, 700));
}

TEST_F(WindowChromeTest, ButtonsDriveTheWindow) {
    fake.window.show();
    button("window-maximize")->click();
    EXPECT_TRUE(fake.window.isMaximized());
    button("window-maximize")->click();
    EXPECT_FALSE(fake.window.isMaximized());
    button("window-minimize")->click();
    EXPECT_TRUE(fake.window.isMinimized());
    button("window-close")->click();
    EXPECT_EQ(closeRequests, 1); // closing is prevented: the host decides (it hides)
}

TEST_F(WindowChromeTest, ButtonsStayAboveContentAddedLater) {
    auto* cover = new QLabel(QStringLiteral("overlay"), content);
    cover->setGeometry(content->rect());
    cover->show();
    // (18, 15) is the middle of a 36 × 30 button. childAt returns the topmost child there, so an
    // overlay lying above the buttons would be returned instead.
    const QPoint corner = button("window-close")->mapTo(chrome.get(), QPoint(18, 15));
    EXPECT_EQ(chrome->childAt(corner), button("window-close"));
}

TEST_F(WindowChromeTest, HeadersReserveRoomOnlyInsideTheChrome) {
    EXPECT_EQ(WindowChrome::reserved(header), 108);
    EXPECT_EQ(WindowChrome::reserved(chrome.get()), 108);
    QWidget outside;
    QWidget inner(&outside);
    EXPECT_EQ(WindowChrome::reserved(&inner), 0);
    EXPECT_EQ(WindowChrome::reserved(nullptr), 0);
    // A window-wide sheet inside the chrome: its headers need no room and do not drag.
    auto* sheet = new WindowSheetScope(content);
    // Still a descendant of the chrome, so the 0 below comes from the sheet in between.
    auto* sheetHeader = new QWidget(sheet);
    auto* sheetDrag = new WindowDrag(sheetHeader);
    EXPECT_EQ(WindowChrome::reserved(sheetHeader), 0);
    EXPECT_FALSE(sheetDrag->isActive());
    QTest::mousePress(sheetDrag, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(fake.window.moves, 0);
}

TEST_F(WindowChromeTest, DraggingTheHeaderMovesTheWindowOnlyInsideTheChrome) {
    drag->resize(200, 40);
    EXPECT_TRUE(drag->isActive());
    QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(fake.window.moves, 1);
    QTest::mousePress(drag, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(fake.window.moves, 1);

    // It has no parent and so no chrome above it; the press leaves the count at 1.
    WindowDrag loose;
    loose.resize(100, 30);
    EXPECT_FALSE(loose.isActive());
    QTest::mousePress(&loose, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(fake.window.moves, 1);
}

TEST(InheritedScopesTest, PagesReadTheNearestScopeOrTheDefault) {
    auto* leaf = new QWidget;
    auto* refresh = new ContentRefreshScope(3, leaf);
    LoadingTextScope loading(QStringLiteral("加载中…"), refresh);
    EXPECT_EQ(LoadingTextScope::of(leaf), QStringLiteral("加载中…"));
    EXPECT_EQ(ContentRefreshScope::of(leaf), 3);

    QStringList texts;
    QList<int> counters;
    QObject::connect(&loading, &LoadingTextScope::textChanged, [&](const QString& t) { texts << t; });
    QObject::connect(refresh, &ContentRefreshScope::counterChanged, [&](int c) { counters << c; });
    loading.setText(QStringLiteral("Loading…"));
    // Setting the value already held must not signal again, or the lists below would have two
    // entries.
    loading.setText(QStringLiteral("Loading…"));
    refresh->setCounter(4);
    refresh->setCounter(4);
    EXPECT_EQ(texts, QStringList{"Loading…"});
    EXPECT_EQ(counters, QList<int>{4});
    EXPECT_EQ(ContentRefreshScope::of(leaf), 4);

    QWidget alone;
    EXPECT_EQ(LoadingTextScope::of(&alone), QString());
    EXPECT_EQ(ContentRefreshScope::of(&alone), 0);
}

} // namespace
} // namespace vudozor
