#pragma once

// Sessions and routine pages over page fakes, shown on the root of a navigator window. Node "n1"
// lists the bot Mia ("b1") with its direct conversation "c1"; the delivery queue's command, the
// clipboard and the conversation page are recorded, never real.
#include "app/data/errors.h"
#include "app/features/automation/automation_services.h"
#include "app/ui/notice.h"
#include "app/platform/url_opener.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vudozor::test {

class AutomationFixture : public UiTest {
protected:
    class NoLinks final : public UrlOpener {
    public:
        bool open(const QUrl&) override { return false; }
    };
    struct Command {
        Json params;
        QString nodeId;
        OneShot<Json> answer;
    };

    void SetUp() override {
        UiTest::SetUp();
        listMia(true);
    }
    void TearDown() override {
        frame.reset();
        UiTest::TearDown();
    }
    // Mia on node "n1", with her direct conversation (and its session) when `direct`.
    void listMia(bool direct, const Json& conversationExtra = Json::object()) {
        Json conversations = Json::array();
        if (direct) {
            Json conversation{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}};
            conversation.update(conversationExtra);
            conversations.push_back(Json{{"conversationId", "c0"}, {"kind", "group"}, {"groupId", "g1"}});
            conversations.push_back(conversation);
        }
        fakes.node()->snapshot(Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                                    {"groups", Json::array()},
                                    {"conversations", conversations},
                                    {"latest", Json::array()},
                                    {"headSeq", 1}});
    }
    // Node "n2" numbers its bots alike: its "b1" is Leo, with his direct conversation "c9".
    void listLeoOnTheOtherComputer() {
        const Json bot{{"botId", "b1"}, {"displayName", "Leo"}, {"archived", false}};
        const Json conversation{{"conversationId", "c9"}, {"kind", "dm"}, {"botId", "b1"}};
        fakes.nodes.nodeData(QStringLiteral("n2"))
            ->snapshot(Json{{"bots", Json::array({bot})},
                            {"groups", Json::array()},
                            {"conversations", Json::array({conversation})},
                            {"latest", Json::array()},
                            {"headSeq", 1}});
    }
    // As the home page opens a page: for the computer selected.
    AutomationServices services() {
        return AutomationServices{
            fakes.relay,
            fakes.session,
            fakes.nodes,
            fakes.drafts,
            clock,
            motion(),
            links,
            [this](Json params, QString nodeId) -> QCoro::Task<Json> {
                auto command = std::make_shared<Command>(Command{std::move(params), std::move(nodeId), OneShot<Json>()});
                commands.push_back(command);
                unansweredCommands.add(command->answer);
                co_return co_await command->answer;
            },
            [this](const QString& text) { clipboard.push_back(text); },
            [this](QString nodeId, QString conversationId) -> QWidget* {
                opened.push_back(nodeId + QLatin1Char(':') + conversationId);
                auto* page = new QWidget;
                page->setObjectName(QStringLiteral("chat-page-") + conversationId);
                return page;
            },
            fakes.nodes.selectedId()};
    }
    void showRoot(QWidget* root, QSize size = {900, 800}) {
        frame = std::make_unique<NavigatorWindow>(motion(), size, root);
        settleEvents();
    }
    // The shown view of the key: a closed dialog lingers (hidden) until its route's exit ends, and
    // a second dialog of the same kind opened meanwhile must be the one found.
    template <typename T = QWidget>
    T* find(const QString& key) const {
        T* found = nullptr;
        for (T* view : frame->window->findChildren<T*>(key)) {
            if (!found) found = view;
            if (view->isVisibleTo(frame->window.get())) found = view;
        }
        return found;
    }
    bool shown(const QString& key) const { return frame->shown(key); }
    void click(const QString& key) {
        auto* view = find<QWidget>(key);
        ASSERT_TRUE(view) << key.toStdString();
        ASSERT_TRUE(view->isVisibleTo(frame->window.get())) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settleEvents();
    }
    bool enabled(const QString& key) const {
        auto* view = find<QWidget>(key);
        return view && view->isEnabled();
    }
    // Answers the oldest open call of `method`.
    void answer(const QString& method, Json result) {
        for (const auto& call : fakes.relay.of(method))
            if (!call->answer.isDone()) {
                call->answer.complete(std::move(result));
                settleEvents();
                return;
            }
        ADD_FAILURE() << "no open call of " << method.toStdString();
    }
    void fail(const QString& method, const QString& message) {
        for (const auto& call : fakes.relay.of(method))
            if (!call->answer.isDone()) {
                call->answer.fail(StateError(message));
                settleEvents();
                return;
            }
        ADD_FAILURE() << "no open call of " << method.toStdString();
    }
    // The text of the notice showing now, empty without one.
    static QString noticeText() {
        QWidget* notice = currentNotice();
        return notice ? notice->accessibleName() : QString();
    }
    // The routes above the root, in order.
    int depth() const { return frame->navigator->depth(); }
    QWidget* top() const {
        Route* route = frame->navigator->topRoute();
        return route ? route->page() : nullptr;
    }

    PageServiceFakes fakes{clock};
    NoLinks links;
    std::vector<std::shared_ptr<Command>> commands;
    UnansweredCalls<Json> unansweredCommands;
    std::vector<QString> clipboard;
    // The conversation pages made, as "<computer>:<conversation>".
    std::vector<QString> opened;
    std::unique_ptr<NavigatorWindow> frame;
};

} // namespace vudozor::test
