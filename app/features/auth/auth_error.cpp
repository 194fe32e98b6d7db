/*
 * Turns the exception of a failed account request into one translated sentence. The error is first
 * split by origin: an answer from the relay is judged by the status and code that classifyFailure
 * extracts, anything else by its exception type. Whatever matches no case on either path falls
 * through to the general "Request failed" text.
 */
#include "app/features/auth/auth_error.h"

#include "app/data/errors.h"

namespace vudozor {

namespace {

enum class TransportFailure { none, timeout, connection };

// Told apart by type: the classification files both under "transient", but the page words a
// time-out differently from a connection that could not be made. A failed TLS handshake counts as
// a connection failure here although it is not transient.
TransportFailure transportFailure(std::exception_ptr error) {
    // A type behind an exception_ptr can only be tested by throwing it again. A null pointer
    // throws nothing and ends as none, as does a type not caught here.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return TransportFailure::timeout;
    } catch (const SocketException&) {
        return TransportFailure::connection;
    } catch (const HandshakeException&) {
        return TransportFailure::connection;
    } catch (const HttpClientException&) {
        return TransportFailure::connection;
    } catch (const WebSocketException&) {
        return TransportFailure::connection;
    } catch (...) {}
    return TransportFailure::none;
}

// Also false for a null pointer, which then reaches the general text by way of transportFailure.
bool isRelayError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const RelayError&) {
        return true;
    } catch (...) {}
    return false;
}

} // namespace

QString authError(const Translate& tr, std::exception_ptr error, bool checkingPassword, bool sendingCode) {
    if (isRelayError(error)) {
        const Failure failure = classifyFailure(error);
        // Tested first, so a 429 gets this text whatever code came with it.
        if (failure.status == 429)
            return tr(QStringLiteral("请求过于频繁，请稍后重试"), QStringLiteral("Too many attempts. Try again later"));
        // Code and status must both match: a 401 with another code goes on to the tests below.
        if (failure.code == QLatin1String("unauthorized") && failure.status == 401) {
            return checkingPassword
                       ? tr(QStringLiteral("密码或邮箱错误"), QStringLiteral("Email or password incorrect"))
                       : tr(QStringLiteral("登录已过期，请重新登录"), QStringLiteral("Session expired. Sign in again"));
        }
        if (failure.code == QLatin1String("invalid_code"))
            return tr(QStringLiteral("验证码错误或已过期"), QStringLiteral("Code is invalid or expired"));
        // A 503 gives "Unable to send the code" when sendingCode is set and "Service temporarily
        // unavailable" otherwise; an unmatched 404 drops to the last line.
        if (failure.status >= 500) {
            return sendingCode
                       ? tr(QStringLiteral("验证码发送失败，请稍后重试"),
                            QStringLiteral("Unable to send the code. Try again later"))
                       : tr(QStringLiteral("服务暂时不可用"), QStringLiteral("Service temporarily unavailable"));
        }
    } else {
        switch (transportFailure(error)) {
        case TransportFailure::timeout:
            return tr(QStringLiteral("请求超时，请重试"), QStringLiteral("Request timed out. Try again"));
        case TransportFailure::connection:
            return tr(QStringLiteral("无法连接服务器"), QStringLiteral("Unable to connect to the server"));
        case TransportFailure::none: break;
        }
    }
    return tr(QStringLiteral("请求失败，请重试"), QStringLiteral("Request failed. Try again"));
}

} // namespace vudozor
