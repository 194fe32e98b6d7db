/*
 * Overlays a child widget with a small pill when the connection has been lost for a while. Each
 * status change runs through changed(), which starts the show timer; when that fires and the loss
 * persists, the pill appears and the hide timer starts. The flags waiting_, visible_ and
 * announced_ record the progress, so one unbroken loss is announced once. Reconnecting or signing
 * out resets everything.
 */
#include "app/ui/connection_notice.h"

#include "app/data/clock.h"
#include "app/ui/app_theme.h"
#include "app/ui/icons.h"
#include "app/ui/painting.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

constexpr int kRightGap = 16;
constexpr int kBottomGap = 100;
constexpr int kInsetX = 12;
constexpr int kInsetY = 8;
constexpr double kIconSize = 16;
constexpr int kIconGap = 8;
constexpr double kRadius = 12;

// The pill: a raised surface with a crossed cloud and the text; it takes no pointer input.
class ConnectionPill : public QWidget {
public:
    explicit ConnectionPill(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("connection-notice"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        caster_ = new ShadowCaster(this, kRadius, [](const QWidget* target) { return toneOf(target).softShadow; });
        caster_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }

    // The size the pill needs for its text within maxWidth. The insets, icon and gap take 24 + 16
    // + 8 = 48, so a 200 px text gives a width of 248; with a limit of 300, a 400 px text wraps at
    // 252.
    QSize sizeFor(int maxWidth) const {
        const QFontMetricsF fm(themeOf(this).font(TextRole::bodySmall));
        const double natural = kInsetX * 2 + kIconSize + kIconGap + fm.horizontalAdvance(text_);
        const int width = int(std::ceil(std::min(natural, double(std::max(maxWidth, 1)))));
        const double textWidth = std::max(1.0, width - kInsetX * 2 - kIconSize - kIconGap);
        const QRectF bounds = fm.boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap, text_);
        // The icon sets the least height: a 14 px line still gives 16 + 16 = 32.
        const int height = int(std::ceil(std::max(bounds.height(), kIconSize))) + kInsetY * 2;
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = themeOf(this);
        const Tone& tone = theme.tone();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tone.raised);
        p.drawPath(superellipsePath(QRectF(rect()), kRadius));
        paintIcon(p, QRectF(kInsetX, (height() - kIconSize) / 2, kIconSize, kIconSize), Icon::named("cloud_off"),
                  kIconSize, tone.muted);
        p.setFont(theme.font(TextRole::bodySmall));
        p.setPen(theme.textColor(TextRole::bodySmall));
        const double left = kInsetX + kIconSize + kIconGap;
        p.drawText(QRectF(left, kInsetY, width() - left - kInsetX, height() - 2 * kInsetY),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
    }

private:
    QString text_;
    QPointer<ShadowCaster> caster_;
};

} // namespace

const char* ConnectionNotice::stateName(State state) {
    switch (state) {
    case State::hidden: return "hidden";
    case State::waiting: return "waiting";
    case State::visible: return "visible";
    case State::announced: return "announced";
    }
    return "hidden";
}

ConnectionNotice::ConnectionNotice(ConnectionStatus& status, Clock& clock, QWidget* child, QWidget* parent)
    : QWidget(parent), status_(status), clock_(clock), child_(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    // The pill stays out of the layout, so it floats over the child and place() has to position
    // it.
    pill_ = new ConnectionPill(this);
    pill_->hide();
    showTimer_ = clock_.createTimer(true, [this] { showTimerFired(); });
    hideTimer_ = clock_.createTimer(true, [this] { hidePill(); });
    connect(&status_, &ConnectionStatus::changed, this, &ConnectionNotice::changed);
    // A connection already lost at construction sends no signal, so the state is read once here.
    changed();
}

ConnectionNotice::~ConnectionNotice() = default;

// The order matters: announced_ is also set while the pill is visible, and only after it hides
// does the state become `announced`.
ConnectionNotice::State ConnectionNotice::state() const {
    if (visible_) return State::visible;
    if (waiting_) return State::waiting;
    return announced_ ? State::announced : State::hidden;
}

QWidget* ConnectionNotice::pill() const {
    return visible_ ? pill_ : nullptr;
}

// True when the relay link is down, the selected node is offline, or a queued delivery waits for
// an offline node, even one that is not selected. Having no node selected is not a loss by itself.
bool ConnectionNotice::disconnected() const {
    if (!status_.relayReady()) return true;
    if (const auto selected = status_.selectedNodeId(); selected && !status_.nodeOnline(*selected)) return true;
    for (const auto& item : status_.deliveries())
        if (item.state == ConnectionStatus::DeliveryState::queued && !status_.nodeOnline(item.nodeId)) return true;
    return false;
}

// The promise to send later is made only when something other than an action is queued or being
// sent.
QString ConnectionNotice::text() const {
    for (const auto& item : status_.deliveries()) {
        if (item.action) continue;
        if (item.state == ConnectionStatus::DeliveryState::queued ||
            item.state == ConnectionStatus::DeliveryState::sending)
            return status_.tr(QStringLiteral("无法连接，内容会在重连后自动发出"),
                              QStringLiteral("Unable to connect. Your messages will send after reconnecting."));
    }
    return status_.tr(QStringLiteral("无法连接"), QStringLiteral("Unable to connect"));
}

void ConnectionNotice::changed() {
    if (status_.signedIn() && disconnected()) {
        if (visible_) showPill(); // the outbox may have changed the text
        // Further changes during the wait do not restart the timer, so the delay counts from the
        // first one. After the announcement the timer stays off until the connection is back.
        if (!announced_ && !waiting_) {
            waiting_ = true;
            showTimer_->start(kShowDelayMs);
        }
        return;
    }
    waiting_ = false;
    showTimer_->stop();
    hideTimer_->stop();
    // Clearing this lets the next loss be announced again.
    announced_ = false;
    hidePill();
}

void ConnectionNotice::showTimerFired() {
    waiting_ = false;
    // The status is asked again, as it may differ from what the last change reported.
    if (!disconnected() || !status_.signedIn()) return;
    announced_ = true;
    showPill();
    hideTimer_->start(kVisibleMs);
}

void ConnectionNotice::showPill() {
    visible_ = true;
    // The text has to be set before place(), which measures it.
    static_cast<ConnectionPill*>(pill_)->setText(text());
    place();
    pill_->show();
    pill_->raise();
}

// Leaves announced_ alone, so a pill hidden by its timer does not come back during the same loss.
void ConnectionNotice::hidePill() {
    visible_ = false;
    pill_->hide();
}

void ConnectionNotice::place() {
    auto* pill = static_cast<ConnectionPill*>(pill_);
    // A pill of the full width keeps 44 px free on the left and 16 on the right, 60 together. In a
    // 360 px window a 248 px pill starts at 360 - 16 - 248 = 96.
    const QSize size = pill->sizeFor(width() - 60);
    pill->setGeometry(width() - kRightGap - size.width(), height() - kBottomGap - size.height(), size.width(),
                      size.height());
}

void ConnectionNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A hidden pill needs no update, since showPill() places it anew.
    if (visible_) place();
}

} // namespace vudozor
