/*
 * Clicks type chips and submits a search on one library page, then checks the parameters of each
 * new files.list call and the rows drawn from its answer. The page lives through the whole test,
 * so filters add up: a step starts with the chip and search text the step before it left. A step's
 * parameters and rows are compared only once the call count has reached the expected number and
 * the pane shows its content again.
 */
#include "app/features/files/library_page.h"

#include "app/shell/feature_services.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/text_field.h"
#include "tests/app/features/files/file_net_fixture.h"

namespace vudozor {
namespace {

using LibraryPageNetTest = test::FileNetFixture;

TEST_F(LibraryPageNetTest, ChipsAndSearchReloadTheListWithTheirParams) {
    auto* page = new LibraryPage(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                                 *client, motion(), Json{{"botId", "mia"}}, client->nodeRegistry().selectedId());
    place(page);
    auto loadedWith = [&](int calls) {
        return settleUntil([&] {
            return studio->calls(QStringLiteral("files.list")) == calls &&
                   page->pane()->view() == AsyncPane::View::content;
        });
    };
    auto rows = [&] {
        QStringList ids;
        // The prefix library-file- is 13 characters long, so library-file-f-report yields
        // f-report.
        for (QWidget* row : page->pane()->findChildren<QWidget*>())
            if (row->objectName().startsWith(QStringLiteral("library-file-")) && !row->isHidden())
                ids << row->objectName().mid(13);
        return ids;
    };
    // A failed ASSERT_TRUE leaves this lambda, not the test; the call count awaited afterwards
    // then stops the loop.
    auto click = [&](const QString& key) {
        auto* button = page->pane()->findChild<QAbstractButton*>(key);
        ASSERT_TRUE(button) << key.toStdString();
        button->click();
    };
    ASSERT_TRUE(loadedWith(1));
    EXPECT_EQ(rows().size(), 11); // the stand-in's files, the workbook and the deck included
    EXPECT_EQ(page->pane()->findChild<QAbstractButton*>(QStringLiteral("library-type-"))->text(),
              QStringLiteral("All"));

    struct Step {
        std::function<void()> act;
        fake::Json params;
        QStringList files;
    };
    // An empty search is still sent as "", whereas the chip with the empty type drops the type key
    // altogether. REP outlives the chip changes, so going back to All adds f-doc to f-report, and
    // image leaves an empty list that still counts as content.
    const std::vector<Step> steps = {
        {[&] { click(QStringLiteral("library-type-application/pdf")); },
         {{"botId", "mia"}, {"search", ""}, {"type", "application/pdf"}},
         {"f-report"}},
        {[&] {
             auto* field = page->pane()->findChild<TextField*>(QStringLiteral("library-search"));
             field->setText(QStringLiteral("REP"));
             Q_EMIT field->returnPressed();
         },
         {{"botId", "mia"}, {"search", "REP"}, {"type", "application/pdf"}},
         {"f-report"}},
        {[&] { click(QStringLiteral("library-type-")); }, {{"botId", "mia"}, {"search", "REP"}}, {"f-report", "f-doc"}},
        {[&] { click(QStringLiteral("library-type-image")); },
         {{"botId", "mia"}, {"search", "REP"}, {"type", "image"}},
         {}},
    };
    int calls = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.params.dump());
        step.act();
        ASSERT_TRUE(loadedWith(++calls));
        EXPECT_EQ(studio->callParams(QStringLiteral("files.list")).back(), step.params);
        EXPECT_EQ(rows(), step.files);
    }
}

} // namespace
} // namespace vudozor
