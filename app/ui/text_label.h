#pragma once

#include "app/ui/app_theme.h"

#include <QLabel>
#include <optional>

namespace vudozor {

// A label in one style of the theme's type scale, coloured by a Tone slot (the style's own
// colour unless overridden). It follows theme changes. With eliding on it stays on one line and
// cuts its end with an ellipsis.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text = {}, TextRole role = TextRole::bodyMedium, QWidget* parent = nullptr);

    void setRole(TextRole role);
    void setColorSlot(std::optional<ToneSlot> slot);
    void setPixelSize(std::optional<double> size);
    void setWeight(std::optional<int> weight);
    void setElided(bool elided);
    // Draws the text in the code family ("JetBrains Mono") at the style's size.
    void setMonospace(bool monospace);
    // Lets the user select and copy the text.
    void setSelectable(bool selectable);

    TextRole role() const { return role_; }
    QColor color() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();

    TextRole role_;
    std::optional<ToneSlot> slot_;
    std::optional<double> size_;
    std::optional<int> weight_;
    bool elided_ = false;
    bool monospace_ = false;
};

} // namespace vudozor
