/*
 * Follows an update from its release manifest to the started installer. Version order and manifest
 * checks are tested on their own; the other tests run the controller or the page over a real
 * UpdateService against fake releases. A controller checks, downloads and then hands over to a
 * quit callback, here recordQuit, whose log together with the fake host's list of started paths
 * shows how far an install got. Time comes from the test's clock, so the idle limit is reached
 * without waiting for it.
 */
#include "app/data/detach.h"
#include "app/features/updates/updates_controller.h"
#include "app/features/updates/updates_page.h"
#include "app/platform/update_service.h"
#include "app/ui/buttons.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/shots.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_releases.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

#include <sys/stat.h>

namespace vudozor {
namespace {

using test::runTask;
using test::settleEvents;
using test::waitFor;

// Builds a manifest that differs from an acceptable one only in the given fields, so that a
// refused case has a single cause. The build of 31 is what ManifestChecks expects to read back.
Json latestWith(const char* version, double schema, const char* path = "vudozor.run") {
    Json latest = Json::parse(R"({"schema": 1, "version": "", "notes": "n",
        "artifacts": {"linux": {"build": 31, "size": 10, "path": ""}, "relay": {"build": 4}}})");
    latest["schema"] = schema;
    latest["version"] = version;
    latest["artifacts"]["linux"]["path"] = path;
    return latest;
}

TEST(ProductRelease, NewerByVersionThenBuild) {
    struct Case {
        const char* release;
        int64_t build;
        const char* installed;
        int64_t installedBuild;
        bool newer;
    };
    // The version decides first and the build only breaks a tie: 1.4.2 (31) beats 1.4.2 (30),
    // while 1.3.9 (99) loses to 1.4.0 (1). Version parts compare as numbers, since as text
    // "1.4.10" would sort before "1.4.9". An equal version and build is not newer.
    const Case cases[] = {
        {"1.4.2", 31, "1.4.2", 30, true},  {"1.4.2", 30, "1.4.2", 30, false}, {"1.4.10", 1, "1.4.9", 99, true},
        {"1.3.9", 99, "1.4.0", 1, false},  {"2.0.0", 1, "1.99.99", 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        ProductRelease release;
        release.version = QString::fromLatin1(c.release);
        release.build = c.build;
        EXPECT_EQ(release.newerThan(InstalledVersion{QString::fromLatin1(c.installed), c.installedBuild}), c.newer);
    }
}

TEST(ProductRelease, ManifestChecks) {
    const QUrl https(QStringLiteral("https://svc.example"));
    struct Case {
        const char* version;
        double schema;
        const char* base;
        const char* error;  // "" = accepted
    };
    // The case with a trailing newline demands a match of the whole string, as a pattern ending in
    // $ can accept a final line break. Plain http passes only for the two addresses of this
    // computer.
    const Case cases[] = {
        {"1.4.2", 1, "https://svc.example", ""},
        {"1.4", 1, "https://svc.example", "Invalid release metadata"},
        {"v1.4.2", 1, "https://svc.example", "Invalid release metadata"},
        {"1.4.2", 2, "https://svc.example", "Invalid release metadata"},
        {"1.4.2\n", 1, "https://svc.example", "Invalid release metadata"},
        {"1.4.2", 1, "http://svc.example", "Updates require the configured HTTPS server"},
        {"1.4.2", 1, "http://localhost:8787", ""},
        {"1.4.2", 1, "http://127.0.0.1:8787", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.base);
        // Both outcomes are checked against the same field. A bad manifest that is accepted fails
        // at the comparison with "", and a good one that is refused fails in the handler, where
        // its message is compared with "".
        try {
            const ProductRelease release =
                ProductRelease::fromManifest(latestWith(c.version, c.schema), QUrl(QString::fromLatin1(c.base)), "linux");
            EXPECT_STREQ(c.error, "");
            EXPECT_EQ(release.url.path(), QStringLiteral("/downloads/vudozor.run"));
            EXPECT_EQ(release.build, 31);
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.error));
        }
    }
    // Whatever the path says, the installer stays under the base's /downloads/.
    const ProductRelease odd = ProductRelease::fromManifest(latestWith("1.4.2", 1, "//evil.example/x.run"), https, "linux");
    // A path starting with two slashes is a reference to another host in ordinary URL resolution,
    // so simply resolving it against the base would have given evil.example.
    EXPECT_EQ(odd.url.host(), QStringLiteral("svc.example"));
    // A mistyped field is a type error.
    Json mistyped = latestWith("1.4.2", 1);
    // The text "31" instead of the number 31: it must not be converted silently.
    mistyped["artifacts"]["linux"]["build"] = "31";
    EXPECT_THROW(ProductRelease::fromManifest(mistyped, https, "linux"), TypeError);
}

