#pragma once

#include "app/data/delivery_queue.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/vudozor_client.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/fake_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vudozor::test {

// A signed-in client with an open content cache on the in-process fake, in virtual time: one
// account (u1, token t1) and one node "A" whose delivery side is simulated.
struct DeliveryFixture {
    VirtualClock clock;
    QTemporaryDir support;
    std::unique_ptr<fake::FakeService> service = std::make_unique<fake::FakeService>();
    fake::DeliveryNode* node = nullptr;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    QString folder;

    explicit DeliveryFixture(bool online = true) {
        EXPECT_TRUE(service->listen());
        service->addAccount("a@x", "pw", "t1", "u1");
        node = &fake::DeliveryNode::add(*service, "A", "Alpha");
        node->node().online = online;
        runTask(secrets.write(AccountSession::kTokenKey, "t1"));
    }
    ~DeliveryFixture() { stop(); }

    // Ends the client and lets the writes it queued on its way out reach the disk, so that
    // nothing lands in the folder after the test has removed it.
    void stop() {
        const std::shared_ptr<LocalContent> content = client ? client->contentHandle() : nullptr;
        client.reset();
        VirtualClock::flush();
        if (content) runTask(content->settled());
        VirtualClock::flush();
    }

    // Words that show the code, its status when it has one and the language they were asked in.
    static QString words(ClientCode code, int status, bool zh) {
        return QString::fromLatin1(zh ? "zh:" : "en:") + clientCodeName(code, status) +
               (status ? QStringLiteral("/%1").arg(status) : QString());
    }

    // Starts a client with the stored token and waits until the relay link is restored.
    VudozorClient& start() {
        ClientServices services{service->origin(), preferences, secrets, clock, nullptr, support.path()};
        // Words that show the code and the language they were asked in.
        services.wording = words;
        client = std::make_unique<VudozorClient>(services);
        runTask(client->initialize());
        EXPECT_TRUE(waitFor([&] { return client->restored().value() >= 1; }));
        EXPECT_TRUE(client->content());
        if (client->content()) folder = client->content()->folder();
        return *client;
    }
    // Ends the process's client (its stored items survive) and starts a new one.
    VudozorClient& restart() {
        stop();
        return start();
    }
    DeliveryQueue& queue() { return client->deliveries(); }

    // The node comes online and tells the clients.
    void setOnline(bool online) { node->simulated().setOnline(online); }

    // The deliveries document as it is on disk now (settled writes only).
    Json stored() {
        if (client && client->content()) runTask(client->content()->settled());
        QFile file(folder + "/deliveries.json");
        if (!file.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(file.readAll().toStdString());
    }
    // Lets every queued write and the work waiting for it run, so that the drain stands at its
    // next timer or network wait.
    void settle() {
        stored();
        VirtualClock::flush();
    }
    std::vector<std::string> storedStates() {
        std::vector<std::string> states;
        const Json document = stored();
        for (const auto& item : json::at(document, "items")) states.push_back(item.value("state", ""));
        return states;
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& item : client->deliveries().items()) out.push_back(item->value("state", ""));
        return out;
    }

    int calls(const QString& method) const { return int(node->callParams(method).size()); }
};

inline Json messageParams(const QString& conversationId, const QString& text,
                          const QString& clientMsgId = json::uid()) {
    Json params = Json::object();
    params["conversationId"] = conversationId.toStdString();
    params["text"] = text.toStdString();
    params["clientMsgId"] = clientMsgId.toStdString();
    return params;
}

inline Json commandParams(const QString& conversationId, const QString& command, const QString& sessionId = {},
                          const QString& clientMsgId = json::uid()) {
    Json params = Json::object();
    params["botId"] = "b1";
    params["conversationId"] = conversationId.toStdString();
    if (!sessionId.isEmpty()) params["sessionId"] = sessionId.toStdString();
    params["command"] = command.toStdString();
    params["clientMsgId"] = clientMsgId.toStdString();
    return params;
}

// Keeps a task running and tells when it has ended and how. The outcome lives in shared state,
// so a task that ends after the test's own scope writes nowhere harmful.
template <typename T>
struct Pending {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit Pending(QCoro::Task<T> task) { (void)run(std::move(task), state); }

    bool done() const { return state->done; }
    const std::optional<T>& value() const { return state->value; }
    // The RelayError's message and code, or empty ones.
    std::pair<QString, QString> relayError() const {
        try {
            if (state->error) std::rethrow_exception(state->error);
        } catch (const RelayError& e) {
            return {e.message(), e.code()};
        } catch (...) {}
        return {};
    }

private:
    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state) {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
};

} // namespace vudozor::test
