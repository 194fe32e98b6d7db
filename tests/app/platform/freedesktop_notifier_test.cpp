/*
 * Checks what text `FreedesktopNotifier` hands to a notification service or to the tray, and which
 * payload it emits when a click is reported. The service cases run over a scripted bus:
 * `scripted()` moves the bus into the notifier but keeps a raw pointer, through which a case sets
 * the answers, emits signals and reads what was sent. The other cases take `DBusNotificationBus`
 * and run only where no session bus address is set. A case initialises the notifier first, then
 * calls `show()`, and compares `bus->sent`, the tray's messages or the emitted payloads.
 */
#include "app/platform/dbus_notification_bus.h"
#include "app/platform/freedesktop_notifier.h"
#include "app/platform/platform_exception.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/support/async_test.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// The notification service as a test scripts it: whether one runs, what it says it reads (none:
// nothing answers on the bus), and every notification it was given.
class ScriptedNotificationBus final : public NotificationBus {
public:
    // Read at the time of the call, so a case sets `running` before it initialises the notifier.
    QCoro::Task<bool> serviceExists() override { co_return running; }
    QCoro::Task<std::optional<QStringList>> capabilities() override {
        // Counted before the gate and before the failure, so a question that is still open or ends
        // in an exception counts as well.
        ++capabilityQuestions;
        if (gate) co_await *gate;
        if (capabilitiesFail)
            throw PlatformException(QStringLiteral("capabilities_failed"), QStringLiteral("no reply"));
        // Read after the gate, so a held question gets the answer in place when the gate
        // completes.
        co_return answer;
    }
    QCoro::Task<uint> notify(BusNotification notification) override {
        sent.push_back(std::move(notification));
        // Ids count from 1 in the order of sending; a case that emits `actionInvoked` or
        // `notificationClosed` must use these ids.
        co_return uint(sent.size());
    }

    bool running = true;
    std::optional<QStringList> answer = QStringList{QStringLiteral("body"), QStringLiteral("actions")};
    bool capabilitiesFail = false;
    // Holds the capability answer until the test completes it.
    std::optional<Signal> gate;
    int capabilityQuestions = 0;
    std::vector<BusNotification> sent;
};

const QStringList kMarkupCapabilities{QStringLiteral("body"), QStringLiteral("body-markup"),
                                      QStringLiteral("body-hyperlinks"), QStringLiteral("actions")};

// Turns the outcome of `initialize()` into one comparable string: "ok" or the exception's code.
// Only `PlatformException` is caught; another exception leaves the function and fails the test.
QString notifierInitCode(FreedesktopNotifier& notifier) {
    try {
        test::runTask(notifier.initialize({QStringLiteral("vudozor"), QStringLiteral("app.vudozor.client"), {}}));
    } catch (const PlatformException& e) {
        return e.code();
    }
    return QStringLiteral("ok");
}

class FreedesktopNotifierServiceTest : public ::testing::Test {
protected:
    // A notifier over the scripted service; `bus` stays readable while the notifier owns it.
    std::unique_ptr<FreedesktopNotifier> scripted() {
        auto owned = std::make_unique<ScriptedNotificationBus>();
        // Taken before the move, which leaves `owned` null. The pointer is valid as long as the
        // returned notifier lives, and the next call of `scripted()` replaces it.
        bus = owned.get();
        return std::make_unique<FreedesktopNotifier>(&fake.tray, std::move(owned));
    }

    test::FakePlatform fake;
    ScriptedNotificationBus* bus = nullptr;
};

// Cases on this machine's real session bus: they cover desktops without a notification service.
class FreedesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // True for a variable that is set but empty, too, so an empty address also skips the
        // cases.
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "a session bus is present; these cases cover desktops without a notification service";
    }
    test::FakePlatform fake;
};

