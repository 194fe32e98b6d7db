#pragma once

#include "app/ui/motion_context.h"

#include <QWidget>
#include <functional>

namespace vudozor {

class Motion;
class TextLabel;

// One lettered answer of a question (`ChoiceRow`): a 24 × 24 badge with the letter of
// (index mod 26), 12 px, the label in body-medium; 2 px at the sides, 7 above and below; the
// whole row reacts with corners of 10 and calls the tap action (without one it does not react).
// Selected badges are `ink` with a `base` letter; others `quiet` with a hairline edge and a
// `secondary` letter; the change animates over 160 ms.
class ChoiceRow : public QWidget {
    Q_OBJECT
public:
    ChoiceRow(MotionContext motion, int index, const QString& label, bool selected, std::function<void()> onTap = {},
              QWidget* parent = nullptr);

    static QChar letterFor(int index);

    QChar letter() const { return letterFor(index_); }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setOnTap(std::function<void()> onTap);
    TextLabel* label() const { return label_; }
    // The badge's fill now (for tests and painting).
    QColor badgeFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int index_;
    bool selected_;
    std::function<void()> onTap_;
    TextLabel* label_;
    QWidget* badge_;
    PlatformLook& look_;
    Motion* motion_;
    bool pressed_ = false;
};

} // namespace vudozor
