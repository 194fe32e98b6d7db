/*
 * Shows a card with a payload field and hands the typed text back to the coroutine that opened it.
 * ask() pushes the dialog as a route and waits for it to be popped; the buttons and Escape lead
 * through send() or cancel() to finish(), which pops the route with the result. The text is passed
 * on as typed, without a JSON check here.
 */
#include "app/features/automation/routine_test_dialog.h"

#include "app/features/automation/automation_services.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/card_route.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/panels.h"
#include "app/ui/text_area.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Wraps the text so that sending an empty field still differs from cancelling, which leaves the
// result empty.
struct SentText {
    QString text;
};

} // namespace

RoutineTestDialog::RoutineTestDialog(const AutomationServices& services, const QString& payload, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("routine-test-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 14);
    column->setSpacing(14);
    column->addWidget(new TextLabel(services.tr(u"测试唤醒", u"Test webhook"), TextRole::titleLarge));
    field_ = new TextArea(5, 10);
    field_->setObjectName(QStringLiteral("routine-test-payload"));
    field_->setPlainText(payload);
    // Tab moves on to the buttons instead of typing a tab into the payload.
    field_->setTabChangesFocus(true);
    field_->setFixedWidth(420);
    column->addWidget(new LabeledField(QStringLiteral("JSON"), field_));
    setFocusProxy(field_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancelButton = new Button(services.tr(u"取消", u"Cancel"), Button::Variant::text);
    cancelButton->setObjectName(QStringLiteral("routine-test-cancel"));
    cancelButton->onClick([this] { cancel(); });
    row->addWidget(cancelButton);
    auto* sendButton = new Button(services.tr(u"发送", u"Send"), Button::Variant::filled);
    sendButton->setObjectName(QStringLiteral("routine-test-send"));
    sendButton->onClick([this] { send(); });
    row->addWidget(sendButton);
    column->addLayout(row);
}

QCoro::Task<std::optional<QString>> RoutineTestDialog::ask(QWidget* context, const AutomationServices& services,
                                                           QString payload) {
    // Without a navigator there is nowhere to show the card, and the caller gets the same answer
    // as for Cancel.
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) co_return std::nullopt;
    auto* card = new RoutineTestDialog(services, payload);
    Route* route = navigator->push(std::make_unique<CardRoute>(card, false));
    card->field_->setFocus();
    const PageResult result = co_await route->popped();
    // A result of another type, or none, counts as cancelled.
    if (const auto* sent = std::any_cast<SentText>(&result)) co_return sent->text;
    co_return std::nullopt;
}

void RoutineTestDialog::send() {
    finish(field_->toPlainText());
}

void RoutineTestDialog::cancel() {
    finish(std::nullopt);
}

void RoutineTestDialog::finish(std::optional<QString> text) {
    // A second click or key press while the route is being popped must not pop again.
    if (finished_) return;
    finished_ = true;
    PageResult result;
    if (text) result = SentText{std::move(*text)};
    // When nothing was popped the flag is taken back, so the dialog can still be closed later.
    // After a successful pop no member is touched, as the dialog may be on its way out.
    if (!Navigator::of(this) || !Navigator::of(this)->popRouteOf(this, result)) finished_ = false;
}

void RoutineTestDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The widget draws its own rounded background, with a corner size of 24, in the raised tone of
    // the current theme.
    p.fillPath(superellipsePath(QRectF(rect()), 24), toneOf(this).raised);
}

void RoutineTestDialog::keyPressEvent(QKeyEvent* event) {
    // Gets the key when the focused child leaves it unhandled; Escape then ends like the Cancel
    // button.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vudozor
