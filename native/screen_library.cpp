// The library's exported entry points: requests are read here and handed to the owned processes
// or the screen watches; every reply starts with its action byte.

#include "message_post.h"
#include "owned_processes.h"
#include "screen_watches.h"
#include "vudozor_screen.h"
#include "wire_codec.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace vudozor_screen {
namespace {

// post is declared first because members are constructed in this order and the two below are
// constructed with it.
struct Library {
    MessagePost post;
    OwnedProcesses processes{post};
    ScreenWatches watches{post};
};

// Made on first use and never destroyed: the host ends it through vudozor_screen_shutdown, and
// destructors run at process exit must not wait for threads.
Library& library() {
    // Initialisation of a local static is thread-safe, so calls racing on first use share one
    // instance.
    static Library* instance = new Library;
    return *instance;
}

void answer(WireWriter& out, const std::optional<std::string>& error) {
    if (error) writeStatus(out, Action::error, sanitizeUtf8(*error));
    else writeStatus(out, Action::ok);
}

// Each known function reads its fields in wire order into locals, since C++ does not fix the order
// of reads written as call arguments. expectEnd comes before the action, so a request it rejects
// has changed nothing.
void syncCall(int32_t function, WireReader& in, WireWriter& out) {
    Library& lib = library();
    switch (FunctionId(function)) {
    case FunctionId::ownedProcessKill: {
        const std::string id = in.text();
        in.expectEnd();
        answer(out, lib.processes.kill(id));
        return;
    }
    case FunctionId::ownedProcessWrite: {
        const std::string id = in.text();
        const std::string data = in.text();
        // The flag ends the child's input once the text is written: the client sends it with the
        // last thing it will ever write (the stop request).
        const bool endInput = in.boolean();
        in.expectEnd();
        answer(out, lib.processes.write(id, data, endInput));
        return;
    }
    case FunctionId::screenInput: {
        const std::string id = in.text();
        ScreenInput input = readScreenInput(in);
        in.expectEnd();
        // input reports nothing back: with an unknown id or a full queue the input is dropped and
        // the reply is still ok.
        lib.watches.input(id, std::move(input));
        writeStatus(out, Action::ok);
        return;
    }
    default:
        writeStatus(out, Action::error, "Unknown function id " + std::to_string(function));
    }
}

// Has no reply to write, so the outcome goes to the port read from the request. A watch whose id
// is already running, for one, gets its error there while the ack says ok.
void asyncCall(int32_t function, WireReader& in) {
    Library& lib = library();
    switch (FunctionId(function)) {
    case FunctionId::ownedProcessRun: {
        const std::string id = in.text();
        const std::string program = in.text();
        const std::vector<std::string> arguments = in.textList();
        const std::string workingDirectory = in.text();
        const std::vector<std::string> environment = in.textList();
        const int64_t port = in.port();
        in.expectEnd();
        lib.processes.run(id, program, arguments, workingDirectory, environment, port);
        return;
    }
    case FunctionId::watchScreen: {
        const std::string id = in.text();
        const std::string url = in.text();
        const int64_t port = in.port();
        in.expectEnd();
        lib.watches.watch(id, url, port);
        return;
    }
    default:
        throw WireError("Unknown function id " + std::to_string(function));
    }
}

} // namespace
} // namespace vudozor_screen

using namespace vudozor_screen;

extern "C" {

int32_t vudozor_screen_content_hash(void) {
#ifdef VUDOZOR_SCREEN_CONTENT_HASH
    return VUDOZOR_SCREEN_CONTENT_HASH;  // a library built for another interface (tests)
#else
    return kContentHash;
#endif
}

void vudozor_screen_init(void* host, VudozorScreenPostFn post) { library().post.open(host, post); }

uint8_t* vudozor_screen_buffer_new(size_t capacity) {
    // malloc(0) may return null, which would look like a failure, so at least one byte is asked
    // for.
    return static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
}

uint8_t* vudozor_screen_buffer_grow(uint8_t* buffer, size_t capacity) {
    void* grown = std::realloc(buffer, capacity ? capacity : 1);
    // A failed realloc leaves the old block allocated; with it freed here, a caller that gets null
    // owns nothing any more.
    if (!grown) std::free(buffer);
    return static_cast<uint8_t*>(grown);
}

// Takes over the request buffer and frees it after success and after an exception alike.
// Exceptions from the call are caught here because they must not pass through the C interface into
// the host: a WireError is answered with error, others with failure.
void vudozor_screen_call_sync(int32_t function, uint8_t* request, size_t length, uint8_t** reply,
                              size_t* replyLength) {
    WireWriter out;
    try {
        WireReader in(request, request ? length : 0);
        syncCall(function, in, out);
    } catch (const WireError& e) {
        // Drops whatever was written before the exception, so the reply still starts with its
        // action byte.
        out.clear();
        writeStatus(out, Action::error, std::string("Malformed request: ") + e.what());
    } catch (const std::exception& e) {
        out.clear();
        writeStatus(out, Action::failure, sanitizeUtf8(e.what()));
    } catch (...) {
        out.clear();
        writeStatus(out, Action::failure, "unknown failure");
    }
    std::free(request);
    *reply = out.release(replyLength);
}

void vudozor_screen_call_async(int32_t function, int64_t ackPort, uint8_t* request, size_t length) {
    WireWriter ack;
    try {
        WireReader in(request, request ? length : 0);
        asyncCall(function, in);
        writeStatus(ack, Action::ok);
    } catch (const WireError& e) {
        ack.clear();
        writeStatus(ack, Action::error, std::string("Malformed request: ") + e.what());
    } catch (const std::exception& e) {
        ack.clear();
        writeStatus(ack, Action::failure, sanitizeUtf8(e.what()));
    } catch (...) {
        ack.clear();
        writeStatus(ack, Action::failure, "unknown failure");
    }
    std::free(request);
    // Sent after the work has been started, so the first events on the request's own port may
    // arrive before the ack. With ackPort 0 the request is carried out without one.
    if (ackPort != 0) library().post.post(ackPort, ack);
}

void vudozor_screen_release(uint8_t* buffer) { std::free(buffer); }

void vudozor_screen_shutdown(void) {
    Library& lib = library();
    // The post is closed before the threads are told to end, so their last events meet a closed
    // post. Both shutdowns wait for their threads. The Library object stays, so a later init opens
    // the same post again.
    lib.post.close();
    lib.processes.shutdown();
    lib.watches.shutdown();
}

} // extern "C"
