#include "app/ui/alert_dialog.h"

#include "app/ui/window_chrome.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vudozor {

namespace {
constexpr int kMinWidth = 280;
constexpr int kMaxWidth = 560;
constexpr int kMargin = 40;
constexpr double kRadius = 28;

// Dialogs belong over the pages, under the window's own buttons.
QWidget* dialogHost(QWidget* context) {
    if (auto* chrome = WindowChrome::find(context)) return chrome->child();
    return context->window();
}
} // namespace

AlertDialog::AlertDialog(QWidget* host, AlertDialogSpec spec) : QWidget(host), spec_(std::move(spec)) {
    setObjectName(spec_.key);
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);

    card_ = new QWidget(this);
    card_->setObjectName(spec_.key + QStringLiteral("-card"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(spec_.title, card_);
    title->setObjectName(spec_.key + QStringLiteral("-title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    title->setWordWrap(true);
    title->setVisible(!spec_.title.isEmpty());
    column->addWidget(title);
    auto* text = new QLabel(spec_.text, card_);
    text->setObjectName(spec_.key + QStringLiteral("-text"));
    text->setWordWrap(true);
    QFont textFont = text->font();
    textFont.setPixelSize(14);
    text->setFont(textFont);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    QPushButton* last = nullptr;
    for (int i = 0; i < spec_.buttons.size(); ++i) {
        auto* button = new QPushButton(spec_.buttons[i], card_);
        button->setObjectName(spec_.key + QLatin1Char('-') + QString::number(i));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { finish(i); });
        row->addWidget(button);
        last = button;
    }
    column->addLayout(row);

    host->installEventFilter(this);
    place();
    raise();
    show();
    if (last) last->setFocus();
    else setFocus();
}

AlertDialog::~AlertDialog() {
    result_.complete(-1);
}

void AlertDialog::finish(int answer) {
    if (!result_.complete(answer)) return;
    hide();
    deleteLater();
}

bool AlertDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void AlertDialog::place() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    const int width = std::clamp(this->width() - 2 * kMargin, kMinWidth, kMaxWidth);
    card_->setFixedWidth(width);
    card_->adjustSize();
    const QSize size = card_->size();
    card_->move((this->width() - size.width()) / 2, std::max(0, (this->height() - size.height()) / 2));
}

void AlertDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    QPainterPath card;
    card.addRoundedRect(QRectF(card_->geometry()), kRadius, kRadius);
    p.fillPath(card, palette().color(QPalette::Base));
}

void AlertDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (spec_.dismissible && !card_->geometry().contains(event->position().toPoint())) finish(-1);
}

void AlertDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && spec_.dismissible) {
        finish(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<int> showAlertDialog(QWidget* context, AlertDialogSpec spec) {
    if (!context) co_return -1;
    auto* dialog = new AlertDialog(dialogHost(context), std::move(spec));
    const OneShot<int> result = dialog->result();
    co_return co_await result;
}

} // namespace vudozor
