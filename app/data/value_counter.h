#pragma once

#include <QObject>

#include <cstdint>

namespace vudozor {

// An integer that only rises and tells its listeners each time it does. Views listen to the
// narrowest counter they need (a conversation's revision, a node's summary, the client's
// reconnect count) so that one change does not rebuild the whole window.
class ValueCounter : public QObject {
    Q_OBJECT
public:
    explicit ValueCounter(QObject* parent = nullptr) : QObject(parent) {}

    int64_t value() const { return value_; }
    // Raises the value by one and notifies.
    void raise() {
        ++value_;
        Q_EMIT changed(value_);
    }

Q_SIGNALS:
    void changed(int64_t value);

private:
    int64_t value_ = 0;
};

} // namespace vudozor
