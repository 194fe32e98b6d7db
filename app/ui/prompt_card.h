#pragma once

#include "app/ui/motion_context.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QBoxLayout;
class QHBoxLayout;

namespace vudozor {

class Motion;
class ShadowCaster;
class SizeMotion;

// The card of the chat composer (`PromptCard`): the text input and the composer's buttons on one
// compact row, or the input above the buttons when the caller has content that asks for room or
// a bot is running. The card stays tall while the focus is in the message history (the user may
// be selecting text to quote). Pressing the card's buttons keeps the focus in the input.
class PromptCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;
    static constexpr int kMotionMs = 180;

    PromptCard(MotionContext motion, QWidget* input, std::vector<QWidget*> leading, std::vector<QWidget*> trailing,
               bool expanded = false, bool running = false, bool historyFocused = false, QWidget* parent = nullptr);
    ~PromptCard() override;

    // A rebuild with the caller's current flags.
    void setFlags(bool expanded, bool running, bool historyFocused);

    bool focused() const { return focused_; }
    bool stacked() const { return stacked_; }
    QWidget* input() const { return input_; }
    QWidget* buttonRow() const { return buttons_; }
    QColor borderColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    void focusMoved(QWidget* now);

    MotionContext motion_;
    QWidget* input_;
    QWidget* inputHolder_;
    QWidget* content_;
    QBoxLayout* flex_;
    QWidget* buttons_;
    QHBoxLayout* buttonLayout_;
    SizeMotion* sizeMotion_;
    Motion* focusMotion_;
    bool focused_ = false;
    bool stacked_ = false;
    QMetaObject::Connection focusConnection_;
    QPointer<ShadowCaster> caster_;
};

} // namespace vudozor
