#pragma once

#include <QAbstractButton>

#include <functional>

namespace vudozor {

// A row of the composer's cards that is one tap target: `hover` under the mouse or while
// pressed, rounded by the given radius; a disabled row takes no taps.
class TapRow : public QAbstractButton {
    Q_OBJECT
public:
    TapRow(double radius, std::function<void()> onTap, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

} // namespace vudozor
