/*
 * Shows the sign-in state of one provider and offers the actions that fit it. The constructor
 * makes the fixed frame (title, guide button, scrolling list) and rebuild() fills its slot with a
 * new body read from the controller. A button starts a controller action, whose changed() signal
 * leads back to rebuild(), so the widgets hold no sign-in state of their own. models_ is the one
 * part carried from body to body, for as long as the provider stays authorized.
 */
#include "app/features/settings/authorization_page.h"

#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/settings/source_models.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/panels.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vudozor {

AuthorizationPage::AuthorizationPage(ModelPageServices services, Json provider, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("authorization-page"));
    // Created first because the title and the guide button below are read from it. As a child of
    // the page it is destroyed with it, and an action still waiting then ends without touching it.
    controller_ = new AuthorizationController(
        ProviderServices{services_.relay, services_.clock, services_.urls, services_.nodeId}, std::move(provider),
        this);
    auto* list = new PageList(560);
    auto* holder = new QWidget;
    slot_ = new QVBoxLayout(holder);
    slot_->setContentsMargins(0, 0, 0, 0);
    list->addWidget(holder);
    auto* page = new AppPage(controller_->title(), list);
    // Decided once, as the provider entry does not change during the page's life.
    if (controller_->docsUrl()) {
        auto* docs = new IconAction(Icon::named("open_in_new"), services_.tr(u"授权说明", u"Authorization guide"),
                                    [this] { controller_->openDocs(); });
        docs->setObjectName(QStringLiteral("authorization-guide"));
        page->addAction(docs);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    // A successful action emits this three times (at its start, with the answer, at its end) and a
    // failed one twice, so rebuild() runs often and must not depend on the body it replaces.
    connect(controller_, &AuthorizationController::changed, this, &AuthorizationPage::rebuild);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &AuthorizationPage::rebuild);
    // No signal has been emitted yet, so the first body is made by hand.
    rebuild();
}

