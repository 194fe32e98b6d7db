// Screen watches against a screen server that misbehaves: it stops reading while it sends, resizes
// the picture without end, closes with codes that are not valid, or holds the connection while the
// host shuts down. What such a server sends must cost the host bounded work and memory, and never
// keep it from pausing, closing or quitting.

#include "native/owned_processes.h"
#include "native/rfb_session.h"
#include "native/screen_watches.h"
#include "native/web_socket_client.h"
#include "tests/native/fake_screen_server.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace vudozor_screen {
namespace {

using test::CpuHangGuard;
using test::FakeScreenHost;
using test::FakeScreenServer;
using test::PostedStream;
using test::RfbServerBytes;
using test::serverFrame;

ScreenInput screenInputOf(const char* kind) {
    ScreenInput input;
    input.kind = kind;
    return input;
}

class ScreenWatchPeerTest : public ::testing::Test {
protected:
    // Opens a watch and takes its connection; the server greets with a picture of width × height
    // and its first (empty) update, which the watch posts.
    int64_t open(const std::string& id, uint16_t width, uint16_t height, const CpuHangGuard& guard) {
        const int64_t port = ++lastPort_;
        watches.watch(id, server.url(), port);
        server.accept(guard);
        EXPECT_TRUE(server.sendRfb(RfbServerBytes().greet(width, height).updateHeader(0).bytes, guard));
        host.waitFor(
            port, [](const PostedStream& s) { return !s.frames.empty() || s.ended; }, guard);
        EXPECT_EQ(host.stream(port).frames.size(), 1u) << host.stream(port).error;
        return port;
    }

