#pragma once

#include <QWidget>

namespace vudozor {

// Carries the client's reconnect counter to every page inside it: it rises after each restored
// relay link, and views that load remote content reload when the value they last saw changed.
class ContentRefreshScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of child, which fills the scope.
    ContentRefreshScope(int counter, QWidget* child, QWidget* parent = nullptr);

    int counter() const { return counter_; }
    void setCounter(int counter);
    QWidget* child() const { return child_; }

    static ContentRefreshScope* find(const QWidget* context);
    // The counter of the nearest scope, or 0 outside any.
    static int of(const QWidget* context);

Q_SIGNALS:
    void counterChanged(int counter);

private:
    int counter_;
    QWidget* child_;
};

} // namespace vudozor
