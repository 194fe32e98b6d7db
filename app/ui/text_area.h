#pragma once

#include <QPlainTextEdit>
#include <QRectF>

namespace vudozor {

// A multi-line text field in the look of the theme's text fields (FieldFrame): a `surface` box
// with corners of `fieldRadius` and a hairline edge, `ink` while focused, the text in the input
// font inset as in a single-line field. Its label, when it has one, stands above it
// (`LabeledField`).
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    // Between `minimumLines` and `maximumLines` lines of the input font high (then it scrolls).
    TextArea(int minimumLines, int maximumLines, QWidget* parent = nullptr);
    // The field's box: the whole view.
    QRectF boxRect() const { return QRectF(rect()); }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();
    void updateHeights();

    int minimumLines_;
    int maximumLines_;
};

} // namespace vudozor
