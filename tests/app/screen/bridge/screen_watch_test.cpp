// Screen watches through the bridge and the native library against the fake service's tunnel.

#include "app/data/errors.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_tls_front.h"
#include "tools/fake_service/fake_tunnel.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using fake::Json;
using test::runTask;
using test::waitFor;

// Collects what one watch delivers, filled by the listeners set in watch(). The tests wait for
// done even where they expect a failure, so they rely on the stream reporting its end after an
// error too; an empty error then means a normal end.
struct Watched {
    std::vector<ScreenFrame> frames;
    QString error;
    bool done = false;
};

class ScreenWatchNetTest : public ::testing::Test {
protected:
    // The account token and the node id added here are the ones tunnelAddress() sends, so a change
    // to either must be made in both places. The library is loaded to the end before a test body
    // can start a watch.
    void SetUp() override {
        ASSERT_TRUE(service.listen());
        service.addAccount("ada@example.com", "pw", "token-ada", "user-ada");
        service.addNode("node-1", "Desk");
        runTask(native.ensureNative());
    }

    // Static because it is called while the members are still being initialized, to build runtime;
    // it needs nothing from the fixture.
    static NativeLibLocation location() {
        NativeLibLocation l;
        l.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
        return l;
    }

    // A tunnel address with a fresh ticket, as the viewer builds it.
    QString tunnelAddress() {
        QNetworkRequest request(QUrl(service.origin().toString() + "/api/tunnels"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer token-ada");
        QNetworkReply* reply = http.post(request, R"({"nodeId":"node-1","botId":"bot-1","kind":"vnc"})");
        // The reply can finish only while this thread's event loop runs, which waitFor allows.
        // This is an EXPECT because gtest's ASSERT macros return without a value and so do not fit
        // a function that returns a string.
        EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
        const Json answer = Json::parse(reply->readAll().toStdString());
        reply->deleteLater();
        // Host and port stay those of the service; scheme, path and query are replaced, which
        // turns the HTTP origin into the tunnel's WebSocket address.
        QUrl url = service.origin();
        url.setScheme("ws");
        url.setPath("/ws/tunnel");
        url.setQuery("ticket=" + QString::fromStdString(answer["ticket"].get<std::string>()));
        return url.toString();
    }

    // The listeners share ownership of the result, so an event that arrives after a test has
    // dropped its own pointer still writes to live memory. The stream stays in streams for the
    // fixture's life, and the newest one is streams.back().
    std::shared_ptr<Watched> watch(const QString& id, const QString& url) {
        auto watched = std::make_shared<Watched>();
        streams.push_back(native.watchScreen(id, url));
        streams.back()->listen([watched](const ScreenFrame& f) { watched->frames.push_back(f); },
                               [watched](std::exception_ptr e) { watched->error = errorText(e); },
                               [watched] { watched->done = true; });
        return watched;
    }

    // Declaration order matters: tunnel is built on service and native on runtime. Destruction
    // runs backwards, so the streams go first and the service last.
    fake::FakeService service;
    fake::FakeTunnel tunnel{service};
    QNetworkAccessManager http;
    BridgeRuntime runtime{location()};
    NativeLib native{runtime};
    std::vector<NativeStreamPtr<ScreenFrame>> streams;
};

TEST_F(ScreenWatchNetTest, PicturesArriveWholeAtTheirSize) {
    // Set before the watch starts, so the very first picture already has this size.
    tunnel.setPictureSize(64, 48);
    auto watched = watch("w-1", tunnelAddress());
    ASSERT_TRUE(waitFor([&] { return !watched->frames.empty(); }, 10000)) << watched->error.toStdString();
    // Differs from the first size in both directions, so a width or height left over from the
    // earlier picture would fail the checks below.
    tunnel.setPictureSize(37, 5);
    tunnel.sendPicture();
    ASSERT_TRUE(waitFor([&] { return watched->frames.size() >= 2; }, 10000));
    const ScreenFrame& first = watched->frames.front();
    EXPECT_EQ(first.width, 64u);
    EXPECT_EQ(first.height, 48u);
    EXPECT_EQ(first.closeCode, 0);
    EXPECT_EQ(first.pixels, fake::FakeTunnel::pattern(64, 48, 0));
    // The newest received picture is compared with the tunnel's current frame number, so the two
    // must be read together, with no further picture sent in between.
    const ScreenFrame& resized = watched->frames.back();
    EXPECT_EQ(resized.width, 37u);
    EXPECT_EQ(resized.height, 5u);
    EXPECT_EQ(resized.pixels, fake::FakeTunnel::pattern(37, 5, tunnel.frameNumber()));
    EXPECT_EQ(resized.toImage().size(), QSize(37, 5));
    EXPECT_TRUE(watched->error.isEmpty());
}

TEST_F(ScreenWatchNetTest, ACloseWithACodeAndReasonEndsTheStreamWithThatFrame) {
    auto watched = watch("w-1", tunnelAddress());
    ASSERT_TRUE(waitFor([&] { return !watched->frames.empty(); }, 10000));
    tunnel.closeTunnels(4403, QStringLiteral("Control moved to another viewer"));
    ASSERT_TRUE(waitFor([&] { return watched->done; }, 10000));
    // A close arrives as data: it is the last entry of frames, carries a code and reason in place
    // of pixels, and leaves error empty. That is how a viewer tells a deliberate close from a
    // failed connection.
    const ScreenFrame& last = watched->frames.back();
    EXPECT_TRUE(last.isClose());
    EXPECT_EQ(last.closeCode, 4403);
    EXPECT_EQ(last.message, "Control moved to another viewer");
    EXPECT_TRUE(last.pixels.isEmpty());
    EXPECT_TRUE(watched->error.isEmpty());

    // A ticket the service does not know is refused the same way.
    auto refused = watch("w-2", tunnelAddress().replace("ticket=", "ticket=x"));
    // The extra x turns a ticket abc into xabc, so the address stays well formed and just the
    // ticket is wrong. The single frame checked next shows that no picture came before the
    // refusal.
    ASSERT_TRUE(waitFor([&] { return refused->done; }, 10000));
    ASSERT_EQ(refused->frames.size(), 1u);
    EXPECT_EQ(refused->frames[0].closeCode, 4403);
    EXPECT_EQ(refused->frames[0].message, "Invalid ticket");
}

TEST_F(ScreenWatchNetTest, AnUnreachableTunnelEndsTheStreamWithAnError) {
    // The test counts on nothing listening on port 1 of this machine. The expected text names host
    // and port but leaves out the path and the ticket.
    auto watched = watch("w-1", "ws://127.0.0.1:1/ws/tunnel?ticket=t");
    ASSERT_TRUE(waitFor([&] { return watched->done; }, 15000));
    EXPECT_TRUE(watched->frames.empty());
    EXPECT_EQ(watched->error, "Cannot connect to 127.0.0.1:1: Connection refused");
    // Host and port are the same as above, so an attempt to connect would give the same refusal;
    // the different text shows that the scheme is checked first.
    auto bad = watch("w-2", "http://127.0.0.1:1/");
    ASSERT_TRUE(waitFor([&] { return bad->done; }, 15000));
    EXPECT_EQ(bad->error, "Not a tunnel address: http://127.0.0.1:1/");
}

TEST_F(ScreenWatchNetTest, InputsReachTheTunnelAndReturnAtOnce) {
    auto watched = watch("w-1", tunnelAddress());
    ASSERT_TRUE(waitFor([&] { return !watched->frames.empty(); }, 10000));
    // Sets the kind alone. The exact Json comparisons below therefore also show that fields
    // foreign to a kind, such as x for a key, are not sent.
    auto make = [](QString kind) {
        ScreenInput input;
        input.kind = std::move(kind);
        return input;
    };
    ScreenInput pointer = make("pointer");
    pointer.x = 12, pointer.y = 34, pointer.mask = 4;
    ScreenInput key = make("key");
    key.key = 0xFF0D, key.down = true;
    ScreenInput paste = make("paste");
    // Text beyond ASCII checks the way from Qt's UTF-16 to UTF-8: é becomes two bytes, and the
    // emoji, a surrogate pair in the QString, becomes four.
    paste.text = QStringLiteral("héllo 😀");
    native.screenInput("w-1", pointer);
    native.screenInput("w-1", key);
    native.screenInput("w-1", paste);
    native.screenInput("w-1", make("pause"));
    // The fake tunnel reads on this thread's event loop, which has not run since: each input was
    // handed on without waiting for the tunnel (a call that waited would never have returned).
    EXPECT_TRUE(tunnel.inputLog().empty());
    // Waiting for all four lets the indexes below check the order as well as the content.
    ASSERT_TRUE(waitFor([&] { return tunnel.inputLog().size() >= 4; }, 10000));
    EXPECT_EQ(tunnel.inputLog()[0], (Json{{"kind", "pointer"}, {"x", 12}, {"y", 34}, {"mask", 4}}));
    EXPECT_EQ(tunnel.inputLog()[1], (Json{{"kind", "key"}, {"key", 0xFF0D}, {"down", true}}));
    EXPECT_EQ(tunnel.inputLog()[2], (Json{{"kind", "paste"}, {"text", "héllo 😀"}}));
    EXPECT_EQ(tunnel.inputLog()[3], (Json{{"kind", "pause"}}));
    // The watch ends without a closing frame of its own; inputs for it are dropped quietly.
    ASSERT_TRUE(waitFor([&] { return watched->done; }, 10000));
    // The pause ended the watch from this side, so the last thing received is still a picture.
    EXPECT_FALSE(watched->frames.back().isClose());
    EXPECT_NO_THROW(native.screenInput("w-1", pointer));

    auto second = watch("w-2", tunnelAddress());
    ASSERT_TRUE(waitFor([&] { return !second->frames.empty(); }, 10000));
    native.screenInput("w-2", make("close"));
    // The log runs on across watches: four entries came from w-1, so this close is the fifth. Had
    // the late pointer for w-1 got through, it would stand at index 4 instead.
    ASSERT_TRUE(waitFor([&] { return tunnel.inputLog().size() >= 5; }, 10000)) << fake::wireText(tunnel.inputLog().back());
    EXPECT_EQ(tunnel.inputLog()[4], (Json{{"kind", "close"}}));
}

// wss: the library checks the certificate against the trusted authorities (OpenSSL's defaults,
// which SSL_CERT_FILE redirects to a test authority made for this run) and the host name against it.
TEST_F(ScreenWatchNetTest, SecureTunnelsCheckTheCertificateAndTheHost) {
    // Two separate authorities vouch for the same host name, and elsewhere comes from the trusted
    // one under another name. Each refused case below is thus wrong in one respect.
    const fake::FakeCertificates trusted = fake::FakeCertificates::generate({"localhost"});
    const fake::FakeCertificates stranger = fake::FakeCertificates::generate({"localhost"});
    const fake::FakeCertificates elsewhere = trusted.issue({"elsewhere.test"});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString authorityFile = dir.filePath("authority.pem");
    {
        // The inner block closes the file at its end, so the certificate is written out before a
        // connection reads it.
        QFile file(authorityFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(trusted.authorityPem);
    }
    const QByteArray saved = qgetenv("SSL_CERT_FILE");
    // qgetenv gives an empty value both for an unset and for an empty variable, so this flag is
    // needed to put back the right one of the two.
    const bool hadSaved = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(authorityFile));

    struct Case {
        const char* name;
        const fake::FakeCertificates* server;
        QString host;
        bool connects;
        QString error;   // how the refusal begins
        QString reason;  // and what it says
    };
    const Case cases[] = {
        {"trusted certificate for the host", &trusted, "localhost", true, "", ""},
        {"certificate for another host name", &elsewhere, "localhost", false, "TLS with localhost:", "hostname mismatch"},
        {"certificate without the address", &trusted, "127.0.0.1", false, "TLS with 127.0.0.1:", "IP address mismatch"},
        {"certificate of an unknown authority", &stranger, "localhost", false, "TLS with localhost:",
         "unable to get local issuer certificate"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a front of its own, so failedHandshakes() counts that case alone.
        fake::FakeTlsFront front(service.port(), c.server->certificate, c.server->key);
        ASSERT_TRUE(front.listenLocal());
        QUrl url(tunnelAddress());
        url.setScheme("wss");
        url.setHost(c.host);
        url.setPort(front.serverPort());
        auto watched = watch(QStringLiteral("tls-%1").arg(++id), url.toString());
        if (c.connects) {
            ASSERT_TRUE(waitFor([&] { return !watched->frames.empty(); }, 10000)) << watched->error.toStdString();
            EXPECT_EQ(watched->frames.front().pixels, fake::FakeTunnel::pattern(64, 48, 0));
            // This watch is still open, unlike the refused ones, so it is cancelled before its
            // front goes out of scope.
            streams.back()->cancel();
        } else {
            ASSERT_TRUE(waitFor([&] { return watched->done; }, 10000));
            EXPECT_TRUE(watched->frames.empty());
            // Just the start and the end of the text are compared; what stands between them is
            // left open.
            EXPECT_TRUE(watched->error.startsWith(c.error)) << watched->error.toStdString();
            EXPECT_TRUE(watched->error.endsWith(c.reason)) << watched->error.toStdString();
            // The client can report its failure before the front has noticed it, so the count is
            // waited for.
            EXPECT_TRUE(waitFor([&] { return front.failedHandshakes() == 1; }, 10000));
        }
    }
    if (hadSaved) qputenv("SSL_CERT_FILE", saved);
    else qunsetenv("SSL_CERT_FILE");
}

} // namespace
} // namespace vudozor
