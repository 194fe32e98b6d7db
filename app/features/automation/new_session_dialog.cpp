/*
 * Asks for the optional title of a new session in a card and hands the answer to the waiting
 * caller. ask() pushes the card as a route and suspends until that route is popped; create() and
 * cancel() both end in finish(), which packs the answer into the route's result and pops it. An
 * empty title still means "create", while nullopt means there was no answer.
 */
#include "app/features/automation/new_session_dialog.h"

#include "app/features/automation/automation_services.h"
#include "app/ui/buttons.h"
#include "app/ui/card_route.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "app/ui/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// What the dialog closes with: a title, told apart from no answer.
struct ChosenTitle {
    QString title;
};

} // namespace

NewSessionDialog::NewSessionDialog(const AutomationServices& services, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("new-native-session-dialog"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 14);
    column->setSpacing(14);
    column->addWidget(new TextLabel(services.tr(u"新建会话", u"New session"), TextRole::titleLarge));
    field_ = new TextField(services.motion, services.tr(u"会话名称（可选）", u"Title (optional)"));
    field_->setObjectName(QStringLiteral("native-session-title"));
    field_->setMaxLength(kMaxTitle);
    connect(field_, &QLineEdit::returnPressed, this, &NewSessionDialog::create);
    column->addWidget(field_);
    // Focus given to the dialog itself lands in the title field.
    setFocusProxy(field_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancelButton = new Button(services.tr(u"取消", u"Cancel"), Button::Variant::text);
    cancelButton->setObjectName(QStringLiteral("cancel-native-session"));
    cancelButton->onClick([this] { cancel(); });
    row->addWidget(cancelButton);
    auto* createButton = new Button(services.tr(u"创建", u"Create"), Button::Variant::filled);
    createButton->setObjectName(QStringLiteral("create-native-session"));
    createButton->onClick([this] { create(); });
    row->addWidget(createButton);
    column->addLayout(row);
}

QCoro::Task<std::optional<QString>> NewSessionDialog::ask(QWidget* context, const AutomationServices& services) {
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) co_return std::nullopt;
    auto* card = new NewSessionDialog(services);
    Route* route = navigator->push(std::make_unique<CardRoute>(card, false));
    card->field_->setFocus();
    const PageResult result = co_await route->popped();
    // A cancelled dialog leaves the result empty, so the cast gives null and the caller gets
    // nullopt.
    if (const auto* chosen = std::any_cast<ChosenTitle>(&result)) co_return chosen->title;
    co_return std::nullopt;
}

void NewSessionDialog::create() {
    // "  Plan " becomes "Plan"; a field of blanks gives an empty title, which still counts as an
    // answer.
    finish(field_->text().trimmed());
}

void NewSessionDialog::cancel() {
    finish(std::nullopt);
}

void NewSessionDialog::finish(std::optional<QString> title) {
    // Lets one answer through, so Enter followed by a click on a button does not pop twice.
    if (finished_) return;
    finished_ = true;
    PageResult result;
    if (title) result = ChosenTitle{std::move(*title)};
    // If there is no navigator or the pop is refused, the flag is cleared again and the dialog can
    // still be answered.
    if (!Navigator::of(this) || !Navigator::of(this)->popRouteOf(this, result)) finished_ = false;
}

void NewSessionDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(superellipsePath(QRectF(rect()), 24), toneOf(this).raised);
}

// Escape takes the same way out as the cancel button; other keys get the default handling.
void NewSessionDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vudozor
