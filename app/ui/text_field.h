#pragma once

#include "app/ui/icons.h"
#include "app/ui/motion_context.h"

#include <QLineEdit>
#include <QPointer>

namespace vudozor {

class Motion;

// The look shared by text fields and selects: a `surface` box with corners of `fieldRadius` and a
// hairline edge (`ink` when focused, `danger` with an error), and a label that sits inside the
// empty field and floats onto the top edge, in a gap of the edge, once the field is focused or
// holds content.
struct FieldFrame {
    static constexpr double kPadX = 10;
    static constexpr double kPadY = 7;
    static constexpr double kFloatingLabelSize = 12;
    static constexpr double kErrorGap = 4;

    // Space above the box for the floating label (only with a label).
    static double labelReserve(bool hasLabel) { return hasLabel ? 7 : 0; }
    // The box's height for a given font.
    static double boxHeight(const QFont& inputFont);

    struct State {
        QString label;
        bool focused = false;
        bool error = false;
        bool enabled = true;
        double floating = 0; // 0: label inside, 1: label on the edge
        double labelLeft = kPadX;
    };
    static void paint(QPainter& painter, const QWidget* widget, const QRectF& box, const State& state);
};

// A single-line text field in the theme's look. The label floats when the field is focused or
// filled; the hint shows only while the label floats (or when there is no label); an error text
// below turns the edge `danger`. Obscured fields tell input methods that their text is secret.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(MotionContext motion, const QString& label = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setHint(const QString& hint);
    QString hint() const { return hint_; }
    void setErrorText(const QString& error);
    QString errorText() const { return error_; }
    void setObscured(bool obscured);
    void setPrefixIcon(Icon icon);
    // A view at the end of the field (an icon button such as "show password"); the field owns it.
    void setSuffix(QWidget* suffix);
    // The box of the field, without the label reserve above and the error line below.
    QRectF boxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();
    void updateMargins();
    void updateFloating(bool animate);
    bool shouldFloat() const;

    QString label_;
    QString hint_;
    QString error_;
    Icon prefix_;
    QPointer<QWidget> suffix_;
    PlatformLook& look_;
    Motion* floatMotion_;
};

} // namespace vudozor
