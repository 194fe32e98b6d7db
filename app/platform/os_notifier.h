#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

// How the application introduces itself to the notification facility. The activator GUID names
// the handler that the installer registers on Windows; other platforms ignore it.
struct NotifierSetup {
    QString appName;
    QString appUserModelId;
    QString activatorGuid;
};

// The operating system's notifications: raise one with a title, a body and a payload, and hear
// which one the user clicked. Failures are thrown as PlatformException.
class OsNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<void> initialize(NotifierSetup setup) = 0;
    virtual QCoro::Task<void> show(int id, QString title, QString body, QString payload) = 0;
    // The payload of the notification whose click started this process, if any.
    virtual std::optional<QString> launchPayload() = 0;

Q_SIGNALS:
    // A notification was clicked; its payload, or "" when it carried none.
    void clicked(const QString& payload);
};

} // namespace vudozor
