#include "app/ui/text_area.h"

#include "app/ui/app_theme.h"
#include "app/ui/text_field.h"

#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vudozor {

TextArea::TextArea(int minimumLines, int maximumLines, QWidget* parent)
    : QPlainTextEdit(parent),
      minimumLines_(std::max(1, minimumLines)),
      maximumLines_(std::max(minimumLines_, maximumLines)) {
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The view paints the field's box itself; the transparent viewport on it shows only the text,
    // the caret and the selection, inset like a single-line field's text.
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(int(FieldFrame::kPadX), int(FieldFrame::kPadY), int(FieldFrame::kPadX), int(FieldFrame::kPadY));
    watchTheme(this, [this] { applyTheme(); });
}

void TextArea::applyTheme() {
    const Theme& theme = themeOf(this);
    setFont(theme.font(TextRole::bodyLarge));
    QPalette p = theme.palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    setPalette(p);
    updateHeights();
    update();
}

void TextArea::updateHeights() {
    const double line = QFontMetricsF(font()).lineSpacing();
    const auto height = [&](int lines) { return int(std::ceil(lines * line + 2 * FieldFrame::kPadY + 2)); };
    setMinimumHeight(height(minimumLines_));
    setMaximumHeight(height(maximumLines_));
}

bool TextArea::event(QEvent* event) {
    // The scroll area's own paint event draws its frame; the field's box takes its place. The
    // viewport's paint events do not come this way.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        FieldFrame::State state;
        state.focused = hasFocus();
        state.enabled = isEnabled();
        FieldFrame::paint(painter, this, boxRect(), state);
        return true;
    }
    return QPlainTextEdit::event(event);
}

void TextArea::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    update();
}

void TextArea::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    update();
}

void TextArea::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

} // namespace vudozor
