/*
 * Shows two masked fields and a button that asks the controller to change the password. The button
 * starts submit as a detached coroutine, which waits for the answer without blocking the window. A
 * failure becomes text in the error line, and success closes the pages above the first. The page
 * may be destroyed during the wait, so submit checks that it still exists before using a member
 * again.
 */
#include "app/features/settings/password_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/features/settings/settings_controller.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/text_field.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QProxyStyle>

namespace vudozor {

namespace {

// The application's style with "•" as the mask of hidden input.
class BulletMaskStyle final : public QProxyStyle {
public:
    // Only the mask character is answered here; every other hint goes on to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void maskWithBullets(TextField* field) {
    field->setObscured(true);
    // Without a base the proxy follows the application's style and owns none.
    auto* style = new BulletMaskStyle;
    // QWidget::setStyle takes no ownership, so the field is made the parent and the style is
    // deleted with it.
    style->setParent(field);
    field->setStyle(style);
}

} // namespace

PasswordPage::PasswordPage(SettingsPageServices services, QWidget* parent)
    : AppPage(services.tr(u"修改密码", u"Change password"), nullptr, parent) {
    setObjectName(QStringLiteral("password-page"));
    const MotionContext motion = services.motion;
    controller_ = new SettingsController(services, this);
    auto* list = new PageList(560);
    current_ = new TextField(motion, services.tr(u"当前密码", u"Current password"));
    current_->setObjectName(QStringLiteral("password-current"));
    maskWithBullets(current_);
    list->addWidget(current_);
    list->addSpacing(10);
    new_ = new TextField(motion, services.tr(u"新密码", u"New password"));
    new_->setObjectName(QStringLiteral("password-new"));
    maskWithBullets(new_);
    list->addWidget(new_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("password-error"));
    list->addWidget(error_);
    list->addSpacing(12);
    change_ = new Button(services.tr(u"修改", u"Change"), Button::Variant::filled);
    change_->setObjectName(QStringLiteral("password-change"));
    change_->onClick([this] { detach(this, "password change", [this] { return submit(); }); });
    list->addWidget(change_, Qt::AlignRight);
    setBody(list);
}

// Within the class this name hides the free function of the same name, which is why submit calls
// that one with its namespace.
QString PasswordPage::errorText() const {
    return error_->text();
}

// Runs one change from start to end. The guard is taken before the wait, because afterwards `this`
// may be gone and even reading a member would be invalid.
QCoro::Task<void> PasswordPage::submit() {
    QPointer<PasswordPage> self(this);
    // Clears an earlier refusal, so the line does not show an old error while the new attempt
    // runs.
    error_->setText(QString());
    try {
        co_await controller_->changePassword(current_->text(), new_->text());
    } catch (...) {
        // The fields keep what was typed, so that a mistake is mended in place.
        if (self) self->error_->setText(vudozor::errorText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    // The navigator is held in a local, so the loop reads nothing from this page while pages are
    // being closed.
    if (Navigator* navigator = Navigator::of(this))
        while (navigator->pop()) {}
}

} // namespace vudozor
