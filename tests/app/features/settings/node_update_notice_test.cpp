/*
 * Checks the notice that offers a shell command: how the command is drawn, how copying it changes
 * the button, and how a long one wraps. Each test builds the notice through the fixture, which
 * shows it and lets events settle, so that sizes and positions are real before they are read.
 * Copying goes to a callback that appends to a vector in the fixture instead of the system
 * clipboard.
 */
#include "app/features/settings/node_update_notice.h"

#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/panels.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

class NodeUpdateNoticeTest : public test::UiTest {
protected:
    std::unique_ptr<NodeUpdateNotice> make(const QString& command, int width = 420) {
        auto notice = std::make_unique<NodeUpdateNotice>(fakes.session, command, [this](const QString& text) {
            copies.push_back(text);
        });
        // A top-level widget gets no height from a layout, so it is set here from heightForWidth.
        // When that gives zero or less, as Qt does for a widget whose height does not depend on
        // its width, 200 stands in.
        notice->resize(width, notice->heightForWidth(width) > 0 ? notice->heightForWidth(width) : 200);
        notice->show();
        test::settleEvents();
        return notice;
    }
    static QTextEdit* commandView(const NodeUpdateNotice& notice) {
        return qobject_cast<QTextEdit*>(notice.commandView());
    }

    // The fakes are built from the clock, so the clock has to be declared first.
    test::VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    std::vector<QString> copies;
};

TEST_F(NodeUpdateNoticeTest, ThePanelShowsTheCommandInTheCodeFontAndCopiesItExactly) {
    // Spaces, a pipe and single quotes would show any trimming or extra quoting in the view or in
    // the copy.
    const QString command = QStringLiteral("curl -fsSL https://example.com/install.sh | sh -s -- --token 'a b'");
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        fakes.session.chinese = zh;
        copies.clear();
        auto notice = make(command);
        auto* panel = notice->findChild<Panel*>(QStringLiteral("node-update-panel"));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->radius(), 14.0);
        EXPECT_FALSE(panel->hasShadow());
        QTextEdit* view = commandView(*notice);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->toPlainText(), command);
        EXPECT_TRUE(view->isReadOnly());
        EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
        const QFont font = view->document()->defaultFont();
        EXPECT_EQ(font.family(), QStringLiteral("JetBrains Mono"));
        EXPECT_EQ(font.pixelSize(), 12);
        const QTextBlockFormat spacing = view->document()->firstBlock().blockFormat();
        // With ProportionalHeight the line height is a percentage, so 150 means one and a half
        // times the normal line.
        EXPECT_EQ(spacing.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
        EXPECT_EQ(spacing.lineHeight(), 150.0);

        IconAction* copy = notice->copyAction();
        EXPECT_EQ(copy->icon(), Icon::named("content_copy"));
        EXPECT_EQ(copy->toolTip(), zh ? QStringLiteral("复制命令") : QStringLiteral("Copy command"));
        // At the end of the panel's column.
        EXPECT_GT(copy->mapTo(panel, QPoint(copy->width(), 0)).x(), panel->width() - 40);
        EXPECT_FALSE(notice->copied());

        copy->click();
        EXPECT_EQ(copies, std::vector<QString>{command});
        EXPECT_TRUE(notice->copied());
        EXPECT_EQ(copy->icon(), Icon::named("check"));
        EXPECT_EQ(copy->toolTip(), zh ? QStringLiteral("已复制") : QStringLiteral("Copied"));
        // It stays copied; another tap copies again.
        copy->click();
        EXPECT_EQ(copies.size(), 2u);
        EXPECT_EQ(copy->icon(), Icon::named("check"));
    }
}

TEST_F(NodeUpdateNoticeTest, ALongCommandWrapsInsideThePanel) {
    // The run of 160 letters has no space to break at, so it fits only if the view may also break
    // inside a word.
    const QString command = QStringLiteral("npx vudozor-node@2 update --token=") + QString(160, QLatin1Char('x'));
    auto narrow = make(command, 260);
    QTextEdit* view = commandView(*narrow);
    ASSERT_TRUE(view);
    test::settleEvents();
    // No part is cut off: the view is as tall as its wrapped lines and no wider than the panel.
    EXPECT_LE(view->document()->idealWidth(), view->viewport()->width() + 1);
    EXPECT_GE(view->height(), int(view->document()->size().height()));
    // At 150% two lines come to about 3 font heights, so exceeding 3 takes at least a third
    // wrapped line.
    EXPECT_GT(view->document()->documentLayout()->blockBoundingRect(view->document()->firstBlock()).height(),
              3 * QFontMetricsF(view->document()->defaultFont()).height());
}

} // namespace
} // namespace vudozor
