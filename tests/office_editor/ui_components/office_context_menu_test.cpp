// The Word context lists, and the floating menu that shows any list.
#include "office_editor/editor_word/kivo_word_editor.h"
#include "office_editor/ui_components/office_context_menu.h"
#include "office_engine/word/wml_comment.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace kivo;
using namespace kivo::test;

namespace {

std::vector<QString> actionIds(const std::vector<OfficeContextAction>& actions) {
    std::vector<QString> ids;
    for (const auto& a : actions) ids.push_back(a.id);
    return ids;
}

// The reference points into the passed list, so with a temporary list it is valid only within the
// same full expression. An unknown id records a test failure but lets the test continue.
const OfficeContextAction& byId(const std::vector<OfficeContextAction>& actions, const char* id) {
    for (const auto& a : actions)
        if (a.id == QLatin1String(id)) return a;
    // Static, because it is returned by reference and an ordinary local would be gone by then.
    static OfficeContextAction none;
    ADD_FAILURE() << "no action " << id;
    return none;
}

// Ids run a0, a1 and so on, with labels Action 0, Action 1. Among nine entries the digit 8 occurs
// in just one, which the filter test counts on.
std::vector<OfficeContextAction> actionsOf(int count) {
    std::vector<OfficeContextAction> actions;
    for (int i = 0; i < count; ++i)
        actions.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("Action %1").arg(i), QStringLiteral("*"),
                           std::nullopt, true, false, false, false});
    return actions;
}

// Installs a document with one paragraph, a table of one row and two cells, and a resolved comment
// with id 4. The tests build hits that point at these.
class WordContextListTest : public WordEditorControllerTest {
protected:
    std::shared_ptr<WmlTable> oneRow = tableOf({{u"a", u"b"}});
    void SetUp() override {
        auto document = documentOf({paragraphOf(u"Hello"), oneRow});
        document->comments.push_back(std::make_shared<WmlComment>(4, u"Ann", u"", u"A", std::nullopt,
                                                                  std::vector<std::shared_ptr<WmlVisual>>{},
                                                                  std::nullopt, true, u"Done"));
        install(document);
    }
};

} // namespace

// The five ids stay the same in the three modes and only their enabled flags change. Nothing is
// selected here, so cut and copy are off even while editing.
TEST_F(WordContextListTest, ADocumentClickInEachMode) {
    OfficeContextHit hit;
    const struct {
        OfficeInteractionMode mode;
        std::vector<bool> enabled; // cut, copy, paste, select all, new comment
    } cases[] = {
        {OfficeInteractionMode::viewing, {false, false, false, false, false}},
        {OfficeInteractionMode::selecting, {false, false, false, true, false}},
        {OfficeInteractionMode::editing, {false, false, true, true, true}},
    };
    for (const auto& c : cases) {
        setMode(c.mode);
        const auto actions = KivoWordEditor::contextActions(*controller, hit);
        EXPECT_EQ(actionIds(actions), (std::vector<QString>{"cut", "copy", "paste", "selectAll", "insertComment"}));
        for (size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i].enabled, c.enabled[i]) << i;
        EXPECT_TRUE(actions[3].separatorBefore);
        EXPECT_EQ(actions[0].shortcut, QStringLiteral("Ctrl+X"));
    }
    // Copy follows what the controller can copy.
    controller->selectAll();
    // The loop ended in editing mode, so the selection alone is what turns copy on here.
    EXPECT_TRUE(byId(KivoWordEditor::contextActions(*controller, hit), "copy").enabled);
}

// The kind of the hit decides which items follow the four common ones, and its other fields refine
// them: a link in the cell adds followLink, and the comment's state picks reopen or resolve.
TEST_F(WordContextListTest, TablesPicturesLinksAndComments) {
    setMode(OfficeInteractionMode::editing);
    OfficeContextHit cell;
    cell.kind = OfficeContextKind::table;
    cell.table = oneRow;
    cell.row = 0;
    cell.column = 1;
    cell.hyperlink = std::make_shared<WmlHyperlink>();
    auto actions = KivoWordEditor::contextActions(*controller, cell);
    EXPECT_EQ(actionIds(actions),
              (std::vector<QString>{"cut", "copy", "paste", "selectAll", "insertRowAbove", "insertRowBelow",
                                    "insertColLeft", "insertColRight", "mergeTableCells", "unmergeTableCells",
                                    "autoFitContents", "autoFitWindow", "autoFitFixed", "deleteRow", "deleteCol",
                                    "followLink", "insertComment"}));
    EXPECT_FALSE(byId(actions, "deleteRow").enabled) << "a one-row table keeps its row";
    EXPECT_TRUE(byId(actions, "deleteCol").enabled);
    EXPECT_TRUE(byId(actions, "deleteCol").destructive);

    // Copies the cell hit, so the handle refers to the same table, and drops the link. Only the
    // last item is checked: the cell's list above has no deleteTable.
    OfficeContextHit handle = cell;
    handle.kind = OfficeContextKind::tableHandle;
    handle.hyperlink = nullptr;
    actions = KivoWordEditor::contextActions(*controller, handle);
    EXPECT_EQ(actions.back().id, QStringLiteral("deleteTable"));

    OfficeContextHit picture;
    picture.kind = OfficeContextKind::picture;
    EXPECT_EQ(actionIds(KivoWordEditor::contextActions(*controller, picture)),
              (std::vector<QString>{"cut", "copy", "paste", "selectAll", "cropPicture"}));

    OfficeContextHit comment;
    comment.kind = OfficeContextKind::comment;
    comment.commentId = 4; // resolved
    EXPECT_EQ(
        actionIds(KivoWordEditor::contextActions(*controller, comment)),
        (std::vector<QString>{"cut", "copy", "paste", "selectAll", "replyComment", "reopenComment", "deleteComment"}));
    comment.commentId = 99; // not in the document: counts as unresolved
    EXPECT_EQ(KivoWordEditor::contextActions(*controller, comment)[5].id, QStringLiteral("resolveComment"));
    comment.commentId.reset(); // no id: neither the comment items nor "New comment"
    EXPECT_EQ(KivoWordEditor::contextActions(*controller, comment).size(), 4u);
}