TEST_F(FreedesktopNotifierTest, WithoutAServiceTheTrayCarriesTheMessageAndItsClick) {
    fake.tray.install({});
    FreedesktopNotifier notifier(&fake.tray, std::make_unique<DBusNotificationBus>());
    ASSERT_EQ(notifierInitCode(notifier), QStringLiteral("ok"));
    QStringList clicked;
    QObject::connect(&notifier, &OsNotifier::clicked, [&](const QString& p) { clicked << p; });
    test::runTask(notifier.show(7, QStringLiteral("Mia"), QStringLiteral("Done."), QStringLiteral("{\"a\":1}")));
    test::runTask(notifier.show(8, QStringLiteral("Leo"), QStringLiteral("Next?"), QStringLiteral("{\"b\":2}")));
    EXPECT_EQ(fake.tray.messages, (QStringList{"Mia: Done.", "Leo: Next?"}));
    // The signal names no message, so the notifier can only go by what it showed last:
    // notification 8 with its payload, not 7.
    Q_EMIT fake.tray.messageClicked();
    EXPECT_EQ(clicked, QStringList{"{\"b\":2}"}); // a balloon click means the latest message
    EXPECT_EQ(notifier.launchPayload(), std::nullopt);
}

TEST_F(FreedesktopNotifierTest, WithNeitherServiceNorTrayInitialisationFails) {
    fake.tray.available = false;
    FreedesktopNotifier notifier(&fake.tray, std::make_unique<DBusNotificationBus>());
    EXPECT_EQ(notifierInitCode(notifier), QStringLiteral("unavailable"));
    EXPECT_THROW(test::runTask(notifier.show(1, QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("{}"))),
                 PlatformException);
}

