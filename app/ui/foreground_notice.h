#pragma once

#include "app/ui/connection_status.h"
#include "app/ui/motion_context.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QGraphicsOpacityEffect;

namespace vudozor {

class Motion;
class Panel;
class Timer;

// Wraps the application content (`ForegroundNotice`). A notification that arrives while the
// window has the focus shows as a card at the top right for 5 s instead of an OS notification;
// a tap on it opens the conversation. A newer notification of the same conversation always
// replaces the card; one of another conversation replaces it unless it would put something less
// urgent over an approval, a question or a failure.
class ForegroundNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVisibleMs = 5000;
    static constexpr int kFadeMs = 180;
    static constexpr int kMaxWidth = 360;

    ForegroundNotice(ForegroundNotices& source, MotionContext motion, QWidget* child, QWidget* parent = nullptr);
    ~ForegroundNotice() override;

    // 1 for approvals, questions and failures, else 0.
    static int priority(const Json& payload);
    // Cards are told apart by node and conversation.
    static QString keyOf(const Json& payload);

    QWidget* child() const { return child_; }
    const std::optional<Json>& shown() const { return shown_; }
    // The card while one is shown, else null.
    QWidget* card() const;
    double opacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void receive(std::optional<Json> value);
    void tap();
    void rebuildCard(bool newKey);
    void place();

    ForegroundNotices& source_;
    MotionContext motion_;
    QWidget* child_;
    std::optional<Json> shown_;
    std::unique_ptr<Timer> hideTimer_;
    Panel* card_;
    QGraphicsOpacityEffect* effect_;
    Motion* fade_;
};

} // namespace vudozor
