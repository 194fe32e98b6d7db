#pragma once

#include "app/data/errors.h"

namespace vudozor {

// A refusal or failure of a platform facility (file actions, notifications, secret store): a
// machine code such as "blocked_type" and a message. Callers branch on the code; the message is
// for the user or a log.
class PlatformException : public ClientError {
public:
    PlatformException(QString code, QString message) : ClientError(std::move(message)), code_(std::move(code)) {}

    QString className() const override { return QStringLiteral("PlatformException"); }
    QString toString() const override {
        return QStringLiteral("PlatformException(") + code_ + QStringLiteral(", ") + message() + QLatin1Char(')');
    }
    const QString& code() const noexcept { return code_; }

private:
    QString code_;
};

} // namespace vudozor
