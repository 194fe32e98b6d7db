#pragma once

// Settings and model pages over page fakes, shown on the root of a navigator window. Node "n1"
// lists the bot Mia ("b1") on source "s1"; links are recorded, never opened.
#include "app/features/settings/model_page_services.h"
#include "app/platform/url_opener.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vudozor::test {

class LinkRecorder final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        asked.push_back(url.toString());
        return isOpenableUrl(url);
    }
    std::vector<QString> asked;
};

class SettingsPageFixture : public UiTest {
protected:
    // Lists Mia with `extra` fields (a model, say) on node "n1".
    void listMia(const Json& extra = Json::object()) {
        Json bot{{"botId", "b1"}, {"displayName", "Mia"}, {"sourceId", "s1"}, {"archived", false}};
        bot.update(extra);
        fakes.node()->snapshot(Json{{"bots", Json::array({bot})},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array()},
                                    {"latest", Json::array()},
                                    {"headSeq", 1}});
    }
    void TearDown() override {
        frame.reset();
        UiTest::TearDown();
    }
    // As the home page opens a page: for the computer selected.
    ModelPageServices services() {
        return ModelPageServices{fakes.relay, fakes.session,           fakes.nodes, clock, motion(),
                                 links,       fakes.nodes.selectedId()};
    }
    void showRoot(QWidget* root, QSize size) {
        frame = std::make_unique<NavigatorWindow>(motion(), size, root);
        settleEvents();
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return frame->find<T>(key);
    }
    bool shown(const QString& key) const { return frame->shown(key); }
    void click(QWidget* view, QPoint at = {}) {
        ASSERT_TRUE(view);
        QTest::mouseClick(view, Qt::LeftButton, {}, at.isNull() ? view->rect().center() : at);
        settleEvents();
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

    PageServiceFakes fakes{clock};
    LinkRecorder links;
    std::unique_ptr<NavigatorWindow> frame;
};

} // namespace vudozor::test
