/*
 * Renders the app's cards, file viewers, library and chat page against an in-process service and
 * saves each as a PNG. main starts one Session, which signs a client in with a token stored
 * beforehand, then shoots the views in English and again in Chinese, or with --office steps
 * through three office documents in English only. The session holds one window at a time: column()
 * and page() replace it and save() grabs it, so a view has to be put up before it is saved. A
 * failed save turns the exit status to 1 without stopping the shots after it.
 */
#include "app/data/chat_message.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/chat/chat_page.h"
#include "app/features/chat/control_card.h"
#include "app/features/chat/work_block.h"
#include "app/features/files/file_card.h"
#include "app/features/files/file_helpers.h"
#include "app/features/files/file_viewer.h"
#include "app/features/files/library_page.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/app_theme.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/ui/translate.h"
#include "tools/fake_service/chat_scenario.h"
#include "tools/fake_service/file_scenario.h"
#include "tools/fake_service/work_scenario.h"
#include "tools/gallery_support/gallery_capture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace vudozor;

namespace {

using gallery::settle;
using gallery::until;

// Lets plain code wait for a coroutine: the flag turns true only once the task has finished, and
// the callers spin the event loop on it with until(). The returned task may be dropped, since
// QCoro starts it at once and lets it run on. The flag must outlive the task, and a task that
// throws leaves it false.
QCoro::Task<void> run(QCoro::Task<void> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

struct Session {
    explicit Session(PlatformLook& look) : look(look) {}

    // Held by reference, so the look has to outlive the session; main declares it first.
    PlatformLook& look;
    DesktopUrlOpener urls;
    DesktopComposerPlatform composerPlatform;
    QTemporaryDir support;
    fake::FakeService service;
    fake::SimulatedNode* studio = nullptr;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    // Members are destroyed in reverse order, so the window goes before the client, and the client
    // before the stores, the service and the temporary folder it was given. Keep these two last.
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<QWidget> top;

    // The order matters: the service listens before its origin is asked for, and the token is
    // stored before the client is initialized, so that the client comes up signed in. Gives false
    // when listening fails or a wait runs out.
    bool start() {
        if (!service.listen()) return false;
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        studio = fake::ChatScenario::install(service, 4).studio;
        // Both scenarios add to the node the chat scenario created, so work steps, files and chat
        // all belong to one computer.
        fake::WorkScenario::install(service, *studio);
        fake::FileScenario::install(service, *studio);
        studio->upsertMessage(fake::Json{{"messageId", "w-files"},
                                         {"conversationId", fake::WorkScenario::kConversation},
                                         {"kind", "text"},
                                         {"author", {{"type", "bot"}, {"id", "mia"}}},
                                         {"content", {{"text", "Here are the files"}, {"files", {"f-chart", "f-report", "f-gone"}}}}});
        bool stored = false;
        // This has to be the token the account was added with above; a different one would not
        // sign the client in.
        run(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")), &stored);
        if (!until([&] { return stored; })) return false;
        ClientServices services{service.origin(), preferences, secrets, systemClock()};
        services.supportDir = support.path();
        client = std::make_unique<VudozorClient>(services);
        bool ready = false;
        run(client->initialize(), &ready);
        // The end of initialize() alone is not enough: the views need a live connection too, so
        // both the connection and the online state are waited for.
        return until([&] { return ready && client->connection().ready() && client->online(); });
    }
    // Returns after the update has finished, so views built next start out in the new language.
    // Views already on show are not rebuilt here.
    void language(const QString& lang) {
        bool done = false;
        run(client->preferences().update(std::nullopt, lang), &done);
        until([&] { return done; });
    }
    // Reads the service's copy of the conversation, not the client's. An unknown id gives a
    // default message, so a mistyped id shows up as an odd card in the picture and not as a
    // failure.
    ChatMessage message(const char* id) const {
        for (const fake::Json& held : studio->messages(QString::fromLatin1(fake::WorkScenario::kConversation)))
            if (held["messageId"] == id) return ChatMessage::fromJson(held);
        return {};
    }
    std::vector<ChatMessage> messages(std::initializer_list<const char*> ids) const {
        std::vector<ChatMessage> out;
        for (const char* id : ids) out.push_back(message(id));
        return out;
    }
    // A page of views in a column, in a window of the given size.
    void column(const std::vector<QWidget*>& views, QSize size) {
        // Assigning deletes the previous window together with its child widgets, so pointers to
        // earlier views are dead from here on.
        top = std::make_unique<QWidget>();
        auto* outer = new QVBoxLayout(top.get());
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        // The inner widget follows the width of the viewport, so the cards lay themselves out to
        // the window instead of to their own preferred width.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget;
        auto* layout = new QVBoxLayout(inner);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(12);
        for (QWidget* view : views) {
            view->setMaximumWidth(560);
            layout->addWidget(view);
        }
        // Takes up the height left over, which keeps the cards at the top instead of spreading
        // them over the window.
        layout->addStretch();
        scroll->setWidget(inner);
        outer->addWidget(scroll);
        top->resize(size);
        top->show();
    }
    // Shows a single view filling the window through a Navigator, without the margins and the
    // width cap of column().
    void page(QWidget* root, QSize size) {
        top = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(top.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(motion());
        layout->addWidget(navigator);
        navigator->setRootPage(root);
        top->resize(size);
        top->show();
    }
    MotionContext motion() const { return {client->clock(), look}; }
    // The wait runs the event loop first so that loading and painting can catch up before the
    // grab. Callers raise it for views with more to load: 1200 ms for a viewer, 1500 for the file
    // cards, 2000 for the chat page.
    bool save(const QString& path, int waitMs = 600) {
        settle(waitMs);
        const bool ok = top->grab().save(path);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        return ok;
    }
};

// The language is set before any view is made. Results are gathered with &=, which still evaluates
// its right side after a failure, so one bad shot does not skip the rest.
bool shoot(Session& s, const QString& dir, const QString& lang) {
    bool ok = true;
    s.language(lang);
    const MotionContext motion = s.motion();
    auto open = [](WorkBlock* block) {
        block->toggle();
        return block;
    };
    // Every view here shows the selected computer's messages and files.
    const QString nodeId = s.client->nodeRegistry().selectedId();
    const auto session = [&] { return fileViewerSession(*s.client, fileAccess(*s.client, nodeId)); };
    const auto card = [&](const char* messageId) {
        return new ControlCard({translateIn(*s.client), *s.client, motion, nodeId}, s.message(messageId));
    };
    const auto fileCard = [&](const char* fileId) {
        return new FileCard(session(), *s.client, motion, nodeId, QString::fromLatin1(fileId));
    };
    // The same three steps also stand closed in the column, so one picture shows both states.
    auto* openRow = new WorkBlock(*s.client, motion, s.messages({"w-tool-1", "w-tool-2", "w-tool-3"}), false);
    open(openRow);
    s.column({new WorkBlock(*s.client, motion, s.messages({"w-tool-1", "w-tool-2", "w-tool-3"}), false), openRow,
              new WorkBlock(*s.client, motion, s.messages({"w-tool-1", "w-search"}), true), card("w-approve"),
              card("w-approve-all"), card("w-deny"), card("w-multi"), card("w-free")},
             QSize(640, 1200));
    // Runs after column(), because the search starts from the window now on show. Rows without
    // detail have nothing to unfold and are left alone.
    for (auto* row : s.top->findChildren<StepRow*>())
        if (!row->detail().isEmpty()) row->toggle();
    ok &= s.save(dir + QStringLiteral("/cards-work-") + lang + QStringLiteral(".png"));

    s.column({fileCard("f-chart"), fileCard("f-logo"), fileCard("f-report"), fileCard("f-doc"), fileCard("f-gone"),
              fileCard("f-missing")},
             QSize(640, 1000));
    ok &= s.save(dir + QStringLiteral("/cards-files-") + lang + QStringLiteral(".png"), 1500);

    for (const char* id : {"f-notes", "f-report", "f-logo", "f-data", "f-chart", "f-doc", "f-gone"}) {
        fake::Json record;
        bool done = false;
        // The lambda captures nothing and takes all it needs as parameters: those are kept in the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension. The client and the record are passed by reference or pointer, which holds
        // because the wait below keeps this scope alive.
        run([](VudozorClient& client, Json params, QString node, fake::Json* out) -> QCoro::Task<void> {
            *out = co_await client.rpc(QStringLiteral("files.get"), std::move(params), std::move(node));
        }(*s.client, Json{{"fileId", id}}, nodeId, &record),
            &done);
        until([&] { return done; });
        s.page(new FileViewer(session(), motion, record, [] {}, [] {}, false), QSize(760, 620));
        // mid(2) drops the "f-" prefix: "f-notes" in English is saved as viewer-notes-en.png.
        ok &= s.save(dir + QStringLiteral("/viewer-") + QString::fromLatin1(id).mid(2) + QLatin1Char('-') + lang +
                         QStringLiteral(".png"),
                     1200);
    }

    s.page(new LibraryPage(session(), *s.client, motion, Json{{"botId", "mia"}}, nodeId), QSize(640, 720));
    ok &= s.save(dir + QStringLiteral("/library-") + lang + QStringLiteral(".png"), 1200);

    s.page(new ChatPage(chatPageServices(*s.client, motion, s.urls, s.composerPlatform), nodeId,
                        {QString::fromLatin1(fake::WorkScenario::kConversation)}),
           QSize(900, 1100));
    ok &= s.save(dir + QStringLiteral("/chat-work-") + lang + QStringLiteral(".png"), 2000);
    return ok;
}

// The office documents of the file library in the file viewer: each as it opens, then a Word page
// zoomed in, a deck stepped to its second slide and zoomed, a workbook switched to its second
// sheet. The opening runs on a worker thread, so each shot waits until the editor view is there.
bool shootOffice(Session& s, const QString& dir) {
    bool ok = true;
    const MotionContext motion = s.motion();
    // Presses the control with the given object name in the current window. A real button is
    // clicked directly; any other widget gets a press and a release at its centre. A name that
    // isn't found is only printed and does not fail the run.
    auto click = [&](const char* key) {
        if (auto* button = s.top->findChild<QAbstractButton*>(QString::fromLatin1(key))) button->click();
        else if (auto* widget = s.top->findChild<QWidget*>(QString::fromLatin1(key))) {
            const QPoint centre = widget->rect().center();
            QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &press);
            // The buttons argument is the state after the event, so the press carries the left
            // button and the release none.
            QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &release);
        } else {
            std::printf("no %s\n", key);
        }
    };
    // Each step acts on what the one before left behind, so the deck is zoomed on its second
    // slide, not its first.
    const struct {
        const char* id;
        const char* view;
        std::vector<const char*> steps;
    } files[] = {
        {"f-doc", "office-word", {"office-zoom-in"}},
        {"f-deck", "office-slides", {"office-next-slide", "office-zoom-in"}},
        {"f-sheet", "office-sheet", {"office-sheet-1", "office-zoom-in"}},
    };
    for (const auto& f : files) {
        fake::Json record;
        bool done = false;
        run([](VudozorClient& client, Json params, fake::Json* out) -> QCoro::Task<void> {
            *out = co_await client.rpc(QStringLiteral("files.get"), std::move(params), client.nodeRegistry().selectedId());
        }(*s.client, Json{{"fileId", f.id}}, &record), &done);
        until([&] { return done; });
        s.page(new FileViewer(
                   fileViewerSession(*s.client, fileAccess(*s.client, s.client->nodeRegistry().selectedId())), motion,
                   record, [] {}, [] {}, false),
               QSize(1100, 800));
        QElapsedTimer opening;
        opening.start();
        const bool shown = until([&] { return s.top->findChild<QWidget*>(QString::fromLatin1(f.view)) != nullptr; });
        std::printf("%s: %s after %lld ms\n", f.id, shown ? "shown" : "NOT shown", qint64(opening.elapsed()));
        const QString stem = dir + QStringLiteral("/office-") + QString::fromLatin1(f.id).mid(2);
        // A document that never appeared is not grabbed and counts as a failure, though its steps
        // are still tried.
        ok &= shown && s.save(stem + QStringLiteral(".png"), 800);
        int step = 0;
        for (const char* key : f.steps) {
            click(key);
            // The counter starts at 1 for the first step, so the deck gives office-deck.png,
            // office-deck-1.png and office-deck-2.png.
            ok &= s.save(stem + QStringLiteral("-") + QString::number(++step) + QStringLiteral(".png"), 600);
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dir = gallery::outDir(args, QStringLiteral("build/screenshots/cards"));
    QDir().mkpath(dir);
    setApplicationTheme(appTheme(Brightness::light));
    PlatformLook look;
    // Set before any view exists, so that a grab is less likely to catch an animation half way.
    look.forceReducedMotion(true);
    Session s(look);
    if (!s.start()) {
        std::printf("FAILED to start the session\n");
        return 1;
    }
    if (args.contains(QStringLiteral("--office"))) {
        s.language(QStringLiteral("en"));
        return shootOffice(s, dir) ? 0 : 1;
    }
    bool ok = shoot(s, dir, QStringLiteral("en"));
    // Uses the same session again, so both languages show the same messages and files.
    ok &= shoot(s, dir, QStringLiteral("zh"));
    return ok ? 0 : 1;
}
