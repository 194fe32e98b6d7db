#pragma once

#include "app/ui/icons.h"

#include <QWidget>

#include <functional>

namespace vudozor {

class TextLabel;

// A small centred line inside a conversation (`ChatNotice`), for the timeline's system messages:
// an optional 13-px icon, 5 px, and the text at 12 px in `muted`, centred and wrapping, in an
// area with corners of 6 inset 8 × 6 that reacts to the pointer only when it has a tap action.
class ChatNotice : public QWidget {
    Q_OBJECT
public:
    ChatNotice(const QString& text, Icon icon = {}, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    TextLabel* label() const { return label_; }
    QWidget* area() const { return area_; }
    bool interactive() const { return bool(onTap_); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextLabel* label_;
    QWidget* area_;
    std::function<void()> onTap_;
    bool hasIcon_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace vudozor