// Records installer starts; its version is settable.
class FakeUpdateHost final : public UpdateHost {
public:
    QString platform() const override { return QStringLiteral("linux"); }
    InstalledVersion version() override { return installed; }
    void startInstaller(const QString& path) override { started << path; }
    // Older than the fake's release, 0.2.0 (2), so an update is on offer unless a test changes
    // this.
    InstalledVersion installed{QStringLiteral("0.1.0"), 1};
    QStringList started;
};

// Decides whether the stop hook agrees and records the steps in order. Assigning a new QuitLog
// clears the steps and also makes the hook agree again.
struct QuitLog {
    bool agree = true;
    QStringList steps;
};

// The desktop host's quit: the stop hook (which may refuse), then the after-stop step.
QCoro::Task<void> recordQuit(QuitLog* log, DesktopHost::AfterStop afterStop) {
    // The log is held by pointer across the wait for afterStop, so it must outlive the coroutine;
    // here it is a member of the fixture.
    log->steps << QStringLiteral("stop hook");
    // A refusal is a normal return without calling afterStop, not an exception, so the caller sees
    // no error.
    if (!log->agree) co_return;
    if (afterStop) co_await afterStop();
    log->steps << QStringLiteral("torn down");
}

// The url is taken by value because a coroutine keeps its own copy of such a parameter while
// suspended; a reference could dangle by then.
QCoro::Task<Json> getJson(QNetworkAccessManager* http, QUrl url) {
    QNetworkReply* reply = http->get(QNetworkRequest(url));
    co_await reply;
    // Deletion waits for the event loop, so the status and body can still be read below, and the
    // reply is also released when the throw is taken.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) throw RelayError(QStringLiteral("HTTP %1").arg(status), QString(), status);
    co_return Json::parse(reply->readAll().toStdString());
}

// The updates page's controller against the fake's releases, with its installers in a private
// folder of a temporary home.
class UpdatesNetTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        releases = new fake::FakeReleases(service, home.filePath(QStringLiteral("installer-ran")));
        // The folder is only named here. The service makes it when it first needs it, which lets a
        // test put something else in its place beforehand.
        updates = std::make_unique<UpdateService>(host, clock, home.filePath(QStringLiteral("cache/vudozor/updates")));
    }
    // A given base replaces only the address the manifest is checked against. The JSON itself is
    // still fetched from the fake service, so a test can name a foreign host without contacting
    // it. The callbacks hold the fixture, so a controller must not outlive it.
    UpdatesPageServices services(QUrl base = {}) {
        return UpdatesPageServices{*updates, session, base.isEmpty() ? service.origin() : base,
                                   [this](QString path) { return getJson(&http, service.origin().resolved(QUrl(QStringLiteral("/api") + path))); },
                                   [this](DesktopHost::AfterStop after) { return recordQuit(&quits, std::move(after)); }};
    }

    QTemporaryDir home;
    fake::FakeService service;
    fake::FakeReleases* releases = nullptr;
    FakeUpdateHost host;
    std::unique_ptr<UpdateService> updates;
    QNetworkAccessManager http;
    NodeRegistry nodes;
    test::FakeSession session{nodes};
    QuitLog quits;
};

