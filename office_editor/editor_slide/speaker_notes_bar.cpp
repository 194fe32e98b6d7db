/*
 * Paints a strip of fixed height with a caption and, under it, the first lines of the notes.
 * `SpeakerNotesBar` is the widget; it hands label, notes and theme to `RenderSpeakerNotesBar`,
 * which keeps them and does the drawing. Its setters report whether a value changed, and `update`
 * asks for a repaint only if one did.
 */
#include "office_editor/editor_slide/speaker_notes_bar.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace kivo {

namespace {

constexpr QRgb kRule = 0xFFD0D0D0;
constexpr QRgb kCaption = 0xFF444444;

// One paragraph in the default family, wrapped to the width and cut after `maxLines` lines
// without an ellipsis.
void paintParagraph(QPainter& painter, const QString& text, double pixelSize, QRgb color, QPointF at, double width,
                    int maxLines) {
    if (text.isEmpty()) return;
    QFont font = painter.font();
    // Qt accepts only pixel sizes above zero, hence the lower bound of 1; a fraction is cut off.
    font.setPixelSize(std::max(1, int(pixelSize)));
    // Paragraphs are joined by line feeds; the layout breaks lines only at its own separator.
    QString lines = text;
    lines.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
    QTextLayout layout(lines, font, painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        // The text ran out before `maxLines`. When the limit ends the loop instead, the remaining
        // lines are not created and so not drawn.
        if (!line.isValid()) break;
        line.setLineWidth(std::max(0.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter.save();
    painter.setPen(QColor::fromRgba(color));
    layout.draw(&painter, at);
    painter.restore();
}

} // namespace

bool RenderSpeakerNotesBar::setLabel(const QString& label) {
    if (label == label_) return false;
    label_ = label;
    return true;
}

bool RenderSpeakerNotesBar::setNotes(const QString& notes) {
    if (notes == notes_) return false;
    notes_ = notes;
    return true;
}

// Compares pointers, not colours: another theme object counts as a change even when its colours
// are equal.
bool RenderSpeakerNotesBar::setTheme(std::shared_ptr<const OfficeTheme> theme) {
    if (theme == theme_) return false;
    theme_ = std::move(theme);
    return true;
}

// The fallback is static, so the returned reference stays valid. A reference to a theme that was
// set lasts only as long as something holds that theme.
const OfficeTheme& RenderSpeakerNotesBar::theme() const {
    static const OfficeTheme kDefault;
    return theme_ ? *theme_ : kDefault;
}

// Takes the full width offered. The upper bound is raised to the minimum where needed, because
// `std::clamp` must not get crossed bounds: a minimum of 80 with a maximum of 50 gives 80.
QSizeF RenderSpeakerNotesBar::performLayout(QSizeF minimum, QSizeF maximum) {
    return QSizeF(maximum.width(), std::clamp(kHeight, minimum.height(), std::max(minimum.height(), maximum.height())));
}

void RenderSpeakerNotesBar::paint(QPainter& painter, QPointF offset, double width) const {
    const OfficeTheme& colours = theme();
    painter.fillRect(QRectF(offset, QSizeF(width, kHeight)), QColor::fromRgba(colours.panel));
    // Drawn after the panel, which would otherwise cover it.
    painter.fillRect(QRectF(offset, QSizeF(width, 1)), QColor::fromRgba(kRule));
    paintParagraph(painter, label_, 10, kCaption, offset + QPointF(8, 6), width - 16, std::numeric_limits<int>::max());
    paintParagraph(painter, notes_, 12, colours.text, offset + QPointF(8, 24), width - 16, kNoteLines);
}

SpeakerNotesBar::SpeakerNotesBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("slide-notes-bar"));
    setFixedHeight(int(RenderSpeakerNotesBar::kHeight));
}

// Each setter stands to the left of `||`, so it runs even when `dirty` is already true. The other
// way round, a new label would make the new notes and theme be skipped.
void SpeakerNotesBar::update(const QString& label, const QString& notes, std::shared_ptr<const OfficeTheme> theme) {
    bool dirty = render_.setLabel(label);
    dirty = render_.setNotes(notes) || dirty;
    dirty = render_.setTheme(std::move(theme)) || dirty;
    if (!dirty) return;
    ++repaintRequests_;
    QWidget::update();
}

QSize SpeakerNotesBar::sizeHint() const {
    return QSize(480, int(RenderSpeakerNotesBar::kHeight));
}

void SpeakerNotesBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    render_.paint(painter, QPointF(0, 0), width());
}

} // namespace kivo