// A preview holding markup reaches the service escaped exactly when the service reads markup,
// whether the notifier talks to it or the tray hands it the message; the title goes unchanged.
TEST_F(FreedesktopNotifierServiceTest, TheBodyIsEscapedExactlyWhereTheServiceReadsMarkup) {
    const QString title = QStringLiteral("<i>Mia</i> & co");
    const QString preview =
        QStringLiteral("See <a href=\"file:///etc\">this</a> & <img src=\"/tmp/x.png\"> <b>now</b>");
    // Only `<`, `>` and `&` are replaced. The double quotes stay, so `QString::toHtmlEscaped()`,
    // which also turns them into `&quot;`, would not give this text. An `&` replaced after the
    // brackets would spoil them: `&lt;` would become `&amp;lt;`.
    const QString escaped = QStringLiteral(
        "See &lt;a href=\"file:///etc\"&gt;this&lt;/a&gt; &amp; &lt;img src=\"/tmp/x.png\"&gt; &lt;b&gt;now&lt;/b&gt;");
    struct Case {
        const char* name;
        bool busService;
        std::optional<QStringList> capabilities;
        bool capabilitiesFail;
        QString body;
    };
    // A missing answer is read in two ways. A running service whose question fails gets the
    // escaped body, while the tray with nothing on the bus gets the body as written.
    const Case cases[] = {
        {"service reads markup", true, kMarkupCapabilities, false, escaped},
        {"service shows text as written", true, QStringList{QStringLiteral("body"), QStringLiteral("actions")}, false,
         preview},
        {"service does not say what it reads", true, std::nullopt, true, escaped},
        {"tray, the service that took the name since reads markup", false, kMarkupCapabilities, false, escaped},
        {"tray, a service that shows text as written", false, QStringList{QStringLiteral("body")}, false, preview},
        {"tray, nothing on the bus", false, std::nullopt, false, preview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fake tray, so the messages of the row before have to go; the bus is
        // new in each row.
        fake.tray.messages.clear();
        fake.tray.install({});
        auto notifier = scripted();
        // The script has to be complete before `initialize()`, where `running` decides between the
        // service and the tray.
        bus->running = c.busService;
        bus->answer = c.capabilities;
        bus->capabilitiesFail = c.capabilitiesFail;
        ASSERT_EQ(notifierInitCode(*notifier), QStringLiteral("ok"));
        test::runTask(notifier->show(1, title, preview, QStringLiteral("{}")));
        if (c.busService) {
            ASSERT_EQ(bus->sent.size(), 1u);
            EXPECT_EQ(bus->sent[0].summary, title);
            EXPECT_EQ(bus->sent[0].body, c.body);
            // Each branch also checks that the other way stayed unused, so a notification
            // delivered twice fails.
            EXPECT_TRUE(fake.tray.messages.isEmpty());
        } else {
            EXPECT_TRUE(bus->sent.empty());
            EXPECT_EQ(fake.tray.messages, QStringList{title + QStringLiteral(": ") + c.body});
        }
    }
}

TEST_F(FreedesktopNotifierServiceTest, TheServiceIsAskedOnceUntilItChangesHands) {
    auto notifier = scripted();
    ASSERT_EQ(notifierInitCode(*notifier), QStringLiteral("ok"));
    // Changed after `initialize()`: the bodies 1 to 3 still come out escaped and the count stays
    // at 1, so initialising asks nothing.
    bus->answer = kMarkupCapabilities;
    // Two notifications while the question is open share its one answer.
    bus->gate.emplace();
    auto first =
        test::start(notifier->show(1, QStringLiteral("Mia"), QStringLiteral("<b>1</b>"), QStringLiteral("{}")));
    auto second =
        test::start(notifier->show(2, QStringLiteral("Mia"), QStringLiteral("<b>2</b>"), QStringLiteral("{}")));
    // Completed only after both notifications have started; otherwise the second could find a
    // finished answer and the shared question would go untested.
    bus->gate->complete(Done{});
    ASSERT_TRUE(test::waitFor([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->error || second->error);
    test::runTask(notifier->show(3, QStringLiteral("Mia"), QStringLiteral("<b>3</b>"), QStringLiteral("{}")));
    EXPECT_EQ(bus->capabilityQuestions, 1);

    // Another server takes the name: it is asked, and its answer holds from then on.
    bus->gate.reset();
    bus->answer = QStringList{QStringLiteral("body")};
    Q_EMIT bus->serviceChanged();
    test::runTask(notifier->show(4, QStringLiteral("Mia"), QStringLiteral("<b>4</b>"), QStringLiteral("{}")));
    test::runTask(notifier->show(5, QStringLiteral("Mia"), QStringLiteral("<b>5</b>"), QStringLiteral("{}")));
    EXPECT_EQ(bus->capabilityQuestions, 2);
    QStringList bodies;
    for (const BusNotification& n : bus->sent) bodies << n.body;
    EXPECT_EQ(bodies, (QStringList{"&lt;b&gt;1&lt;/b&gt;", "&lt;b&gt;2&lt;/b&gt;", "&lt;b&gt;3&lt;/b&gt;", "<b>4</b>",
                                   "<b>5</b>"}));

    // A question that fails is asked again with the next notification.
    Q_EMIT bus->serviceChanged();
    // The question must go out after this line. One asked right at the signal would still succeed
    // with "body" alone, and body 6 would arrive unescaped.
    bus->capabilitiesFail = true;
    test::runTask(notifier->show(6, QStringLiteral("Mia"), QStringLiteral("<b>6</b>"), QStringLiteral("{}")));
    bus->capabilitiesFail = false;
    test::runTask(notifier->show(7, QStringLiteral("Mia"), QStringLiteral("<b>7</b>"), QStringLiteral("{}")));
    // One question for notifications 1 to 3, one for 4 and 5, the failed one for 6 and its repeat
    // for 7.
    EXPECT_EQ(bus->capabilityQuestions, 4);
    EXPECT_EQ(bus->sent[5].body, QStringLiteral("&lt;b&gt;6&lt;/b&gt;"));
    // No further `serviceChanged` was needed: the failure was not kept as an answer.
    EXPECT_EQ(bus->sent[6].body, QStringLiteral("<b>7</b>"));
}

TEST_F(FreedesktopNotifierServiceTest, AClickOnANotificationOfTheServiceGivesItsPayload) {
    auto notifier = scripted();
    ASSERT_EQ(notifierInitCode(*notifier), QStringLiteral("ok"));
    QStringList clicked;
    QObject::connect(notifier.get(), &OsNotifier::clicked, [&](const QString& p) { clicked << p; });
    test::runTask(notifier->show(1, QStringLiteral("Mia"), QStringLiteral("Done."), QStringLiteral("{\"a\":1}")));
    test::runTask(notifier->show(2, QStringLiteral("Leo"), QStringLiteral("Next?"), QStringLiteral("{\"b\":2}")));
    // The list holds pairs of action key and label; the key "default" is what comes back in
    // `actionInvoked`.
    EXPECT_EQ(bus->sent[0].actions, (QStringList{"default", "vudozor"}));
    Q_EMIT bus->actionInvoked(1, QStringLiteral("default"));
    // Closing drops the payload of notification 2, so the click that follows emits nothing.
    Q_EMIT bus->notificationClosed(2, 2);
    Q_EMIT bus->actionInvoked(2, QStringLiteral("default"));
    EXPECT_EQ(clicked, QStringList{"{\"a\":1}"});
}

} // namespace
} // namespace vudozor
