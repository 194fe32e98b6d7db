#include "app/data/errors.h"

#include <gtest/gtest.h>

using namespace vudozor;

TEST(Errors, PrintedFormsAndTransience) {
    EXPECT_EQ(RelayError("Session ended", "unauthorized", 401).toString(), "RelayError: Session ended");
    EXPECT_EQ(ArgumentError("A trusted HTTPS Relay is required").toString(),
              "Invalid argument(s): A trusted HTTPS Relay is required");
    EXPECT_EQ(StateError("closed").toString(), "Bad state: closed");
    EXPECT_STREQ(RelayError("x").what(), "x");

    struct Case {
        std::exception_ptr error;
        bool transient;
        const char* label;
    } cases[] = {
        {std::make_exception_ptr(RelayError("a", "disconnected")), true, "disconnected"},
        {std::make_exception_ptr(RelayError("a", "node_offline")), true, "node_offline"},
        {std::make_exception_ptr(RelayError("a", "unavailable")), true, "unavailable"},
        {std::make_exception_ptr(RelayError("a", "timeout")), true, "timeout"},
        {std::make_exception_ptr(RelayError("HTTP 502", "", 502)), true, "502"},
        {std::make_exception_ptr(RelayError("a", "unauthorized", 401)), false, "401"},
        {std::make_exception_ptr(RelayError("a", "", 403)), false, "403"},
        {std::make_exception_ptr(RelayError("a", "", 429)), false, "429"},
        {std::make_exception_ptr(TimeoutException("t")), true, "timeout error"},
        {std::make_exception_ptr(SocketException("s")), true, "socket"},
        {std::make_exception_ptr(HttpClientException("h")), true, "http client"},
        {std::make_exception_ptr(WebSocketException("w")), true, "websocket"},
        {std::make_exception_ptr(HandshakeException("tls")), false, "tls"},
        {std::make_exception_ptr(TypeError("x")), false, "type"},
        {std::make_exception_ptr(FormatException("x")), false, "format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(isTransientConnectionError(c.error), c.transient);
    }
}
