/*
 * Shows one short message as a floating bar over a window or sheet and removes it when its time is
 * up. `showNotice` deletes the bar still on show, finds the host of the caller's context and makes
 * a new bar as the host's child, which places itself, fades in and starts its timer. The object
 * name is the link between them: `currentNotice` finds the bar by it, so it must be set while the
 * bar is up.
 */
#include "app/ui/notice.h"

#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"
#include "app/ui/scopes.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace vudozor {

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 9;
constexpr int kBottomGap = 60;
constexpr int kMaxWidth = 420;

constexpr auto kNoticeName = "app-notice";

class NoticeBar : public QWidget {
public:
    NoticeBar(MotionContext motion, QWidget* host, const QString& text) : QWidget(host), host_(host), text_(text) {
        setObjectName(QLatin1String(kNoticeName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text);
        host->installEventFilter(this);
        fade_ = new Motion(motion.clock, 150, 150, this);
        connect(fade_, &Motion::valueChanged, this, [this] { update(); });
        place();
        show();
        raise();
        if (animationsDisabled(motion.look))
            fade_->setValue(1.0);
        else
            fade_->forward();
        // Gone from the screen when the time is up; the object itself goes with the next loop turn.
        timer_ = motion.clock.createTimer(true, [this] {
            hide();
            // Without its name the bar is no longer found by `currentNotice` while it waits for
            // deletion.
            setObjectName(QString());
            // Deferred because this runs inside a callback of `timer_`, which the bar owns and
            // would destroy along with itself.
            deleteLater();
        });
        timer_->start(noticeDurationMs(text));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize) place();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        const Theme& theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(fade_->value());
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.tone().ink);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
        painter.setPen(theme.tone().base);
        painter.setFont(theme.font(TextRole::bodyMedium));
        QTextOption option(Qt::AlignCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.drawText(QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY), text_, option);
    }

private:
    void place() {
        const QFont font = themeOf(this).font(TextRole::bodyMedium);
        const QFontMetricsF fm(font);
        const int windowWidth = host_->width();
        const double textWidth = fm.horizontalAdvance(text_);
        // The 30 covers both 14 px pads and 2 px to spare, so rounding does not wrap a one-line
        // text. Text 100 wide in a window of 400 gives 130; text 600 wide gives 368.
        const int width =
            int(std::round(std::max(0.0, std::min({double(windowWidth - 32), double(kMaxWidth), textWidth + 30}))));
        // Measured with the same font, wrapping and side pads as `paintEvent` uses, so the two
        // must change together; the 100000 leaves the height free to grow.
        const QRectF bounds = fm.boundingRect(QRectF(0, 0, std::max(1, width - 2 * kPadX), 100000),
                                              Qt::AlignCenter | Qt::TextWrapAnywhere | Qt::TextWordWrap, text_);
        const int height = int(std::ceil(bounds.height())) + 2 * kPadY;
        setGeometry((windowWidth - width) / 2, host_->height() - kBottomGap - height, width, height);
    }

    QPointer<QWidget> host_;
    QString text_;
    Motion* fade_;
    std::unique_ptr<Timer> timer_;
};

} // namespace

int noticeDurationMs(const QString& text) {
    return text.size() < 25 ? 2500 : 4000;
}

void showNotice(MotionContext motion, QWidget* context, const QString& text) {
    // One notice at a time: a new one replaces whatever is still showing.
    delete currentNotice();
    // Looked up after the delete, so a context without a host still clears the old notice.
    QWidget* host = WindowMetricsScope::hostOf(context);
    if (!host) return;
    new NoticeBar(motion, host, text);
}

QWidget* currentNotice() {
    // The notice is a child of its window; the toolkit's list of windows finds it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* notice = window->findChild<QWidget*>(QLatin1String(kNoticeName))) return notice;
    return nullptr;
}

} // namespace vudozor