TEST_F(UpdatesNetTest, CheckDownloadAndQuitAndInstall) {
    UpdatesController c(services());
    runTask(c.check());
    EXPECT_EQ(c.error(), QString());
    EXPECT_EQ(c.installedText(), QStringLiteral("0.1.0 (1)"));
    EXPECT_EQ(c.latestText(), QStringLiteral("0.2.0 (2)"));
    EXPECT_EQ(c.verdictText(), QStringLiteral("Update available"));
    EXPECT_EQ(c.relayText(), QStringLiteral("1.8.0 (40)"));
    EXPECT_EQ(c.latestRelayText(), QStringLiteral("0.2.0 (41)"));
    ASSERT_TRUE(c.offersMainButton());
    EXPECT_EQ(c.mainButtonText(), QStringLiteral("Download update"));

    std::vector<double> seen;
    connect(&c, &UpdatesController::changed, [&] {
        // Progress is empty outside a download, and changed is also emitted for other reasons, so
        // only the steps with a value are kept.
        if (c.progress()) seen.push_back(*c.progress());
    });
    // The same action downloads first and, once a file is there, quits and installs. The button
    // text follows that state.
    runTask(c.mainAction());
    EXPECT_EQ(c.error(), QString());
    ASSERT_TRUE(c.downloaded());
    EXPECT_FALSE(c.progress());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(c.mainButtonText(), QStringLiteral("Quit & install"));
    QFile file(*c.downloaded());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), releases->installer());
    // Owner-only folder in the user's cache.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(updates->folder()).constData(), &info), 0);
    // The mask leaves the permission bits and drops those for the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A refused quit (busy local bots) leaves the page as it was, without an error.
    quits.agree = false;
    runTask(c.mainAction());
    // The lone "stop hook" shows that the after-stop step was not run, and with it no installer.
    EXPECT_EQ(quits.steps, QStringList{QStringLiteral("stop hook")});
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_EQ(c.error(), QString());
    // The refusal must also give up the busy state, or the button could not be tried again.
    EXPECT_FALSE(c.busy());

    // The installer starts after the stop hook agreed, before the tear-down.
    quits = QuitLog{};
    runTask(c.mainAction());
    EXPECT_EQ(host.started, QStringList{*c.downloaded()});
    // "torn down" is logged only once afterStop has finished, so an installer started within that
    // step comes before it.
    EXPECT_EQ(quits.steps, (QStringList{QStringLiteral("stop hook"), QStringLiteral("torn down")}));

    // A file changed after its download is never started.
    host.started.clear();
    file.close();
    // Appending changes the content but leaves the path as it was. The digest therefore has to be
    // taken again at install time; the check made after the download would not notice.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("tampered");
    file.close();
    runTask(c.mainAction());
    EXPECT_TRUE(host.started.isEmpty());
    EXPECT_EQ(c.error(), QStringLiteral("The installer does not match the release's digest"));

    // A later successful check forgets the file: the button offers the download again.
    runTask(c.check());
    EXPECT_EQ(c.mainButtonText(), QStringLiteral("Download update"));
}

TEST_F(UpdatesNetTest, DownloadFaultsOfferNoInstall) {
    using Mode = fake::FakeReleases::Mode;
    struct Case {
        Mode mode;
        const char* error;
    };
    // A redirect is reported as its status, 302, and not followed. A body of the wrong content is
    // only found out by its digest.
    const Case cases[] = {
        {Mode::shortBody, "Download interrupted; please retry"},
        {Mode::redirect, "Download HTTP 302"},
        {Mode::wrongDigest, "The installer does not match the release's digest"},
    };
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.error);
        releases->setMode(fault.mode);
        // A new controller for each fault, so that no error or file is carried over from the one
        // before.
        UpdatesController c(services());
        runTask(c.check());
        runTask(c.download());
        EXPECT_EQ(c.error(), QString::fromLatin1(fault.error));
        EXPECT_FALSE(c.downloaded());
        EXPECT_EQ(c.mainButtonText(), QStringLiteral("Download update"));
        EXPECT_FALSE(c.busy());
    }
}