// Replaces the whole body. On the first call body_ is null and there is nothing to retire.
void AuthorizationPage::rebuild() {
    const AuthorizationController& c = *controller_;
    if (body_) {
        // The models block outlives the rebuild of the lines around it.
        // Deleted later: the old body may hold the button whose click started this change.
        if (models_) models_->setParent(nullptr);
        // Comes after models_ has been detached, since a widget takes its remaining children with
        // it when it is destroyed.
        retireView(body_);
    }
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* main = new QHBoxLayout;
    // Being authorized comes first, whatever the flow. Otherwise a device-code provider gets the
    // start button, and any other the command to copy into a terminal.
    if (c.authorized()) {
        main->addWidget(new StatusDot(true, 8));
        auto* label = new TextLabel(services_.tr(u"已授权", u"Authorized"), TextRole::bodyLarge);
        label->setObjectName(QStringLiteral("authorization-authorized"));
        main->addWidget(label);
        main->addStretch(1);
    } else if (c.deviceCode()) {
        main->addStretch(1);
        auto* start = new Button(services_.tr(u"开始授权", u"Start authorization"), Button::Variant::filled);
        start->setObjectName(QStringLiteral("authorization-start"));
        // Disabled while a sign-in waits for its approval. When the record reaches another status
        // without an approval, such as an error, a new start is possible again.
        start->setEnabled(!c.busy() && !c.pending());
        start->onClick([this] { controller_->run(AuthorizationAction::start); });
        main->addWidget(start);
    } else {
        auto* command = new TextLabel(c.cliCommand(), TextRole::bodyMedium);
        command->setObjectName(QStringLiteral("authorization-command"));
        command->setMonospace(true);
        command->setPixelSize(13);
        command->setSelectable(true);
        command->setWordWrap(true);
        auto* panel = new Panel(command, 14);
        panel->setContentsMargins(12, 10, 12, 10);
        main->addWidget(panel, 1);
    }
    column->addLayout(main);

    // Stays visible after a sign-in has failed, so that the status line can tell why. An approval
    // hides the block through authorized(), a cancel by dropping the record.
    if (c.record() && !c.authorized()) {
        auto* code = new TextLabel(c.userCode(), TextRole::headlineMedium);
        code->setObjectName(QStringLiteral("authorization-code"));
        code->setMonospace(true);
        code->setPixelSize(28);
        // Starts from the label's current font, so the 2 px of spacing are added without losing
        // the family and size set above.
        QFont spaced = code->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        code->setFont(spaced);
        code->setAlignment(Qt::AlignHCenter);
        code->setSelectable(true);
        column->addWidget(code);
        auto* status = new TextLabel(c.statusLine(), TextRole::bodySmall);
        status->setObjectName(QStringLiteral("authorization-status"));
        status->setAlignment(Qt::AlignHCenter);
        status->setSelectable(true);
        status->setWordWrap(true);
        column->addWidget(status);
        // An address the opener refuses is shown for the user to read, never offered to open.
        if (const std::optional<QString> address = c.verificationText(); address && !c.verificationOpenable()) {
            auto* text = new TextLabel(*address, TextRole::bodySmall);
            text->setObjectName(QStringLiteral("authorization-address"));
            text->setAlignment(Qt::AlignHCenter);
            text->setSelectable(true);
            text->setWordWrap(true);
            column->addWidget(text);
        }
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // Wider than the rule for opening the browser unasked: a plain http address with a host
        // gets this button but waits for the click.
        if (c.verificationOpenable()) {
            auto* open = new IconAction(Icon::named("open_in_browser"),
                                        services_.tr(u"打开授权页面", u"Open authorization page"),
                                        [this] { controller_->openVerification(); });
            open->setObjectName(QStringLiteral("authorization-open"));
            row->addWidget(open);
        }
        auto* check = new IconAction(Icon::named("refresh"), services_.tr(u"检查状态", u"Check status"),
                                     [this] { controller_->run(AuthorizationAction::poll); });
        check->setObjectName(QStringLiteral("authorization-check"));
        // A check needs the session id that tells the node which sign-in is meant. The action also
        // stops the waiting poll, so a check by hand replaces it and does not add a second one.
        check->setEnabled(!c.busy() && c.hasSession());
        row->addWidget(check);
        // Offered for a waiting sign-in alone; one that ended otherwise has nothing left to
        // cancel.
        if (c.pending()) {
            auto* cancel = new IconAction(Icon::named("close"), services_.tr(u"取消", u"Cancel"),
                                          [this] { controller_->run(AuthorizationAction::cancel); });
            cancel->setObjectName(QStringLiteral("authorization-cancel"));
            cancel->setEnabled(!c.busy());
            row->addWidget(cancel);
        }
        row->addStretch(1);
        column->addLayout(row);
    }

    // Both conditions count: a provider that is signed in but not marked as disconnectable shows
    // no button.
    if (c.disconnectable() && c.authorized()) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* disconnect = new Button(services_.tr(u"断开", u"Disconnect"), Button::Variant::outlined);
        disconnect->setObjectName(QStringLiteral("authorization-disconnect"));
        disconnect->setEnabled(!c.busy());
        disconnect->onClick([this] { controller_->run(AuthorizationAction::disconnect); });
        row->addWidget(disconnect);
        column->addLayout(row);
    }

    if (c.authorized()) {
        // Made at the first authorized rebuild and reused by later ones, so a language change or a
        // busy state does not recreate it. A provider with the id "abc" gets the source
        // "oauth:abc".
        if (!models_)
            models_ = new SourceModels(services_, QStringLiteral("oauth:") + c.providerId().value_or(QString()));
        // Adding it to the layout makes it a child of the new body, after it was left without a
        // parent above.
        column->addWidget(models_);
    } else if (models_) {
        // Already detached from the old body, so nothing else would delete it. The pointer is
        // cleared so that a later sign-in builds a new block.
        delete models_;
        models_ = nullptr;
    }

    // action() empties the text when it starts, so the message of an earlier failure is gone from
    // the first rebuild of the next attempt.
    auto* error = new ErrorNotice(c.errorText());
    error->setObjectName(QStringLiteral("authorization-error"));
    column->addWidget(error);
    slot_->addWidget(body_);
}

} // namespace vudozor
