#pragma once

#include "app/data/errors.h"

namespace vudozor {

// The native library answered a call or a stream with an error. Printed "NativeLibError(<msg>)".
class NativeLibError : public ClientError {
public:
    using ClientError::ClientError;
    QString className() const override { return QStringLiteral("NativeLibError"); }
    QString toString() const override { return className() + QLatin1Char('(') + message() + QLatin1Char(')'); }
};

// The native library failed inside (or a call could not be made). Printed "NativeLibFailure(<msg>)".
class NativeLibFailure : public ClientError {
public:
    using ClientError::ClientError;
    QString className() const override { return QStringLiteral("NativeLibFailure"); }
    QString toString() const override { return className() + QLatin1Char('(') + message() + QLatin1Char(')'); }
};

} // namespace vudozor