TEST_F(UpdatesNetTest, AStalledDownloadEndsAfterAMinuteWithoutData) {
    releases->setMode(fake::FakeReleases::Mode::stall);
    UpdatesController c(services());
    runTask(c.check());
    // Started without waiting for its end, because a stalled body would never finish by itself and
    // the test has to move the clock meanwhile.
    auto download = test::start(c.download());
    // The head and half the body arrive, then nothing.
    ASSERT_TRUE(waitFor([&] { return c.progress() && *c.progress() > 0; }));
    // Tests both sides of the limit. One millisecond short of kIdleMs the download still runs, and
    // the last millisecond ends it. Settling in between gives a timer that fires too early the
    // chance to show.
    clock.advance(UpdateService::kIdleMs - 1);
    settleEvents();
    EXPECT_TRUE(c.busy());
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return !c.busy(); }));
    EXPECT_EQ(c.error(), QStringLiteral("The download stalled; please retry"));
}

TEST_F(UpdatesNetTest, ReleasesThatOfferNothing) {
    {
        // The blocks share the releases, the host and the session, so each one puts back what
        // would disturb the next.
        releases->offersLinux = false;
        UpdatesController c(services());
        runTask(c.check());
        EXPECT_EQ(c.latestText(), QStringLiteral("No release for this platform"));
        EXPECT_FALSE(c.offersMainButton());
        EXPECT_EQ(c.error(), QString());
        // The same controller answers in the other language without a new check, so the text is
        // made when it is asked for and not stored.
        session.chinese = true;
        EXPECT_EQ(c.latestText(), QStringLiteral("此系统尚未发布安装包"));
        session.chinese = false;
        releases->offersLinux = true;
    }
    {
        // Installed build newer than the release: no download.
        host.installed = InstalledVersion{QStringLiteral("0.2.0"), 9};
        UpdatesController c(services());
        runTask(c.check());
        EXPECT_EQ(c.verdictText(), QStringLiteral("Up to date or running a newer candidate"));
        EXPECT_FALSE(c.offersMainButton());
        host.installed = InstalledVersion{QStringLiteral("0.1.0"), 1};
    }
    {
        // A plain-http service that is not this computer.
        UpdatesController c(services(QUrl(QStringLiteral("http://updates.example"))));
        runTask(c.check());
        EXPECT_EQ(c.error(), QStringLiteral("Updates require the configured HTTPS server"));
        // The refused release is not kept, while the installed version can still be shown.
        EXPECT_FALSE(c.latest());
        EXPECT_EQ(c.installedText(), QStringLiteral("0.1.0 (1)"));
    }
    {
        releases->schema = 2;
        UpdatesController c(services());
        runTask(c.check());
        EXPECT_EQ(c.error(), QStringLiteral("Invalid release metadata"));
        EXPECT_FALSE(c.offersMainButton());
    }
}

TEST_F(UpdatesNetTest, TheUpdatesFolderMustBePrivate) {
    const QString folder = updates->folder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set explicitly because the mode mkpath leaves depends on the process's umask. With 0755
    // others may read the folder, and the service refuses it instead of tightening it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_THROW(updates->prepareFolder(), UpdateException);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    EXPECT_EQ(updates->prepareFolder(), QDir::cleanPath(folder));
    // A link in the folder's place is refused rather than followed.
    QDir(folder).removeRecursively();
    // The real folder had to be removed first, since a link cannot be made over an existing name.
    // The first argument of QFile::link is the target, the second the link.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere")), folder));
    EXPECT_THROW(updates->prepareFolder(), UpdateException);
}

