#pragma once

#include "app/ui/icons.h"
#include "app/ui/motion_context.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vudozor {

class Motion;

// The segmented control (`Segment`): a `selected` pill track with an `ink` pill thumb under the
// current segment and equal cells (at least 36 wide, 10 px beside each label) whose labels are
// `base` on the thumb and `secondary` elsewhere. Tapping a cell reports its value, also the
// current one. The thumb slides in 160 ms when the value changes; with a position given the caller
// drives it and it never animates.
class Segment : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QVariant value;
        QString text;
        Icon icon;
        QString toolTip;
    };

    Segment(MotionContext motion, const QVariant& current, std::vector<Item> items,
            std::function<void(const QVariant&)> onChanged, std::optional<double> position = std::nullopt,
            QWidget* parent = nullptr);

    void setCurrent(const QVariant& current);
    QVariant current() const { return current_; }
    void setPosition(std::optional<double> position);
    void setOnChanged(std::function<void(const QVariant&)> onChanged) { onChanged_ = std::move(onChanged); }
    // The thumb's rectangle now (it may lie outside the control when no segment is current).
    QRectF thumbRect() const;
    // The index the thumb is shown at now (fractional while it moves).
    double thumbIndex() const;
    int indexOf(const QVariant& value) const;
    QWidget* cell(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells();
    double targetIndex() const;
    int cellWidth() const;

    QVariant current_;
    std::vector<Item> items_;
    std::function<void(const QVariant&)> onChanged_;
    std::optional<double> position_;
    std::vector<QWidget*> cells_;
    PlatformLook& look_;
    Motion* motion_;
    double from_ = 0;
    double to_ = 0;
};

} // namespace vudozor
