#pragma once

#include <QObject>
#include <QString>

namespace vudozor {

// The one line of failure the client shows beside its pages (the home sidebar's error with its
// reconnect button): the last failure of the client's own background work, cleared when the link
// comes back. The shell makes one; the client and its parts write it, the home page listens.
class ErrorSink : public QObject {
    Q_OBJECT
public:
    explicit ErrorSink(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text() const { return text_; }
    // Replaces the text ("" clears it); tells only a real change.
    void set(QString text) {
        if (text == text_) return;
        text_ = std::move(text);
        if (!disposed_) Q_EMIT changed();
    }
    void clear() { set(QString()); }
    void dispose() { disposed_ = true; }

Q_SIGNALS:
    void changed();

private:
    QString text_;
    bool disposed_ = false;
};

} // namespace vudozor
