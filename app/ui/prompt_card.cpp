/*
 * Lays out a prompt input with its buttons as one rounded card, either side by side in a row or
 * stacked with the buttons below. The constructor builds the parts once and setFlags picks the
 * arrangement; arrange() then moves the same widgets around in one box layout, inside a SizeMotion
 * that wraps the content. Separately, the application's focus changes drive a motion between 0 and
 * 1, which blends the border colour at paint time.
 */
#include "app/ui/prompt_card.h"

#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/painting.h"
#include "app/ui/platform_look.h"
#include "app/ui/status_parts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// One soft shadow: black at 4 %, 4 px down, blurred by 16.
const std::vector<Shadow> kCardShadow{{10, 0, 4, 16}};
// Shared by the painted outline and the shadow caster, so the shadow follows the card's corners.
constexpr double kRadius = 24;

// Buttons of the card take the focus from the keyboard only, never from a press.
void keepFocusOffClicks(QWidget* widget) {
    // Clearing the one bit keeps the others, so a StrongFocus button can still be reached with
    // Tab. The search below covers descendants that exist at the time of the call.
    if (widget->focusPolicy() & Qt::ClickFocus)
        widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::ClickFocus));
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::ClickFocus)
            child->setFocusPolicy(Qt::FocusPolicy(child->focusPolicy() & ~Qt::ClickFocus));
}

} // namespace

PromptCard::PromptCard(MotionContext motion, QWidget* input, std::vector<QWidget*> leading,
                       std::vector<QWidget*> trailing, bool expanded, bool running, bool historyFocused,
                       QWidget* parent)
    : QWidget(parent),
      motion_(motion),
      input_(input),
      focusMotion_(new Motion(motion.clock, kMotionMs, kMotionMs, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setMaximumWidth(kMaxWidth);

    // The input keeps 8 px free on its right in both arrangements.
    inputHolder_ = new QWidget;
    auto* holderLayout = new QHBoxLayout(inputHolder_);
    holderLayout->setContentsMargins(0, 0, 8, 0);
    holderLayout->addWidget(input_);

    content_ = new QWidget;
    content_->setMinimumHeight(44);
    flex_ = new QBoxLayout(QBoxLayout::LeftToRight, content_);
    flex_->setContentsMargins(16, 4, 8, 4);
    flex_->setSpacing(0);

    buttons_ = new QWidget;
    buttons_->setObjectName(QStringLiteral("prompt-card-buttons"));
    buttonLayout_ = new QHBoxLayout(buttons_);
    buttonLayout_->setContentsMargins(0, 0, 0, 0);
    buttonLayout_->setSpacing(0);
    buttonLayout_->addStretch(1);
    for (QWidget* button : leading) {
        keepFocusOffClicks(button);
        buttonLayout_->addWidget(button, 0, Qt::AlignVCenter);
    }
    auto* trailingRow = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailingRow);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(0);
    for (QWidget* button : trailing) {
        keepFocusOffClicks(button);
        trailingLayout->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttonLayout_->addWidget(trailingRow);

    sizeMotion_ = new SizeMotion(motion, content_, kMotionMs, Qt::AlignBottom | Qt::AlignHCenter);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sizeMotion_);

    caster_ = new ShadowCaster(this, kRadius, [](const QWidget*) { return kCardShadow; });
    connect(focusMotion_, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    focusConnection_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    watchTheme(this, [this] { update(); });
    // Comes last because it runs arrange(), which needs the holder, the buttons and the layout in
    // place.
    setFlags(expanded, running, historyFocused);
}

PromptCard::~PromptCard() {
    // Destroying the child widgets can move the focus, and focusMoved must not run on a card that
    // is already partly destroyed.
    disconnect(focusConnection_);
    // The shadow is a sibling beneath the card and goes with it.
    delete caster_.data();
}

void PromptCard::setFlags(bool expanded, bool running, bool historyFocused) {
    // Focus in the history holds a stacked card as it is but does not stack a flat one: when
    // `running` ends with the history focused the card stays stacked, until a call comes with the
    // three flags off.
    const bool stacked = expanded || running || (historyFocused && stacked_);
    // The count is zero on the first call, which must arrange even if the state is unchanged.
    if (stacked == stacked_ && flex_->count() > 0) return;
    stacked_ = stacked;
    arrange();
}

// Deleting what takeAt returns frees the layout items, not the widgets they hold, so the input and
// buttons survive to be added again. The stacked form also lifts the width cap that the row form
// puts on the buttons.
void PromptCard::arrange() {
    while (flex_->count() > 0) delete flex_->takeAt(0);
    if (stacked_) {
        flex_->setDirection(QBoxLayout::TopToBottom);
        flex_->addWidget(inputHolder_);
        flex_->addSpacing(4);
        flex_->addWidget(buttons_);
        buttons_->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        flex_->setDirection(QBoxLayout::LeftToRight);
        flex_->addWidget(inputHolder_, 1);
        flex_->addWidget(buttons_, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    // The arrangement can change without the card's size changing, so the cap on the buttons is
    // applied here; null marks a call without a real event.
    resizeEvent(nullptr);
    updateGeometry();
}

void PromptCard::focusMoved(QWidget* now) {
    // `now` is null when no widget of the application has the focus, which counts as outside.
    // Moves between two widgets of the card end at the next line and leave the motion alone.
    const bool inside = now && (now == this || isAncestorOf(now));
    if (inside == focused_) return;
    focused_ = inside;
    if (motion_.look.reducedMotion())
        focusMotion_->setValue(focused_ ? 1 : 0);
    else if (focused_)
        focusMotion_->forward();
    else
        focusMotion_->reverse();
}

QColor PromptCard::borderColor() const {
    const Tone& tone = toneOf(this);
    return lerpColor(tone.hairline, tone.muted, curves::easeOutCubic(focusMotion_->value()));
}

QSize PromptCard::sizeHint() const {
    const QSize inner = sizeMotion_->sizeHint();
    return {std::min(kMaxWidth, inner.width()), inner.height()};
}

void PromptCard::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    // Beside the input the buttons take at most 60 % of the card's inner width.
    const int inner = std::max(0, width() - 16 - 8);
    // 16 and 8 are the content's side margins: a card 424 wide has 400 inside, so the buttons get
    // at most 240.
    if (!stacked_) buttons_->setMaximumWidth(int(inner * 0.6));
}

void PromptCard::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const double line = hairlineWidth(this);
    p.setPen(QPen(borderColor(), line));
    p.setBrush(tone.surface);
    // Half the line width of inset keeps the outer half of the stroke from being clipped at the
    // widget's edge.
    p.drawPath(superellipsePath(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), kRadius));
}

} // namespace vudozor
