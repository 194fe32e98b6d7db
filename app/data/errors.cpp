/*
 * Turns thrown failures into the answers callers act on: a kind, a text for the user, and whether
 * the failure is transient. classifyFailure is the joint entry; it takes the text from errorText
 * and rests on isTransientConnectionError for connection failures. The exception_ptr overloads
 * rethrow to get at the typed exception, then hand over to the overloads that take a
 * std::exception.
 */
#include "app/data/errors.h"

namespace vudozor {

// message_ is declared before utf8_ and so is initialised first; utf8_ must read the member, as
// the parameter has been moved from. what() points into utf8_, which therefore has to live in the
// object.
ClientError::ClientError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

bool isTransientConnectionError(const std::exception& error) {
    if (auto relay = dynamic_cast<const RelayError*>(&error)) {
        static const QString transientCodes[] = {QStringLiteral("disconnected"), QStringLiteral("unavailable"),
                                                 QStringLiteral("node_offline"), QStringLiteral("timeout")};
        for (const auto& code : transientCodes)
            if (relay->code() == code) return true;
        // Without a listed code the status decides: 503 is transient, 404 is not, and 0 (no HTTP
        // failure) is not.
        return relay->status() > 499;
    }
    return dynamic_cast<const TimeoutException*>(&error) || dynamic_cast<const SocketException*>(&error) ||
           dynamic_cast<const HttpClientException*>(&error) || dynamic_cast<const WebSocketException*>(&error);
}

bool isTransientConnectionError(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is undefined, hence the test; a null error ends as false.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isTransientConnectionError(e);
    } catch (...) {}
    return false;
}

QString errorText(const std::exception& error) {
    if (auto client = dynamic_cast<const ClientError*>(&error)) return client->message();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {}
    // Every failure of this program is a std::exception; anything else came from outside and is
    // named by its code.
    return clientCodeName(ClientCode::unknownFailure);
}

QString failureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::unauthorized: return QStringLiteral("unauthorized");
    case FailureKind::transient: return QStringLiteral("transient");
    case FailureKind::cancelled: return QStringLiteral("cancelled");
    case FailureKind::storage: return QStringLiteral("storage");
    case FailureKind::protocol: return QStringLiteral("protocol");
    case FailureKind::refused: return QStringLiteral("refused");
    case FailureKind::state: return QStringLiteral("state");
    case FailureKind::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is not handled.
    return QStringLiteral("other");
}

Failure classifyFailure(std::exception_ptr error) {
    Failure failure;
    // Set before the rethrow, so every path has a text. A null error keeps kind other and gets the
    // text "unknown".
    failure.text = errorText(error);
    try {
        if (error) std::rethrow_exception(error);
    } catch (const RelayError& relay) {
        failure.status = relay.status();
        failure.code = relay.code();
        // The order matters: a 401 signs the user out whatever its code says, so 401 with code
        // "timeout" is unauthorized, not transient. Refused is what remains when no earlier test
        // fits.
        if (relay.status() == 401)
            failure.kind = FailureKind::unauthorized;
        else if (relay.code() == QLatin1String("cancelled"))
            failure.kind = FailureKind::cancelled;
        else if (relay.clientCode() == ClientCode::noComputer)
            failure.kind = FailureKind::state;
        else if (isTransientConnectionError(relay))
            failure.kind = FailureKind::transient;
        else
            failure.kind = FailureKind::refused;
    } catch (const StorageError&) {
        // StorageError derives from StateError, so its handler must come first or storage failures
        // would be reported as state.
        failure.kind = FailureKind::storage;
    } catch (const StateError&) {
        failure.kind = FailureKind::state;
    } catch (const TypeError&) {
        failure.kind = FailureKind::protocol;
    } catch (const FormatException&) {
        failure.kind = FailureKind::protocol;
    } catch (const std::exception& other) {
        failure.kind = isTransientConnectionError(other) ? FailureKind::transient : FailureKind::other;
    } catch (...) {}
    return failure;
}

QString clientCodeName(ClientCode code, int status) {
    switch (code) {
    // Both share "disconnected", one of the codes isTransientConnectionError accepts, so either
    // failure is classified as transient.
    case ClientCode::relayDisconnected:
    case ClientCode::disconnectedDraftKept: return QStringLiteral("disconnected");
    case ClientCode::cancelled: return QStringLiteral("cancelled");
    case ClientCode::sessionEnded: return QStringLiteral("unauthorized");
    case ClientCode::verificationRequired: return QStringLiteral("verification_required");
    // A busy service is worth another try; any other refusal is final.
    case ClientCode::uploadRefused: return status == 503 ? QStringLiteral("unavailable") : QString();
    case ClientCode::unknownFailure: return QStringLiteral("unknown");
    case ClientCode::noComputer: return QStringLiteral("no_computer");
    }
    return QString();
}

} // namespace vudozor