    FakeScreenHost host;
    ScreenWatches watches{host.post};
    FakeScreenServer server;

private:
    int64_t lastPort_ = 0;
};

TEST_F(ScreenWatchPeerTest, AServerThatSendsWithoutReadingEndsTheWatchOnceTheQueueIsFull) {
    // Each ping of 125 bytes is owed a pong of 131, each empty update of 4 bytes a request of 10.
    // The server sends far more than the queue, the kernel's buffers and its own small receive
    // buffer hold together, then an update that draws a pixel: a watch whose queue has no bound is
    // still there to show it.
    std::string pings;
    while (pings.size() < (1 << 20)) pings += serverFrame(0x9, std::string(125, 'p'));
    std::string emptyUpdates;
    while (emptyUpdates.size() < (1 << 20)) emptyUpdates += serverFrame(0x2, std::string(16 << 10, '\0'));
    struct Case {
        const char* name;
        const std::string& chunk;
        int chunks;
    };
    const Case cases[] = {{"pings", pings, 32}, {"empty updates", emptyUpdates, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpuHangGuard guard(60);
        const int64_t port = open(c.name, 64, 48, guard);
        for (int i = 0; i < c.chunks && server.send(c.chunk, guard); ++i) {}
        server.sendRfb(RfbServerBytes().updateHeader(1).rect(0, 0, 1, 1, 0).pixels(1, 7).bytes, guard);
        host.waitFor(
            port, [](const PostedStream& s) { return s.ended || s.frames.size() > 1; }, guard);
        const PostedStream stream = host.stream(port);
        EXPECT_TRUE(stream.ended);
        EXPECT_EQ(stream.frames.size(), 1u);
        EXPECT_EQ(stream.error, "The tunnel connection broke: the screen server does not take what the viewer sends");
        server.drop();
    }
}

TEST_F(ScreenWatchPeerTest, PauseCloseAndShutdownAreSeenWhileEveryUpdateResizesThePicture) {
    // Updates of 16 bytes, each giving the picture another size of 64 MiB: every one costs a whole
    // picture, and 20,000 of them cost minutes. The watch must see its stop after a few.
    std::string resizes;
    for (int i = 0; i < 20000; ++i)
        resizes += RfbServerBytes()
                       .updateHeader(1)
                       .rect(0, 0, i % 2 ? 4096 : 8192, i % 2 ? 4096 : 2048, RfbSession::kDesktopSize)
                       .bytes;
    const std::string flood = serverFrame(0x2, resizes);
    for (const char* stop : {"pause", "close", "shutdown"}) {
        SCOPED_TRACE(stop);
        CpuHangGuard guard(30);
        const int64_t port = open(stop, 64, 48, guard);
        std::thread sender([&] { server.send(flood, guard); });
        host.waitFor(
            port, [](const PostedStream& s) { return s.frames.size() > 1 || s.ended; }, guard);
        std::atomic<bool> shutDown = false;
        std::thread stopping;
        if (std::string_view(stop) == "shutdown") {
            stopping = std::thread([&] {
                watches.shutdown();
                shutDown = true;
            });
        } else {
            watches.input(stop, screenInputOf(stop));
        }
        host.waitFor(
            port, [](const PostedStream& s) { return s.ended; }, guard);
        if (stopping.joinable()) {
            while (!shutDown) {
                guard.check("the shutdown");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stopping.join();
        }
        EXPECT_EQ(host.stream(port).error, "");
        // The sender ends once the viewer has gone.
        sender.join();
        server.drop();
    }
}

TEST_F(ScreenWatchPeerTest, CloseCodesThatAreNotValidOnTheWireAreProtocolErrors) {
    struct Case {
        std::string payload;
        uint16_t posted; // the closing frame's code; 0 when the close is a protocol error
    };
    std::vector<Case> cases = {{"", 1005}};
    for (uint16_t code : {0, 1, 999, 1004, 1005, 1006, 1015, 1016, 2000, 2999, 5000, 65535})
        cases.push_back({test::closePayload(code, "bye"), 0});
    for (uint16_t code : {1000, 1001, 1002, 1003, 1007, 1011, 1012, 1014, 3000, 4403, 4999})
        cases.push_back({test::closePayload(code, "bye"), code});
    for (const Case& c : cases) {
        const uint16_t sent = c.payload.empty() ? 0 : uint16_t(uint8_t(c.payload[0]) << 8 | uint8_t(c.payload[1]));
        SCOPED_TRACE(c.payload.empty() ? std::string("no code") : std::to_string(sent));
        CpuHangGuard guard(30);
        const int64_t port =
            open("close-" + std::to_string(sent) + "-" + std::to_string(c.payload.size()), 3, 2, guard);
        server.send(serverFrame(0x8, c.payload), guard);
        host.waitFor(
            port, [](const PostedStream& s) { return s.ended; }, guard);
        const PostedStream stream = host.stream(port);
        // A close never reads as a picture: the picture stays the only one.
        ASSERT_GE(stream.frames.size(), 1u);
        EXPECT_EQ(stream.frames[0].width, 3u);
        if (c.posted) {
            ASSERT_EQ(stream.frames.size(), 2u);
            EXPECT_EQ(stream.frames[1].closeCode, c.posted);
            EXPECT_EQ(stream.frames[1].message, c.payload.empty() ? "" : "bye");
            EXPECT_EQ(stream.error, "");
        } else {
            EXPECT_EQ(stream.frames.size(), 1u);
            EXPECT_EQ(stream.error, "Tunnel protocol error: close code " + std::to_string(sent) + " is not valid");
        }
        server.drop();
    }
}

TEST(WebSocketClientPeerTest, NothingFollowsTheViewersClosingFrame) {
    CpuHangGuard guard(30);
    FakeScreenServer server;
    std::string sent;
    {
        WebSocketClient client;
        std::thread accepting([&] { server.accept(guard); });
        client.connect(server.url(), 10000, -1);
        accepting.join();
        client.sendBinary("before");
        client.sendClose(1001, "pause");
        client.flush();
        // A ping that crosses the viewer's closing frame, then the server's answer to it.
        ASSERT_TRUE(server.send(serverFrame(0x9, "ping") + serverFrame(0x8, test::closePayload(1001, "")), guard));
        WebSocketClient::Closed closed;
        for (bool ended = false; !ended;) {
            pollfd p{client.fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            guard.check("reading the server's close");
            ended = client.pump([](const uint8_t*, size_t size) { return size; }, closed);
        }
        EXPECT_EQ(closed.code, 1001);
        client.flush();
        client.sendBinary("after");
        client.flush();
    }
    sent = server.readToEnd(guard);
    const std::vector<test::ViewerFrame> frames = test::takeViewerFrames(sent);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 0x2);
    EXPECT_EQ(frames[0].payload, "before");
    EXPECT_EQ(frames[1].opcode, 0x8);
    EXPECT_EQ(frames[1].payload, test::closePayload(1001, "pause"));
}

size_t screenTestOpenFiles() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The host may end right after the library's shutdown returns: by then no thread of the library
// holds a connection, a picture or a pipe. The server holds its connection open without a word.
// A thread that let go of them only after the return would lose a race with the check, though not
// every time: the check is made a few times over.
TEST(ScreenLibraryShutdownTest, ReturnsOnceTheThreadsHaveLetGoOfTheirConnectionsAndPictures) {
    CpuHangGuard guard(300);
    FakeScreenHost host;
    FakeScreenServer server;
    OwnedProcesses processes(host.post);
    ScreenWatches watches(host.post);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const size_t files = screenTestOpenFiles();
        const size_t mapped = mallinfo2().hblkhd;
        const int64_t watchPort = 2 * round + 1, runPort = 2 * round + 2;
        watches.watch("w", server.url(), watchPort);
        server.accept(guard);
        // A picture of 128 MiB, which takes its time to give back.
        server.sendRfb(RfbServerBytes().greet(8192, 4096).updateHeader(0).bytes, guard);
        host.waitFor(
            watchPort, [](const PostedStream& s) { return !s.frames.empty() || s.ended; }, guard);
        ASSERT_EQ(host.stream(watchPort).frames.size(), 1u);
        processes.run("p", "cat", {}, "", {"PATH=/usr/bin:/bin"}, runPort);

        // As the library's own shutdown does.
        processes.shutdown();
        watches.shutdown();
        EXPECT_LT(mallinfo2().hblkhd, mapped + (64 << 20));
        // The server's end of the connection is the only file left open.
        EXPECT_EQ(screenTestOpenFiles(), files + 1);
        EXPECT_TRUE(host.stream(watchPort).ended);
        EXPECT_TRUE(host.stream(runPort).ended);
        server.drop();
    }
}

} // namespace
} // namespace vudozor_screen
