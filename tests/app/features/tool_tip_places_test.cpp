// The tool tips that carry names from the network, each given the hostile names: a file card's
// picture and the file viewer's title (file names), the flowchart's queued bots (bot names), the
// usage breakdown (computer names, hovered and tapped), the screen page's bot buttons (bot names)
// and the model list (model names, an item view).

#include "app/features/automation/flowchart_panel.h"
#include "app/features/files/file_card.h"
#include "app/features/files/file_helpers.h"
#include "app/features/files/file_viewer.h"
#include "app/features/settings/model_list.h"
#include "app/features/settings/model_selection_controller.h"
#include "app/features/usage/usage_breakdown.h"
#include "app/data/usage/usage_summary.h"
#include "app/screen/bridge/native_lib.h"
#include "app/screen/screen_page.h"
#include "tests/app/features/automation/automation_fakes.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/tool_tip_probe.h"
#include "tests/app/ui/ui_test_support.h"

#include <QBuffer>
#include <QTest>

namespace vudozor {
namespace {

using test::expectLiteralToolTip;
using test::hoverToolTip;

// Each test shows hostile names in one kind of view and compares the tool tip with the exact text
// expected. Apart from the model list, a fresh view is built for each name, and SCOPED_TRACE tells
// which name failed.
class ToolTipPlacesTest : public test::UiTest {
protected:
    void TearDown() override {
        // The view goes before the base tear-down, while the clock, motion and fakes it was built
        // with are still in place.
        shown.reset();
        UiTest::TearDown();
    }
    // Shows `view` in a window of its own, as a page would be, and lets its loads finish.
    template <typename T>
    T* show(T* view, QSize size = QSize(700, 500)) {
        // Takes ownership and deletes the view of the previous pass, so widgets found in that one
        // must not be used after this call.
        shown.reset(view);
        view->resize(size);
        view->show();
        test::settleEvents();
        return view;
    }
    // The loader answers every id with a real 40 by 30 PNG, so a picture can be decoded and its
    // widget shown. The text function returns its second argument, which makes the views English.
    FileViewerSession fileSession() {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        picture.save(&buffer, "PNG");
        return FileViewerSession{[](const QString&, const QString& en) { return en; },
                                 [png](QString) -> QCoro::Task<QByteArray> { co_return png; },
                                 fakes.nodes.selectedId()};
    }
    // Only the name varies between passes. The viewer test also turns "available" off.
    static Json pictureRecord(const QString& name) {
        return Json{{"fileId", "f1"}, {"name", name.toStdString()}, {"mime", "image/png"},
                    {"size", 100},    {"available", true},          {"botId", "b1"}};
    }

