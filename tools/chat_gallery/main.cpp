/*
 * Takes screenshots of the chat page and times how it scrolls through a very long conversation,
 * all on an in-process service. For each language a new Session signs a client in, and show()
 * builds a window around one conversation, which is then scrolled and saved. The dark theme and
 * the long conversation are done in English only. There the history is first loaded page by page,
 * then scrolled from the oldest message to the latest while each step is timed. The timings are
 * printed and do not affect the exit status.
 */
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/chat/chat_page.h"
#include "app/features/chat/chat_timeline.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/app_theme.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/ui/window_chrome.h"
#include "tools/fake_service/chat_scenario.h"
#include "tools/gallery_support/gallery_capture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace vudozor;

namespace {

using gallery::save;
using gallery::settle;
using gallery::until;

// Used twice: as the number of messages the scenario is installed with and as the count at which
// loading older ones stops. The two have to stay the same.
constexpr int kLongCount = 5000;
// Two wheel notches.
constexpr int kStep = 120;

// Turns the end of a coroutine into a flag that until() can watch. The flag is set after the
// await, so it stays false if the task throws.
QCoro::Task<void> run(QCoro::Task<void> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// A signed-in client on the in-process service with the chat scenario.
struct Session {
    explicit Session(PlatformLook& look) : look(look) {}

    PlatformLook& look;
    DesktopUrlOpener urls;
    DesktopComposerPlatform composerPlatform;
    fake::FakeService service;
    fake::ChatScenario scenario;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<QWidget> top;
    // Both point into the widget tree under top and are not owned here. Each show() deletes the
    // old tree and sets them again, so don't keep a copy across that call.
    Navigator* navigator = nullptr;
    ChatPage* page = nullptr;

    bool start(const QString& lang) {
        if (!service.listen()) return false;
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        scenario = fake::ChatScenario::install(service, kLongCount);
        // Stored before the client is built, so it starts in this language and no later switch is
        // needed.
        preferences.set(QStringLiteral("language"), js(lang));
        bool stored = false;
        run(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")), &stored);
        if (!until([&] { return stored; })) return false;
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, systemClock()});
        bool ready = false;
        run(client->initialize(), &ready);
        // Besides the connection, the conversation list has to have arrived: the shots open three
        // conversations, c-mia, c-team and c-long.
        return until([&] {
            return ready && client->connection().ready() && client->nodeRegistry().node().conversations().size() >= 3;
        });
    }

    void show(const QString& conversationId, QSize size = QSize(900, 760)) {
        // The old window is deleted before the new one is built. Assigning alone would build the
        // new one first and have both alive for a moment.
        top.reset();
        top = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(top.get());
        layout->setContentsMargins(0, 0, 0, 0);
        const MotionContext motion{client->clock(), look};
        navigator = new Navigator(motion);
        layout->addWidget(new WindowChrome(navigator, nullptr));
        page = new ChatPage(chatPageServices(*client, motion, urls, composerPlatform),
                            client->nodeRegistry().selectedId(), {conversationId});
        navigator->setRootPage(page);
        top->resize(size);
        top->show();
        // The list may be null or empty until the messages arrive, so both are checked before the
        // page is left to settle.
        until([&] {
            auto list = client->nodeRegistry().node().messages(conversationId);
            return list && !list->empty();
        });
        settle(300);
    }
};

int writeScreenshots(const QString& dir) {
    QDir().mkpath(dir);
    PlatformLook look;
    look.forceReducedMotion(true);
    bool ok = true;
    for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        setApplicationTheme(appTheme(Brightness::light));
        Session s(look);
        if (!s.start(lang)) {
            std::printf("FAILED to start the session\n");
            return 1;
        }
        s.show(QStringLiteral("c-mia"));
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-latest-%1.png").arg(lang));
        // Positive distances lead towards older messages and negative ones back to the latest. The
        // 1e6 below is meant to overshoot, so that the view ends at the oldest message held.
        s.page->timeline()->scrollBy(520);
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-away-%1.png").arg(lang));
        s.page->timeline()->scrollBy(1e6);
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-oldest-%1.png").arg(lang));
        s.show(QStringLiteral("c-team"));
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-group-%1.png").arg(lang));
        if (lang != QLatin1String("en")) continue;

        setApplicationTheme(appTheme(Brightness::dark));
        s.show(QStringLiteral("c-mia"));
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-latest-dark.png"));
        setApplicationTheme(appTheme(Brightness::light));

        // 5,000 messages held, then scrolled from the oldest to the latest a screen at a time.
        s.show(QStringLiteral("c-long"));
        const QString id = QStringLiteral("c-long");
        while (true) {
            auto list = s.client->nodeRegistry().node().messages(id);
            if (!list || list->size() >= kLongCount) break;
            // The first item is the oldest one held, so its seq is the bound for the next, older
            // page. Each page is waited for before the list is read again, or the same bound would
            // be asked for twice.
            const int64_t first = list->items().front().seq;
            bool done = false;
            run(s.client->loadMessages(id, std::nullopt, first, s.client->nodeRegistry().selectedId()), &done);
            until([&] { return done; });
        }
        settle(300);
        QElapsedTimer timer;
        timer.start();
        // Signals a change without changing any data, so the time printed is what the listeners do
        // before raise() returns.
        s.client->nodeRegistry().node().conversation(id).raise();
        std::printf("rebuild with %lld messages held: %lld ms\n",
                    static_cast<long long>(s.client->nodeRegistry().node().messages(id)->size()),
                    static_cast<long long>(timer.elapsed()));
        ChatTimeline* timeline = s.page->timeline();
        timeline->scrollBy(1e9);
        settle(300);
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-5000-oldest.png"));
        qint64 slowest = 0;
        int steps = 0;
        double total = 0;
        // Stops at the latest message, or after 100,000 steps (12,000,000 px) in case the distance
        // never comes down to zero.
        while (timeline->distanceFromLatest() > 0 && steps < 100000) {
            timer.restart();
            timeline->scrollBy(-kStep);
            // As the event loop would between two wheel turns: posted events and deletions.
            QCoreApplication::processEvents();
            // Needed besides processEvents(), which does not carry out deleteLater() requests made
            // outside a nested event loop. Without it, discarded widgets would pile up during the
            // run and their deletion would be missing from the timings.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            slowest = std::max<qint64>(slowest, timer.nsecsElapsed());
            total += double(timer.nsecsElapsed());
            ++steps;
            // Comes after the clock has been read, and the next step restarts it, so the grab is
            // not counted. 1200 steps of 120 px are 144,000 px from the oldest message.
            if (steps == 1200) ok &= save(s.top.get(), dir + QStringLiteral("/chat-5000-middle.png"));
        }
        // The times are held in nanoseconds and divided by 1e6 for milliseconds: 2,500,000 prints
        // as 2.50.
        std::printf("scrolled top to bottom in %d steps of %d px: mean %.2f ms, slowest %.2f ms, %d entries built\n",
                    steps, kStep, total / steps / 1e6, double(slowest) / 1e6, timeline->builtCount());
        ok &= save(s.top.get(), dir + QStringLiteral("/chat-5000-latest.png"));
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    return writeScreenshots(gallery::outDir(QApplication::arguments(), QStringLiteral("build/screenshots/chat")));
}