TEST_F(UpdatesNetTest, ASizeOfZeroReportsNoProgress) {
    // The digest is the fake's own, which leaves the size as the odd value. A share of zero bytes
    // is not a usable fraction, so the callback must not be called at all.
    ProductRelease release = ProductRelease::fromManifest(
        Json::parse(R"({"schema":1,"version":"0.2.0","notes":"","artifacts":{"linux":{"build":2,"size":0,"path":"vudozor-setup-linux.run","sha256":")" +
                    releases->digest().toStdString() + R"("}}})"),
        service.origin(), QStringLiteral("linux"));
    int reports = 0;
    EXPECT_THROW(runTask(updates->download(release, [&](double) { ++reports; })), UpdateException);
    EXPECT_EQ(reports, 0);
}

TEST_F(UpdatesNetTest, PageShowsTheReleaseAndItsProgress) {
    auto* page = new UpdatesPage(services());
    test::NavigatorWindow frame(motion(), QSize(800, 900), page);
    // The page starts its check by itself; nothing here calls check().
    ASSERT_TRUE(waitFor([&] { return page->controller().checked(); }));
    settleEvents();
    auto* button = frame.find<Button>(QStringLiteral("download-update"));
    // Finding the button is not enough, as a hidden one would be found too.
    ASSERT_TRUE(button && button->isVisibleTo(frame.window.get()));
    EXPECT_EQ(button->text(), QStringLiteral("Download update"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The click returns at once with nothing to wait on, so the end is read from the controller's
    // state.
    ASSERT_TRUE(waitFor([&] { return page->controller().downloaded().has_value(); }));
    settleEvents();
    EXPECT_EQ(button->text(), QStringLiteral("Quit & install"));
}

// The page's screenshots in both languages (only when screenshots are asked for).
TEST_F(UpdatesNetTest, PageScreens) {
    if (qEnvironmentVariableIsEmpty("VUDOZOR_SHOTS_DIR")) GTEST_SKIP() << "screenshots only";
    for (const bool zh : {false, true}) {
        session.chinese = zh;
        const QString lang = zh ? QStringLiteral("-zh") : QStringLiteral("-en");
        // The order matters: prepare sets up the fakes before the page is built, because the page
        // checks on its own, and until runs after that check to bring the page into the state to
        // be pictured.
        auto shot = [&](const char* name, auto prepare, auto until) {
            prepare();
            auto* page = new UpdatesPage(services());
            test::NavigatorWindow frame(motion(), QSize(760, 860), page);
            ASSERT_TRUE(waitFor([&] { return page->controller().checked(); }));
            until(*page);
            settleEvents();
            test::shoot(page, QString::fromLatin1(name) + lang);
        };
        shot("updates-progress", [&] { releases->setMode(fake::FakeReleases::Mode::stall); },
             [&](UpdatesPage& page) {
                 // Left running in the background. The mode is stall, so waiting for its end would
                 // block, while a partly filled progress bar is just what the picture needs.
                 detach(&page, "download", [&] { return page.controller().download(); });
                 ASSERT_TRUE(waitFor([&] { return page.controller().progress() && *page.controller().progress() > 0; }));
             });
        shot("updates-up-to-date", [&] {
            releases->setMode(fake::FakeReleases::Mode::normal);
            // Exactly the fake's release, 0.2.0 (2), so nothing newer is found.
            host.installed = InstalledVersion{QStringLiteral("0.2.0"), 2};
        }, [](UpdatesPage&) {});
        shot("updates-none", [&] {
            host.installed = InstalledVersion{QStringLiteral("0.1.0"), 1};
            releases->offersLinux = false;
        }, [](UpdatesPage&) {});
        // Readies the fakes for the second language. The installed version is already back at
        // 0.1.0 (1), which the progress picture needs for an update to be on offer.
        releases->offersLinux = true;
    }
}

} // namespace
} // namespace vudozor