// Shows the menu over a plain surface that fills the window. Events go straight to the overlay,
// picked ids collect in picks, and surfacePresses tells whether a press got through to what lies
// beneath.
class OfficeContextOverlayTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* surface = nullptr;
    int surfacePresses = 0;
    std::vector<QString> picks;

    void SetUp() override {
        window->resize(800, 600);
        surface = new PressCounter(window.get(), surfacePresses);
        surface->setGeometry(0, 0, 800, 600);
        window->show();
    }
    OfficeContextMenu::Handle show(std::vector<OfficeContextAction> actions, QPoint at = QPoint(100, 100)) {
        return OfficeContextMenu::show(std::move(actions), window.get(), window->mapToGlobal(at),
                                       [this](const QString& id) { picks.push_back(id); });
    }
    // sendEvent delivers before it returns, so the effect can be checked on the next line.
    // Characters typed into the filter go in the text argument, besides the key code.
    static void key(QWidget* w, int k, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &event);
    }
    void press(QWidget* w, QPointF p) { mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
    // The last argument is the button state after the event: left for a press or a drag, none for
    // a release or a hover. A move names NoButton as its cause, as Qt does for real moves.
    static void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons held) {
        QMouseEvent event(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    class PressCounter : public QWidget {
    public:
        PressCounter(QWidget* parent, int& count) : QWidget(parent), count_(count) {}

    protected:
        void mousePressEvent(QMouseEvent*) override { ++count_; }

    private:
        int& count_;
    };
};

TEST_F(OfficeContextOverlayTest, EightActionsPlainNineFilter) {
    auto eight = show(actionsOf(8));
    ASSERT_TRUE(eight);
    EXPECT_FALSE(eight->filtering());
    key(eight, Qt::Key_A, "a");
    EXPECT_EQ(eight->query(), QString());
    OfficeContextMenu::dismiss(eight);

    auto nine = show(actionsOf(9));
    ASSERT_TRUE(nine);
    EXPECT_TRUE(nine->filtering());
    // Only Action 8 contains the digit. The z typed next makes the query 8z, which matches
    // nothing.
    key(nine, Qt::Key_8, "8");
    ASSERT_EQ(nine->visibleActions().size(), 1u);
    EXPECT_EQ(nine->visibleActions()[0].id, QStringLiteral("a8"));

    // No match: an empty list, Enter does nothing, Escape brings everything back, then closes.
    key(nine, Qt::Key_Z, "z");
    EXPECT_TRUE(nine->visibleActions().empty());
    key(nine, Qt::Key_Return);
    EXPECT_TRUE(picks.empty());
    // The first Escape clears the query and leaves the menu open; the second, with the query
    // empty, closes it.
    key(nine, Qt::Key_Escape);
    EXPECT_EQ(nine->visibleActions().size(), 9u);
    key(nine, Qt::Key_Escape);
    // Closing defers the deletion and no event loop runs here, so the deferred delete is flushed
    // by hand before the handle can read as null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(nine);
    EXPECT_TRUE(picks.empty());
}

TEST_F(OfficeContextOverlayTest, AtTheCornerTheMenuStaysEightPixelsInside) {
    // Opening at this point would run past the window's edges, so the panel moves back until it
    // ends at 792 and 592.
    auto menu = show(actionsOf(3), QPoint(795, 595));
    ASSERT_TRUE(menu);
    const QRectF panel = menu->panelRect();
    EXPECT_DOUBLE_EQ(panel.right(), 800 - 8);
    EXPECT_DOUBLE_EQ(panel.bottom(), 600 - 8);
}

TEST_F(OfficeContextOverlayTest, AnOutsideClickClosesAndReachesTheSurface) {
    auto menu = show(actionsOf(3));
    ASSERT_TRUE(menu);
    press(menu, QPointF(700, 500));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
    EXPECT_EQ(surfacePresses, 1);
    EXPECT_TRUE(picks.empty());
}

TEST_F(OfficeContextOverlayTest, APickReportsOnceAndALaterDismissIsHarmless) {
    auto menu = show(actionsOf(3));
    ASSERT_TRUE(menu);
    const QRectF panel = menu->panelRect();
    QPointer<OfficeContextOverlay> kept = menu;
    // 6 is the padding above the rows, 36 one whole row and 18 half a row, which lands in the
    // middle of the row with index 1.
    press(menu, QPointF(panel.left() + 40, panel.top() + 6 + 36 + 18)); // the second row
    // Dismissed once while the deletion may still be pending and once after it, when the guarded
    // pointer is null.
    OfficeContextMenu::dismiss(kept);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OfficeContextMenu::dismiss(kept);
    EXPECT_EQ(picks, (std::vector<QString>{"a1"}));
}

TEST_F(OfficeContextOverlayTest, ArrowDownScrollsTheHighlightIntoView) {
    window->resize(800, 300);
    auto menu = show(actionsOf(20));
    ASSERT_TRUE(menu);
    // The list is what remains of the panel after 6 of padding above and below and the 34 high
    // filter row, present because there are more than eight actions.
    const double list = menu->panelRect().height() - 12 - 34;
    for (int i = 0; i < 10; ++i) key(menu, Qt::Key_Down);
    // Ten presses lead to index 10, so the highlight starts on the first row. Row 10 ends at 11 ×
    // 36 = 396, and the menu scrolls just far enough to put that at the list's lower edge.
    EXPECT_EQ(menu->highlight(), 10);
    EXPECT_DOUBLE_EQ(menu->scroll(), 11 * 36 - list);
    key(menu, Qt::Key_Return);
    EXPECT_EQ(picks, (std::vector<QString>{"a10"}));
}

TEST_F(OfficeContextOverlayTest, DraggingTheThumbScrollsByTheDragOverItsFreeRun) {
    window->resize(800, 300);
    auto menu = show(actionsOf(20), QPoint(100, 8));
    ASSERT_TRUE(menu);
    const QRectF panel = menu->panelRect();
    const double list = panel.height() - 12 - 34, extent = 20 * 36;
    // The thumb takes the same share of the list height as the list takes of all rows, but at
    // least 18. A list 240 high over 720 of rows would have a thumb of 80, a free run of 160 and a
    // largest scroll of 480, so a drag of 20 would scroll by 60.
    const double maxScroll = extent - list, thumb = std::max(18.0, list * list / extent);
    const double listTop = panel.top() + 6 + 34;
    // The thumb sits at the top of the bar along the right edge.
    const QPointF grab(panel.right() - 6, listTop + 2 + thumb / 2);
    mouse(menu, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(menu, QEvent::MouseMove, grab + QPointF(0, 20), Qt::LeftButton);
    EXPECT_NEAR(menu->scroll(), 20 * maxScroll / (list - thumb), 1e-9);
    // Past the end it stops at the end; back above the start it stops at 0.
    mouse(menu, QEvent::MouseMove, grab + QPointF(0, 500), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(menu->scroll(), maxScroll);
    mouse(menu, QEvent::MouseMove, grab + QPointF(0, -50), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(menu->scroll(), 0);
    mouse(menu, QEvent::MouseMove, grab + QPointF(0, 10), Qt::LeftButton);
    mouse(menu, QEvent::MouseButtonRelease, grab + QPointF(0, 10), Qt::NoButton);
    const double dropped = menu->scroll();
    EXPECT_GT(dropped, 0);
    // After the release the pointer only hovers; grabbing the thumb picked nothing.
    mouse(menu, QEvent::MouseMove, grab + QPointF(0, 100), Qt::NoButton);
    EXPECT_DOUBLE_EQ(menu->scroll(), dropped);
    EXPECT_TRUE(picks.empty());
}

TEST_F(OfficeContextOverlayTest, ATinyWindowStillGetsAMenu) {
    window->resize(300, 60);
    auto menu = show(actionsOf(9), QPoint(10, 10));
    ASSERT_TRUE(menu);
    const QRectF panel = menu->panelRect();
    // Margins of 8 would leave 60 − 16 = 44, less than the 46 that padding and filter row need.
    // The panel keeps at least those 46 and still fits in the window.
    EXPECT_GE(panel.height(), 12 + 34);
    EXPECT_LE(panel.height(), 60);
}

TEST_F(OfficeContextOverlayTest, TheDarkPaletteFollowsADarkHost) {
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    window->setPalette(dark);
    const auto palette = OfficeContextOverlay::Palette::of(true);
    EXPECT_EQ(palette.background, 0xFF2B2B2B);
    EXPECT_EQ(palette.warning, 0xFFFF8A80);
    auto menu = show(actionsOf(2));
    ASSERT_TRUE(menu);
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    menu->render(&image);
    const QRectF panel = menu->panelRect();
    // Three pixels above the bottom edge is inside the padding of 6, where no row's text or
    // highlight covers the background.
    EXPECT_EQ(image.pixel(int(panel.center().x()), int(panel.bottom() - 3)), 0xFF2B2B2Bu);
}
