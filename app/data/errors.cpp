#include "app/data/errors.h"

namespace vudozor {

ClientError::ClientError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

bool isTransientConnectionError(const std::exception& error) {
    if (auto relay = dynamic_cast<const RelayError*>(&error)) {
        static const QString transientCodes[] = {QStringLiteral("disconnected"), QStringLiteral("unavailable"),
                                                 QStringLiteral("node_offline"), QStringLiteral("timeout")};
        for (const auto& code : transientCodes)
            if (relay->code() == code) return true;
        return relay->status() > 499;
    }
    return dynamic_cast<const TimeoutException*>(&error) || dynamic_cast<const SocketException*>(&error) ||
           dynamic_cast<const HttpClientException*>(&error) || dynamic_cast<const WebSocketException*>(&error);
}

bool isTransientConnectionError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isTransientConnectionError(e);
    } catch (...) {
    }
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
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

} // namespace vudozor
