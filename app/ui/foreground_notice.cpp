/*
 * Keeps the application content filling the widget and floats a single card above it. A change in
 * the source goes to receive(), which drops or accepts it; an accepted value is stored in shown_,
 * and rebuildCard() turns that into a fresh CardArea, sets the opacity and has place() work out
 * the geometry. The timer ends a card by the same route, with an empty value. A tap clears shown_
 * before it hands the payload back to the source, so shown_ alone decides whether there is a card.
 */
#include "app/ui/foreground_notice.h"

#include "app/data/clock.h"
#include "app/ui/app_theme.h"
#include "app/ui/icons.h"
#include "app/ui/motion.h"
#include "app/ui/panels.h"
#include "app/ui/platform_look.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

constexpr int kSideGap = 16;
constexpr int kTopGap = 52;
// Padding inside the card; heightFor() and paintEvent() both build on it, so the two have to
// change together.
constexpr int kInset = 16;
constexpr double kIconSize = 20;
constexpr int kIconGap = 12;
constexpr int kLineGap = 4;

// A value of any type other than string reads as empty, so such a payload gives blank text.
QString textOf(const Json& payload, std::string_view key) {
    const Json& value = json::at(payload, key);
    return value.is_string() ? qs(value) : QString();
}

Icon iconFor(const QString& kind) {
    if (kind == QLatin1String("approval")) return Icon::named("shield");
    if (kind == QLatin1String("question")) return Icon::named("help_outline");
    if (kind == QLatin1String("failed")) return Icon::named("error_outline");
    return Icon::named("chat_bubble_outline");
}

// The tappable content of the card: the kind's icon, the title on one line and the preview on
// at most two, each cut with an ellipsis.
class CardArea : public QAbstractButton {
public:
    CardArea(const Json& payload, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("foreground-notice"));
        icon_ = iconFor(textOf(payload, "kind"));
        title_ = textOf(payload, "displayName");
        preview_ = textOf(payload, "preview");
        // The button has no text() of its own because everything is painted, so assistive tools
        // need the title here.
        setAccessibleName(title_);
        setCursor(Qt::PointingHandCursor);
        // The card is sized by the notice; the area fills it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }

