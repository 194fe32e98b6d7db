#pragma once

#include <QObject>

namespace vudozor {

// A request to give up work, shared by whoever does it: cancel() marks it once and tells every
// listener (a running child is ended on it). Work that waits checks cancelled() when it resumes.
class Cancellation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool cancelled() const { return cancelled_; }
    void cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        Q_EMIT requested();
    }

Q_SIGNALS:
    void requested();

private:
    bool cancelled_ = false;
};

} // namespace vudozor
