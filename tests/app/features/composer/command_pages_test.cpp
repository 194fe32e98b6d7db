#include "app/features/composer/command_pages.h"

#include "app/features/settings/bot_editor.h"
#include "tests/app/features/automation/automation_fixture.h"

namespace vudozor {
namespace {

// The pages a command's answer opens, over the automation pages' fakes: "n1" is selected, the
// composer's conversation is on "n2", whose "b1" is Leo.
class CommandPagesTest : public test::AutomationFixture {
protected:
    ModelPageServices models(const QString& nodeId) {
        return ModelPageServices{fakes.relay, fakes.session, fakes.nodes, clock, motion(), links, nodeId};
    }
    // The makers of the shell, for the computer they are asked for, which they record.
    CommandPageServices pages() {
        CommandPageServices out;
        out.botEditor = [this](QString nodeId, MotionContext, UrlOpener&) {
            asked.push_back(nodeId);
            return BotEditorPageServices{BotEditorServices{fakes.relay, fakes.nodes, nodeId, {}, {}}, models(nodeId)};
        };
        out.extensions = [this](QString nodeId, MotionContext motion, UrlOpener& urls) {
            asked.push_back(nodeId);
            return ExtensionServices{fakes.relay, fakes.session, fakes.nodes, clock, motion, urls, {}, {}, {}, nodeId};
        };
        out.learning = [this](QString nodeId, MotionContext motion) {
            asked.push_back(nodeId);
            return LearningServices{fakes.relay, fakes.session, fakes.nodes, motion, nodeId};
        };
        return out;
    }

    std::vector<QString> asked;
};

// A command of a conversation of "n2" opens its pages for "n2", though "n1" is selected: their
// calls, and the services made for them, name "n2" only. The sessions page takes the scope's
// services, which name no computer, and is given the composer's.
TEST_F(CommandPagesTest, EveryPageIsForTheComposersComputer) {
    listLeoOnTheOtherComputer();
    ASSERT_EQ(fakes.nodes.selectedId(), QStringLiteral("n1"));
    const AutomationServices scope = services().forNode(QString());
    struct Case {
        const char* page;
        const char* argument;
        // Whether the page's services come from one of the shell's makers.
        bool made;
    };
    const Case cases[] = {
        {"sessions", "", false}, {"plugins", "", true}, {"journey", "", true},        {"journey", "memory:bot:x", true},
        {"settings", "", false}, {"model", "", false},  {"profile-import", "", true}, {"subscription", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.argument);
        fakes.relay.calls.clear();
        asked.clear();
        QWidget* page =
            makeCommandPage(models(QStringLiteral("n2")), pages(), QString::fromLatin1(c.page), QStringLiteral("b1"),
                            QString::fromLatin1(c.argument), CommandPageContext{nullptr, {}, &scope});
        ASSERT_TRUE(page);
        showRoot(page);
        EXPECT_EQ(asked, c.made ? std::vector<QString>{QStringLiteral("n2")} : std::vector<QString>{});
        if (auto* editor = qobject_cast<BotEditor*>(page))
            EXPECT_EQ(editor->controller().nodeId(), QStringLiteral("n2"));
        else
            EXPECT_FALSE(fakes.relay.calls.empty());
        for (const auto& call : fakes.relay.calls)
            EXPECT_EQ(call->nodeId, QStringLiteral("n2")) << call->method.toStdString();
        frame.reset();
    }
}

} // namespace
} // namespace vudozor