    // The taller of the text column and the icon decides. With no preview and a title 18 px high,
    // the icon wins: max(18, 20) + 2 * 16 = 52. The line gap counts only when there is a preview
    // line.
    int heightFor(int width) const {
        const Theme& theme = themeOf(this);
        const double titleHeight = QFontMetricsF(theme.font(TextRole::titleSmall)).height();
        const int lines = int(previewLines(width).size());
        const double previewHeight = lines * QFontMetricsF(theme.font(TextRole::bodySmall)).lineSpacing();
        const double column = titleHeight + (lines ? kLineGap + previewHeight : 0);
        return int(std::ceil(std::max(column, kIconSize))) + 2 * kInset;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = themeOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.fillRect(rect(), theme.tone().hover);
        paintIcon(p, QRectF(kInset, kInset, kIconSize, kIconSize), icon_, kIconSize, theme.tone().ink);
        // Text starts at 16 + 20 + 12 = 48 px, which on a card 360 px wide leaves 360 - 48 - 16 =
        // 296 px for it.
        const double left = kInset + kIconSize + kIconGap;
        const double width = this->width() - left - kInset;
        const QFont titleFont = theme.font(TextRole::titleSmall);
        const QFontMetricsF titleMetrics(titleFont);
        p.setFont(titleFont);
        p.setPen(theme.textColor(TextRole::titleSmall));
        // drawText() with a point takes the baseline, not the top edge, hence the ascent here and
        // again in y for the preview.
        p.drawText(QPointF(left, kInset + titleMetrics.ascent()),
                   titleMetrics.elidedText(title_, Qt::ElideRight, width));
        const QFont previewFont = theme.font(TextRole::bodySmall);
        const QFontMetricsF previewMetrics(previewFont);
        p.setFont(previewFont);
        p.setPen(theme.textColor(TextRole::bodySmall));
        double y = kInset + titleMetrics.height() + kLineGap + previewMetrics.ascent();
        for (const QString& line : previewLines(int(width))) {
            p.drawText(QPointF(left, y), line);
            y += previewMetrics.lineSpacing();
        }
    }

private:
    // The preview wrapped to the width, two lines at most, the second cut with an ellipsis.
    QStringList previewLines(int width) const {
        // A card squeezed to nothing passes a negative width from paintEvent(); it gets no lines
        // instead of an impossible layout.
        if (preview_.isEmpty() || width <= 0) return {};
        const QFont font = themeOf(this).font(TextRole::bodySmall);
        QTextLayout layout(preview_, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        while (lines.size() < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (lines.size() == 1) {
                // The second line is elided from everything that remains, not just from what the
                // layout put on it, so text beyond two lines shows up as the ellipsis.
                lines << QFontMetricsF(font).elidedText(preview_.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            // Wrapping leaves the space at the break on the first line, so it is trimmed off.
            lines << preview_.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines;
    }

    // Filled once from the payload; a new notification gets a new CardArea, so nothing here has to
    // be updated.
    Icon icon_;
    QString title_;
    QString preview_;
};

} // namespace

int ForegroundNotice::priority(const Json& payload) {
    const QString kind = textOf(payload, "kind");
    return kind == QLatin1String("approval") || kind == QLatin1String("question") || kind == QLatin1String("failed")
               ? 1
               : 0;
}

QString ForegroundNotice::keyOf(const Json& payload) {
    // The colon keeps the two parts apart: "a" with "bc" gives "a:bc", while "ab" with "c" gives
    // "ab:c".
    return json::text(json::at(payload, "nodeId")) + QLatin1Char(':') + json::text(json::at(payload, "conversationId"));
}

ForegroundNotice::ForegroundNotice(ForegroundNotices& source, MotionContext motion, QWidget* child, QWidget* parent)
    : QWidget(parent),
      source_(source),
      motion_(motion),
      child_(child),
      fade_(new Motion(motion.clock, kFadeMs, kFadeMs, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    // One card, its content replaced per notification.
    card_ = new Panel(nullptr, 14, true, this);
    effect_ = new QGraphicsOpacityEffect(card_);
    card_->setGraphicsEffect(effect_);
    // The card is a child of this widget but not in its layout. That lets it lie over the content,
    // and it is why place() has to set its geometry by hand.
    card_->hide();
    hideTimer_ = motion_.clock.createTimer(true, [this] { receive(std::nullopt); });
    connect(fade_, &Motion::valueChanged, effect_, &QGraphicsOpacityEffect::setOpacity);
    connect(&source_, &ForegroundNotices::changed, this, [this] { receive(source_.current()); });
}

ForegroundNotice::~ForegroundNotice() = default;

QWidget* ForegroundNotice::card() const {
    return shown_ ? card_ : nullptr;
}

double ForegroundNotice::opacity() const {
    return fade_->value();
}

void ForegroundNotice::receive(std::optional<Json> value) {
    // With a question shown (priority 1), a plain message from another conversation (0) is
    // dropped. Equal priorities replace, and so does an empty value. Returning before the timer is
    // touched leaves the shown card its remaining time.
    if (value && shown_ && json::at(*value, "conversationId") != json::at(*shown_, "conversationId") &&
        priority(*value) < priority(*shown_))
        return;
    hideTimer_->stop();
    // Has to be worked out before shown_ is overwritten, since it compares the old card with the
    // new one.
    const bool newKey = !value || !shown_ || keyOf(*value) != keyOf(*shown_);
    shown_ = std::move(value);
    rebuildCard(newKey);
    if (shown_) hideTimer_->start(kVisibleMs);
}

void ForegroundNotice::tap() {
    if (!shown_) return;
    // A copy, because the reset below destroys the stored payload while open() still needs it.
    const Json payload = *shown_;
    hideTimer_->stop();
    // The card is gone before open() runs, so if opening makes the source report a change,
    // receive() starts from an empty state.
    shown_.reset();
    rebuildCard(true);
    source_.open(payload);
}

void ForegroundNotice::rebuildCard(bool newKey) {
    // The old content may be the tapped area still inside its click: it goes later, but leaves
    // the card (and its view key) now.
    if (QWidget* old = card_->child()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!shown_) {
        card_->hide();
        card_->setChild(nullptr);
        fade_->setValue(0);
        return;
    }
    auto* area = new CardArea(*shown_, nullptr);
    connect(area, &QAbstractButton::clicked, this, &ForegroundNotice::tap);
    card_->setChild(area);
    // A card of the conversation already shown is replaced in place; any other fades in.
    if (!newKey || motion_.look.reducedMotion()) {
        fade_->setValue(1);
    } else {
        // Starts from zero even if a card of another conversation was fully visible a moment ago.
        fade_->setValue(0);
        fade_->forward();
    }
    // Copied by hand so that the effect agrees with the fade before the card is shown, whether or
    // not setValue() emitted a change.
    effect_->setOpacity(fade_->value());
    place();
    card_->show();
    card_->raise();
}

void ForegroundNotice::place() {
    auto* area = dynamic_cast<CardArea*>(card_->child());
    // At 800 px the card is min(360, 768) = 360 wide and starts at x = 424. At 300 px it shrinks
    // to 268 and starts at 16. Below 32 px the width stops at zero instead of going negative.
    const int width = std::max(0, std::min(kMaxWidth, this->width() - 2 * kSideGap));
    const int height = area ? area->heightFor(width) : 0;
    card_->setGeometry(this->width() - kSideGap - width, kTopGap, width, height);
}

void ForegroundNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The card is anchored to the right edge and its height depends on its width, so both are
    // recomputed on a resize, even while it is hidden.
    place();
}

} // namespace vudozor
