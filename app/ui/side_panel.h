#pragma once

#include "app/ui/motion_context.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace vudozor {

class Motion;
class ShadowCaster;

// The panel the home page slides in beside the conversation (`SidePanel`). Given content it
// opens over 240 ms (ease-out cubic; on a first opening only after two drawn frames); without
// content it closes over 180 ms (ease-in cubic) while the old content fades and slides 28 px to
// the right, then takes no space. It takes shownWidth × c of room, the content keeping its full
// width on a `base` box whose panel shadow falls to the left. With reduced motion it opens and
// closes at once.
class SidePanel : public QWidget {
    Q_OBJECT
public:
    explicit SidePanel(MotionContext motion, QWidget* parent = nullptr);

    // New content (the panel takes ownership; the previous content is deleted), or nullptr to
    // close. A fresh view for another item is a new widget.
    void setContent(QWidget* content, int width);
    QWidget* content() const { return content_; }
    // The content on screen (it outlives its removal until the closing ends).
    QWidget* shown() const { return shown_; }
    int shownWidth() const { return shownWidth_; }
    // The controller's value (0 closed, 1 open) and the curved value.
    double value() const;
    double curved() const;
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The room the panel takes (its size hint) may have changed: at every step of an opening or
    // closing. Told also while the panel is hidden, which no layout request reaches.
    void roomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onValue();
    void onFinished(bool atEnd);
    void placeContent();
    void takeSnapshot();
    void dropShown();

    QPointer<QWidget> content_;
    QPointer<QWidget> shown_;
    int shownWidth_ = 0;
    PlatformLook& look_;
    Motion* controller_;
    QPixmap snapshot_;
    ShadowCaster* shadow_ = nullptr;
};

} // namespace vudozor
