/*
 * Checks that a tool tip's text appears as plain text whichever way Qt comes to show it. A table
 * holds one function for each source; each builds its widgets, triggers the tip and returns a
 * ShownToolTip, and one test runs every source against every hostile name. The other tests check
 * line breaks, font and colour, and that installing the filter again adds no second one.
 */
#include "app/ui/plain_tool_tips.h"

#include "tests/app/ui/tool_tip_probe.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAction>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>

#include <functional>
#include <memory>

namespace vudozor {
namespace {

using test::hoverToolTip;
using test::ShownToolTip;

class PlainToolTipsTest : public test::UiTest {};

// Every way Qt widgets come to a tool tip, each given the same text: the widget's own tool tip,
// an item view's ToolTipRole, a header's, a tab's, an action's on a tool button and in a menu,
// and a direct call.
struct ToolTipSource {
    const char* name;
    std::function<ShownToolTip(const QString& text)> show;
};

// The widgets live on each function's stack and are gone when it returns, so the result must not
// depend on them.
std::vector<ToolTipSource> plainToolTipSources() {
    return {
        {"widget",
         [](const QString& text) {
             QWidget widget;
             widget.setToolTip(text);
             widget.resize(80, 30);
             widget.show();
             return hoverToolTip(&widget);
         }},
        {"item view",
         [](const QString& text) {
             QStandardItemModel model;
             auto* item = new QStandardItem(QStringLiteral("row"));
             item->setToolTip(text);
             model.appendRow(item);
             QListView view;
             view.setModel(&model);
             view.resize(200, 100);
             view.show();
             // An item view gets its tool tip events on the viewport, and visualRect() is in the
             // viewport's coordinates, so the point needs no conversion.
             return hoverToolTip(view.viewport(), view.visualRect(model.index(0, 0)).center());
         }},
        {"header",
         [](const QString& text) {
             QStandardItemModel model(1, 1);
             model.setHeaderData(0, Qt::Horizontal, QStringLiteral("column"), Qt::DisplayRole);
             model.setHeaderData(0, Qt::Horizontal, text, Qt::ToolTipRole);
             QTableView view;
             view.setModel(&model);
             view.resize(200, 100);
             view.show();
             QHeaderView* header = view.horizontalHeader();
             // The header is a scrolling view too, so the event goes to its viewport; 5 px past
             // the section's start lies inside the first column.
             return hoverToolTip(header->viewport(),
                                 QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
         }},
        {"tab",
         [](const QString& text) {
             QTabBar tabs;
             tabs.addTab(QStringLiteral("tab"));
             tabs.setTabToolTip(0, text);
             tabs.show();
             return hoverToolTip(&tabs, tabs.tabRect(0).center());
         }},
        {"tool button action",
         [](const QString& text) {
             QToolButton button;
             QAction action(QStringLiteral("act"));
             action.setToolTip(text);
             // The button takes its tool tip from its default action, so nothing is set on the
             // button itself.
             button.setDefaultAction(&action);
             button.show();
             return hoverToolTip(&button);
         }},
        {"menu action",
         [](const QString& text) {
             QMenu menu;
             // A QMenu does not show its actions' tool tips unless this is switched on.
             menu.setToolTipsVisible(true);
             QAction* action = menu.addAction(QStringLiteral("act"));
             action->setToolTip(text);
             menu.popup(QPoint(10, 10));
             return hoverToolTip(&menu, menu.actionGeometry(action).center());
         }},
        {"direct call",
         [](const QString& text) {
             QWidget widget;
             widget.show();
             // There is no hover here: the text goes straight to QToolTip, so the tip is collected
             // with takeToolTip() instead of being triggered by an event.
             QToolTip::showText(widget.mapToGlobal(QPoint(5, 5)), text, &widget);
             return test::takeToolTip();
         }},
    };
}

TEST_F(PlainToolTipsTest, EverySourceShowsHostileTextLiterallyWithoutReadingFiles) {
    const test::HostileToolTipNames hostile;
    for (const ToolTipSource& source : plainToolTipSources()) {
        for (const QString& text : hostile.names()) {
            SCOPED_TRACE(std::string(source.name) + ": " + text.toStdString());
            test::expectLiteralToolTip(source.show(text), text);
        }
    }
}

TEST_F(PlainToolTipsTest, PlainTextKeepsItsLinesAndItsLook) {
    QWidget widget;
    widget.show();
    widget.setToolTip(QStringLiteral("Desk"));
    const ShownToolTip one = hoverToolTip(&widget);
    widget.setToolTip(QStringLiteral("Desk\nMia\n12 Token"));
    const ShownToolTip three = hoverToolTip(&widget);
    EXPECT_EQ(three.text, QStringLiteral("Desk\nMia\n12 Token"));
    // Two more lines must make the tip at least 20 px taller; line breaks folded into spaces would
    // leave it about as high as the single line.
    EXPECT_GE(three.size.height() - one.size.height(), 20);

    // The label keeps the theme's tool tip font and colours.
    widget.setToolTip(QStringLiteral("Open"));
    // The event is sent by hand because the checks below need the live label, not the ShownToolTip
    // that hoverToolTip() returns.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &help);
    QLabel* label = test::shownToolTipLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->font().pixelSize(), 12);
    EXPECT_EQ(label->palette().color(QPalette::ToolTipText), toneOf(&widget).base);
    test::takeToolTip();
}

TEST_F(PlainToolTipsTest, InstallingTwiceFiltersOnce) {
    PlainToolTips::install(*qApp);
    PlainToolTips::install(*qApp);
    // The filter is a direct child of the application object, so a second one would show up in
    // this count.
    EXPECT_EQ(qApp->findChildren<PlainToolTips*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

} // namespace
} // namespace vudozor
