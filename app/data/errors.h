#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace vudozor {

// Base of the client's exceptions: what() is the message, toString() the printed form
// "ClassName: message" (or the runtime's own form for the general errors).
class ClientError : public std::exception {
public:
    explicit ClientError(QString message);

    const char* what() const noexcept override { return utf8_.c_str(); }
    const QString& message() const noexcept { return message_; }
    virtual QString className() const { return QStringLiteral("ClientError"); }
    virtual QString toString() const { return className() + QStringLiteral(": ") + message_; }

private:
    QString message_;
    std::string utf8_;
};

#define VUDOZOR_DECLARE_ERROR(Name, Base)                                    \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        QString className() const override { return QStringLiteral(#Name); } \
    };

// The client's own failures that reach the user, by what happened. The core raises them; the
// interface words them through its one table, handed to the core as a DescribeCode, so the core
// holds no text of its own for the user.
enum class ClientCode {
    // A remote call was asked for while the relay link is down.
    relayDisconnected,
    // The relay link broke while a call waited for its answer; the draft it carried stays.
    disconnectedDraftKept,
    // The user cancelled a queued item that a caller was waiting for.
    cancelled,
    // The session ended (signed out, or signed in anew) while the work waited: its answer
    // belongs to nobody now.
    sessionEnded,
    // A sign-in answer without a token: the address must be verified first.
    verificationRequired,
    // The service refused a chunk of an upload; the HTTP status is the failure's fact.
    uploadRefused,
    // Something that is no std::exception was thrown: nothing is known of it.
    unknownFailure,
    // A call to a node named none: no computer was selected when the page that makes it opened
    // (or, for a page that follows the selection, when the call began). Nothing was sent.
    noComputer,
};

// The machine code a RelayError of each carries ("disconnected", "cancelled"; for a refused
// upload "unavailable" when the status is 503 and "" otherwise), which is also what a code reads
// as when no words are given.
QString clientCodeName(ClientCode code, int status = 0);

// The words of a code with its facts (the HTTP status, 0 when it has none), in the language of
// the moment.
using DescribeCode = std::function<QString(ClientCode code, int status)>;

// The one error of the network layer: a message for the user, a machine code ("" when the
// service gave none) and the HTTP status (0 for everything that is not an HTTP failure).
class RelayError : public ClientError {
public:
    RelayError(QString message, QString code = {}, int status = 0)
        : ClientError(std::move(message)), code_(std::move(code)), status_(status) {}
    // One of the client's own failures with its HTTP status (0 for none), worded by `describe`
    // (by its name without one).
    RelayError(ClientCode code, const DescribeCode& describe, int status = 0)
        : ClientError(describe ? describe(code, status) : clientCodeName(code, status)),
          code_(clientCodeName(code, status)),
          status_(status),
          clientCode_(code) {}

    QString className() const override { return QStringLiteral("RelayError"); }
    const QString& code() const noexcept { return code_; }
    int status() const noexcept { return status_; }
    // The client's own code, when the client raised it.
    std::optional<ClientCode> clientCode() const noexcept { return clientCode_; }

private:
    QString code_;
    int status_;
    std::optional<ClientCode> clientCode_;
};

// A total time limit ran out (HTTP request, remote call, connect). Transient.
VUDOZOR_DECLARE_ERROR(TimeoutException, ClientError)
// The connection could not be made or broke (refused, reset, DNS). Transient.
VUDOZOR_DECLARE_ERROR(SocketException, ClientError)
// Any other failure of the HTTP client. Transient.
VUDOZOR_DECLARE_ERROR(HttpClientException, ClientError)
// A broken WebSocket exchange. Transient.
VUDOZOR_DECLARE_ERROR(WebSocketException, ClientError)
// The TLS handshake failed: never transient, retrying cannot help.
VUDOZOR_DECLARE_ERROR(HandshakeException, ClientError)
// A value of the wrong JSON type where a reader requires another.
VUDOZOR_DECLARE_ERROR(TypeError, ClientError)
// Text that does not have the required form (bad JSON, an invalid envelope).
VUDOZOR_DECLARE_ERROR(FormatException, ClientError)

class ArgumentError : public ClientError {
public:
    using ClientError::ClientError;
    QString className() const override { return QStringLiteral("ArgumentError"); }
    QString toString() const override { return QStringLiteral("Invalid argument(s): ") + message(); }
};

class StateError : public ClientError {
public:
    using ClientError::ClientError;
    QString className() const override { return QStringLiteral("StateError"); }
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// A file of the client (preferences, content folder, the outbox) could not be written or read
// back: a full or read-only disk. Printed like any StateError.
class StorageError : public StateError {
public:
    using StateError::StateError;
    QString className() const override { return QStringLiteral("StorageError"); }
};

// What a failure means for the code that meets it; every capture of a failure that has to decide
// between signing out, keeping cached data and showing an error asks classifyFailure.
enum class FailureKind {
    // The service refused the session (HTTP 401): the user is signed out.
    unauthorized,
    // The service, the relay or the node cannot be reached at the moment.
    transient,
    // The user (or the session's end) cancelled the work.
    cancelled,
    // A file of the client could not be written or read.
    storage,
    // An answer that does not have the expected form.
    protocol,
    // The service or the node refused the request.
    refused,
    // The client was asked for something its state does not allow.
    state,
    // Anything else.
    other,
};

// The name of a kind ("unauthorized", "transient", …) for logs.
QString failureKindName(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::other;
    // The text the user sees: errorText() of the failure.
    QString text;
    // The HTTP status of a RelayError, else 0.
    int status = 0;
    // The service's machine code of a RelayError, else "".
    QString code;
};

Failure classifyFailure(std::exception_ptr error);

// Whether a failure only means that the service, the relay or the node cannot be reached at
// the moment; pages keep showing cached data for these.
bool isTransientConnectionError(const std::exception& error);
bool isTransientConnectionError(std::exception_ptr error);

// The text under which an error is shown or stored: a client error's message, else what().
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

} // namespace vudozor
