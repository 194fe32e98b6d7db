#pragma once

#include "app/data/errors.h"

#include <QString>

#include <utility>

namespace vudozor {

// The error of the local runtime: the step it belongs to ("node" … "start", or "check") and a
// message; printed "<step>: <message>".
class InstallFailure : public ClientError {
public:
    InstallFailure(QString step, QString message) : ClientError(std::move(message)), step_(std::move(step)) {}
    QString className() const override { return QStringLiteral("InstallFailure"); }
    QString toString() const override { return step_ + QStringLiteral(": ") + message(); }
    const QString& step() const { return step_; }

private:
    QString step_;
};

} // namespace vudozor
