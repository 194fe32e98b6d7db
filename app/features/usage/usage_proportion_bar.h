#pragma once

#include "app/data/usage/usage_summary.h"

#include <QColor>
#include <QWidget>

#include <array>

namespace vudozor {

// The colours of the four token kinds, in the order of an amount's token map.
inline constexpr std::array<QRgb, 4> kTokenKindColors{0xFF347BDD, 0xFFEE6B38, 0xFF18AC7D, 0xFFDFA100};

// The split of a total into its token kinds: a 12 px bar with one segment per kind whose count is
// above 0, each as wide as its share of the summed counts and in its kind's colour; a total of 0
// shows the whole bar in the neutral fill.
class UsageProportionBar : public QWidget {
    Q_OBJECT
public:
    explicit UsageProportionBar(const UsageAmount& amount, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(200, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UsageAmount amount_;
};

} // namespace vudozor
