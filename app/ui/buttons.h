#pragma once

#include "app/ui/icons.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "app/ui/tone.h"

namespace vudozor {

class ShadowCaster;

// The theme's buttons, pill-shaped, text in label-large:
// filled   — `ink` with `base` text (disabled: `selected` with `muted` text);
// outlined — `ink` text with a hairline edge, 14 px at the sides;
// text     — `secondary` text, 10 px at the sides.
// All are at least 30 high and react to hover, press and keyboard focus.
class Button : public QAbstractButton {
    Q_OBJECT
public:
    enum class Variant { filled, outlined, text };

    Button(const QString& text, Variant variant, QWidget* parent = nullptr);

    Variant variant() const { return variant_; }
    void setVariant(Variant variant);
    void setLeadingIcon(Icon icon);
    void setTrailingIcon(Icon icon);
    // Compact option buttons (question and approval cards): at least 32 high, 12 px at the sides,
    // text 12.5 bold.
    void setOptionStyle(bool on);
    // A fixed height instead of the style's (the sign-in page's 48-px submit button).
    void setButtonHeight(std::optional<int> height);
    // Runs `action` on click (a convenience over the clicked signal).
    void onClick(std::function<void()> action);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont labelFont() const;
    int sidePadding() const;

    Variant variant_;
    Icon leading_;
    Icon trailing_;
    bool option_ = false;
    std::optional<int> height_;
    bool keyboardFocus_ = false;
};

// The compact option-button style (`optionStyle`) applied to a button.
void applyOptionStyle(Button* button);

// A round icon button (`IconAction`): the icon at 17 px in `ink` (`muted` when disabled), a
// `hover` circle under the mouse, at least 28 × 28, a tool tip. Without an action it is disabled.
// A floating one (over a list) stands on its own `surface` circle of 36 with the panel shadow.
class IconAction : public QAbstractButton {
    Q_OBJECT
public:
    IconAction(Icon icon, const QString& toolTip, std::function<void()> action = {}, QWidget* parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return icon_; }
    void setAction(std::function<void()> action);
    // Another colour slot for the icon than `ink` (the window buttons use `muted`).
    void setIconColor(std::optional<ToneSlot> slot);
    void setIconSize(double size);
    void setFloating(bool floating);
    bool floating() const { return floating_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Icon icon_;
    std::function<void()> action_;
    std::optional<ToneSlot> slot_;
    double iconSize_ = 17;
    bool keyboardFocus_ = false;
    bool floating_ = false;
    ShadowCaster* shadow_ = nullptr;
};

// An icon on its own, drawn in a Tone slot (default `secondary`) at a size (default 17).
class IconView : public QWidget {
    Q_OBJECT
public:
    explicit IconView(Icon icon, double size = 17, QWidget* parent = nullptr);

    Icon icon() const { return icon_; }
    void setIcon(Icon icon);
    double iconSize() const { return size_; }
    void setIconSize(double size);
    void setColorSlot(ToneSlot slot);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    double size_;
    ToneSlot slot_ = ToneSlot::secondary;
};

// The theme's check box: an 18-px box with corners of 4, a 1.5-px `muted` edge when off, filled
// `ink` with a `base` check mark when on; an optional text after it.
class CheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vudozor
