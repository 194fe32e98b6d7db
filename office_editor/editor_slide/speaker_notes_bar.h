#pragma once

#include "office_editor/core/office_surface_config.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace kivo {

// The read-only strip under the slide stage with the active slide's speaker notes: a caption and
// at most two lines of the notes. Logical pixels.
class RenderSpeakerNotesBar {
public:
    static constexpr double kHeight = 72;
    static constexpr int kNoteLines = 2;

    // Each setter stores a changed value and says whether the bar must repaint. Texts compare by
    // value, the theme by identity: a new theme object repaints even when its colours are equal.
    bool setLabel(const QString& label);
    bool setNotes(const QString& notes);
    bool setTheme(std::shared_ptr<const OfficeTheme> theme);

    const QString& label() const { return label_; }
    const QString& notes() const { return notes_; }
    const OfficeTheme& theme() const;

    // The largest width allowed and 72 high, within the constraints.
    static QSizeF performLayout(QSizeF minimum, QSizeF maximum);
    void paint(QPainter& painter, QPointF offset, double width) const;

private:
    QString label_;
    QString notes_;
    std::shared_ptr<const OfficeTheme> theme_;
};

// The widget over `RenderSpeakerNotesBar`, 72 pixels tall.
class SpeakerNotesBar : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerNotesBar(QWidget* parent = nullptr);

    // Sets the three properties; repaints only when one of them changed.
    void update(const QString& label, const QString& notes, std::shared_ptr<const OfficeTheme> theme);
    const RenderSpeakerNotesBar& renderObject() const { return render_; }
    // Repaints asked for since the widget was made, for tests.
    int repaintRequests() const { return repaintRequests_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RenderSpeakerNotesBar render_;
    int repaintRequests_ = 0;
};

} // namespace kivo