    test::HostileToolTipNames hostile;
    test::PageServiceFakes fakes{clock};
    test::FakeFlowReads flows;
    // The screen library never opens: the screen page's status call is never answered.
    NativeLib native{NativeLib::Opener([] { return std::unique_ptr<NativeLibApi>(); })};
    std::unique_ptr<QWidget> shown;
};

TEST_F(ToolTipPlacesTest, AFileCardsPictureNamesItsFileLiterally) {
    for (const QString& name : hostile.names()) {
        SCOPED_TRACE(name.toStdString());
        // The card is given ids only, so the name can reach it solely through this answer, which
        // must be in place before the card is built. Assigning to the same key replaces the answer
        // of the previous pass.
        fakes.relay.answers[QStringLiteral("files.get")] = {pictureRecord(name)};
        show(new FileCard(fileSession(), fakes.relay, motion(), QStringLiteral("n1"), QStringLiteral("f1")));
        auto* picture = shown->findChild<QWidget*>(QStringLiteral("file-image"));
        ASSERT_TRUE(picture);
        expectLiteralToolTip(hoverToolTip(picture), name);
    }
}

TEST_F(ToolTipPlacesTest, TheFileViewersTitleNamesItsFileLiterally) {
    for (const QString& name : hostile.names()) {
        SCOPED_TRACE(name.toStdString());
        Json record = pictureRecord(name);
        // A file the node no longer holds: the viewer fetches nothing and still shows its name.
        record["available"] = false;
        // The viewer gets the whole record in its constructor, so unlike the card it needs no
        // relay answer for the name.
        show(new FileViewer(fileSession(), motion(), record));
        auto* title = shown->findChild<QWidget*>(QStringLiteral("viewer-name"));
        ASSERT_TRUE(title);
        expectLiteralToolTip(hoverToolTip(title), name);
    }
}

TEST_F(ToolTipPlacesTest, TheFlowchartsQueuedBotsShowTheirNamesLiterally) {
    for (const QString& name : hostile.names()) {
        SCOPED_TRACE(name.toStdString());
        // This snapshot is what ties the id b2 to the hostile name. The flow below carries the id
        // alone, so the panel has to look the name up here.
        fakes.node()->snapshot(Json{
            {"bots", Json::array({Json{{"botId", "b2"}, {"displayName", name.toStdString()}, {"archived", false}}})},
            {"groups", Json::array()},
            {"conversations", Json::array()},
            {"latest", Json::array()},
            {"headSeq", 1}});
        // The key c1 is the same on each pass, so the flow is replaced rather than added. Its one
        // queued bot, b2, gives the face its key "flow-queued-b2".
        fakes.node()->flows().insertOrAssign(QStringLiteral("c1"),
                                             FlowSnapshot::fromJson(Json{{"flowId", "f1"},
                                                                         {"conversationId", "c1"},
                                                                         {"state", "running"},
                                                                         {"seq", 1},
                                                                         {"queuedBotIds", Json::array({"b2"})},
                                                                         {"steps", Json::array()},
                                                                         {"reset", true}}));
        // Announced only after both the names and the flow are in place, so a listener that reads
        // them now finds the new state.
        fakes.node()->conversationChanged(QStringLiteral("c1"));
        // FlowReads is wanted as a shared pointer, but flows is a member of the fixture. The empty
        // deleter keeps the last owner from deleting it.
        FlowchartServices services{fakes.relay,
                                   fakes.session,
                                   fakes.nodes,
                                   std::shared_ptr<FlowReads>(&flows, [](FlowReads*) {}),
                                   motion(),
                                   {},
                                   fakes.nodes.selectedId()};
        show(new FlowchartPanel(services, QStringLiteral("c1"), {}, nullptr, true), QSize(340, 400));
        auto* face = shown->findChild<QWidget*>(QStringLiteral("flow-queued-b2"));
        ASSERT_TRUE(face);
        // The state is appended to the name in the same tip, so the name must come through
        // unchanged in front of it.
        expectLiteralToolTip(hoverToolTip(face), name + QStringLiteral(", Queued"));
    }
}

TEST_F(ToolTipPlacesTest, TheUsageBreakdownShowsComputerNamesLiterallyOnHoverAndTap) {
    for (const QString& name : hostile.names()) {
        SCOPED_TRACE(name.toStdString());
        // The row's key is made of nodeId and the entity's id, hence "usage-row-n1-b1". The total
        // of 12 is all input tokens and gives the tip's last line, "12 Token".
        Json json{{"entity", Json{{"kind", "bot"}, {"id", "b1"}, {"name", "Mia"}, {"avatars", Json::array()}}},
                  {"nodeId", "n1"},
                  {"nodeName", name.toStdString()},
                  {"percent", 50},
                  {"total", 12},
                  {"unavailable", 0},
                  {"tokens", Json{{"input", 12}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}}};
        show(new UsageBreakdown(motion(), QStringLiteral("Bots"), {UsageEntry(json)}, QStringLiteral("Unavailable")));
        auto* row = shown->findChild<QWidget*>(QStringLiteral("usage-row-n1-b1"));
        ASSERT_TRUE(row);
        const QString expected = name + QStringLiteral("\nMia\n12 Token");
        expectLiteralToolTip(hoverToolTip(row), expected);
        // A tap must bring up the same text as hovering. The tip is fetched with takeToolTip
        // because the click itself has already raised it.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(2, 2));
        expectLiteralToolTip(test::takeToolTip(), expected);
    }
}

TEST_F(ToolTipPlacesTest, TheScreenPagesBotButtonsShowTheirNamesLiterally) {
    for (const QString& name : hostile.names()) {
        SCOPED_TRACE(name.toStdString());
        ScreenPageServices services{fakes.relay, fakes.session, clock, native, {}, {}, nullptr, motion()};
        // The page opens on the first bot, which has a plain name. The hostile name belongs to the
        // second, so the button looked up is "screen-bot-b2".
        const Json first{{"botId", "b1"}, {"displayName", "Mia"}};
        const Json second{{"botId", "b2"}, {"displayName", name.toStdString()}};
        show(new ScreenPage(services, fakes.nodes.selectedId(), first, {first, second}));
        auto* button = shown->findChild<QWidget*>(QStringLiteral("screen-bot-b2"));
        ASSERT_TRUE(button);
        expectLiteralToolTip(hoverToolTip(button), name);
    }
}

TEST_F(ToolTipPlacesTest, TheModelListShowsModelNamesLiterally) {
    QStringList names;
    for (const QString& name : hostile.names()) names << name;
    // Here the view is built once, with all the names as rows of a single list, and each row is
    // hovered in turn.
    auto* list = show(new ModelListView(QStringLiteral("model-"), [](const QString&) {}), QSize(400, 300));
    list->rows()->setRows(ModelNames(names), {0, 1, 2, 3, 4});
    for (const QString& name : hostile.names()) {
        SCOPED_TRACE(name.toStdString());
        // The rows of an item view are not widgets of their own, so the hover goes to the viewport
        // at the centre of the row's rectangle.
        expectLiteralToolTip(hoverToolTip(list->viewport(), list->rowRect(name).center()), name);
    }
}

} // namespace
} // namespace vudozor
