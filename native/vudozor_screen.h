#pragma once

// The C entry points of the screen and process library. The client's bridge opens the library at
// run time and reaches it only through these functions; every argument and reply crosses as a byte
// buffer in the wire format of wire_codec.h. The Windows form of the library exports the same
// names with the same meaning.

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VUDOZOR_SCREEN_EXPORT __declspec(dllexport)
#else
#define VUDOZOR_SCREEN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Posts one message to a receive port of the host. The host owns `message` from then on (it hands
// it back through vudozor_screen_release once read) whether or not it accepts it; false means that
// the port is closed and nothing more should be posted to it. Called from the library's own
// threads; the host delivers the messages of one port in the order they were posted.
typedef int (*VudozorScreenPostFn)(void* host, int64_t port, uint8_t* message, size_t length);

// The interface revision the library was built for; the host refuses a library whose value
// differs from its own.
VUDOZOR_SCREEN_EXPORT int32_t vudozor_screen_content_hash(void);

// Gives the library the host's post function and its context. Called once, before any call.
VUDOZOR_SCREEN_EXPORT void vudozor_screen_init(void* host, VudozorScreenPostFn post);

// Request buffers: made by the library, grown while the host encodes, and handed back with the call,
// which owns them from then on. Null when memory runs out.
VUDOZOR_SCREEN_EXPORT uint8_t* vudozor_screen_buffer_new(size_t capacity);
VUDOZOR_SCREEN_EXPORT uint8_t* vudozor_screen_buffer_grow(uint8_t* buffer, size_t capacity);

// A quick call: answers at once with a reply buffer (action byte first) that the host releases.
VUDOZOR_SCREEN_EXPORT void vudozor_screen_call_sync(int32_t function, uint8_t* request, size_t length,
                                                    uint8_t** reply, size_t* replyLength);

// A stream call: returns at once; its events go to the stream port named inside the request. A
// request that cannot be read at all is answered on `ackPort` (0: no acknowledgement wanted).
VUDOZOR_SCREEN_EXPORT void vudozor_screen_call_async(int32_t function, int64_t ackPort, uint8_t* request,
                                                     size_t length);

// Releases a reply or a posted message.
VUDOZOR_SCREEN_EXPORT void vudozor_screen_release(uint8_t* buffer);

// The host is ending: every owned child is killed, every watch closed, and the library's threads
// have ended when this returns. Nothing is posted afterwards.
VUDOZOR_SCREEN_EXPORT void vudozor_screen_shutdown(void);

#ifdef __cplusplus
}
#endif
