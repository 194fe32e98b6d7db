/*
 * Checks how errors print, which of them count as a passing connection trouble, and how
 * classifyFailure turns an exception into a kind, text, status and code. Both tables hold
 * std::exception_ptr, which keeps the thrown type, so unrelated classes and even a plain int go
 * through the same loop. The callers of these functions decide by the result, so a new error class
 * or code needs a row here.
 */
#include "app/data/errors.h"

#include <gtest/gtest.h>

using namespace vudozor;

// toString() puts the kind of error before the message, while what() gives the bare message.
TEST(Errors, PrintedFormsAndTransience) {
    EXPECT_EQ(RelayError("Session ended", "unauthorized", 401).toString(), "RelayError: Session ended");
    EXPECT_EQ(ArgumentError("A trusted HTTPS Relay is required").toString(),
              "Invalid argument(s): A trusted HTTPS Relay is required");
    EXPECT_EQ(StateError("closed").toString(), "Bad state: closed");
    EXPECT_STREQ(RelayError("x").what(), "x");

    // A relay error counts as transient by its code, or by a status such as 502 when the code is
    // empty. The statuses 401, 403 and 429 do not count. Timeouts, socket, HTTP client and
    // WebSocket errors do, but a failed TLS handshake does not, although it also comes from the
    // connection.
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

// The kind follows from more than the class: a RelayError alone can be unauthorized, transient,
// cancelled, refused or state, depending on its code and status. For example, status 503 with an
// empty code is transient, and 403 with "forbidden" is refused. Errors of other classes carry
// status 0 and an empty code. What is not a standard exception, here the int 42, still gives a
// result, with the text "unknown".
TEST(Errors, FailureClassification) {
    struct Case {
        std::exception_ptr error;
        FailureKind kind;
        QString text;
        int status;
        QString code;
    } cases[] = {
        {std::make_exception_ptr(RelayError("Session ended", "unauthorized", 401)), FailureKind::unauthorized,
         "Session ended", 401, "unauthorized"},
        {std::make_exception_ptr(RelayError("gone", "node_offline")), FailureKind::transient, "gone", 0,
         "node_offline"},
        {std::make_exception_ptr(RelayError("HTTP 503", "", 503)), FailureKind::transient, "HTTP 503", 503, ""},
        {std::make_exception_ptr(RelayError("已取消", "cancelled")), FailureKind::cancelled, "已取消", 0, "cancelled"},
        {std::make_exception_ptr(RelayError("no", "forbidden", 403)), FailureKind::refused, "no", 403, "forbidden"},
        {std::make_exception_ptr(SocketException("reset")), FailureKind::transient, "reset", 0, ""},
        {std::make_exception_ptr(TimeoutException("late")), FailureKind::transient, "late", 0, ""},
        {std::make_exception_ptr(StorageError("disk full")), FailureKind::storage, "disk full", 0, ""},
        {std::make_exception_ptr(StateError("closed")), FailureKind::state, "closed", 0, ""},
        // A call that named no computer: the client's state, not the node's refusal.
        {std::make_exception_ptr(RelayError(ClientCode::noComputer, nullptr)), FailureKind::state, "no_computer", 0,
         "no_computer"},
        {std::make_exception_ptr(TypeError("not text")), FailureKind::protocol, "not text", 0, ""},
        {std::make_exception_ptr(FormatException("bad json")), FailureKind::protocol, "bad json", 0, ""},
        {std::make_exception_ptr(HandshakeException("tls")), FailureKind::other, "tls", 0, ""},
        {std::make_exception_ptr(std::runtime_error("boom")), FailureKind::other, "boom", 0, ""},
        // Named by its code: the core holds no words for the user.
        {std::make_exception_ptr(42), FailureKind::other, "unknown", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Failure failure = classifyFailure(c.error);
        // Compared by name, so a mismatch prints readable words instead of enum numbers.
        EXPECT_EQ(failureKindName(failure.kind), failureKindName(c.kind));
        EXPECT_EQ(failure.text, c.text);
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(failure.code, c.code);
    }
    // A storage failure still prints as the state error it is.
    EXPECT_EQ(StorageError("disk full").toString(), "Bad state: disk full");
}
