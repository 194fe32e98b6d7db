/*
 * Shows a session's transcript and, where allowed, a button that resumes it. The page owns a
 * controller and keeps no copy of its state: changed() leads to rebuild(), which makes a whole new
 * body from what the controller holds at that moment. finished() shows a notice and closes the
 * page. The signals are connected before the load starts, so its outcome cannot be missed.
 */
#include "app/features/automation/session_history_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/automation/page_parts.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/message_markdown.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

SessionHistoryPage::SessionHistoryPage(AutomationServices services, QString botId, Json session, QWidget* parent)
    : AppPage(services.tr(u"原生会话记录", u"Native transcript"), nullptr, parent), services_(services) {
    setObjectName(QStringLiteral("session-history-page"));
    // The controller is a child of the page and is destroyed with it; its coroutines notice that
    // through their QPointer.
    controller_ = new SessionHistoryController(services_, std::move(botId), std::move(session), this);
    // For a scheduled run's session resume_ stays null, so rebuild() has to test it before use.
    if (!controller_->cron()) {
        resume_ = new Button(services_.tr(u"继续此会话", u"Resume here"), Button::Variant::text);
        resume_->setObjectName(QStringLiteral("resume-native-session"));
        resume_->onClick([this] { detach(this, "session resume", [&] { return controller_->resume(); }); });
        addAction(resume_);
    }
    connect(controller_, &SessionHistoryController::changed, this, &SessionHistoryPage::rebuild);
    connect(controller_, &SessionHistoryController::finished, this, [this](const SessionNotice& notice) {
        showNotice(services_.motion, this, sessionText(notice, services_.session.zh()));
        closePage(this);
    });
    // Draws the loading state first, so the page has a body while the history is being fetched.
    rebuild();
    detach(this, "session transcript", [&] { return controller_->load(); });
}

// Picks one of three bodies. Loading and failed use the padded holder and return early; the
// transcript needs a PageList instead and is built after the switch.
void SessionHistoryPage::rebuild() {
    if (resume_) resume_->setEnabled(!controller_->busy());
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    switch (controller_->body()) {
    case SessionHistoryController::Body::loading:
        column->addStretch(1);
        column->addWidget(new ShiningText(services_.motion), 0, Qt::AlignHCenter);
        column->addStretch(1);
        replaceBody(this, holder);
        return;
    case SessionHistoryController::Body::failed: {
        auto* error = new ErrorNotice(controller_->loadError());
        error->setObjectName(QStringLiteral("session-history-error"));
        column->addWidget(error);
        column->addStretch(1);
        replaceBody(this, holder);
        return;
    }
    case SessionHistoryController::Body::transcript: break;
    }
    // The holder has no parent and was not handed to replaceBody() on this path, so it must be
    // deleted here or it would leak. Its layout goes with it.
    delete holder;
    auto* list = new PageList(560);
    list->setObjectName(QStringLiteral("session-history"));
    list->addSpacing(12);
    if (controller_->busy()) list->addWidget(new ShiningText(services_.motion));
    // This is the error of a failed resume, shown above the messages that are already loaded. A
    // failed load has no transcript to keep and takes the whole body in the case above.
    if (controller_->error().failed()) {
        auto* error = new ErrorNotice(sessionText(controller_->error(), services_.session.zh()));
        error->setObjectName(QStringLiteral("session-history-failure"));
        list->addWidget(error);
    }
    if (controller_->entries().empty()) {
        auto* none = new TextLabel(services_.tr(u"暂无消息", u"No messages yet"), TextRole::bodyMedium);
        none->setObjectName(QStringLiteral("session-history-empty"));
        none->setColorSlot(ToneSlot::secondary);
        list->addWidget(none);
    }
    // Numbers the object names by position among the entries. The controller has already dropped
    // hidden messages, so the numbers have no gaps: two shown messages around a hidden one are 0
    // and 1.
    int index = 0;
    for (const auto& entry : controller_->entries()) {
        auto* role = new TextLabel(entry.role, TextRole::labelLarge);
        role->setObjectName(QStringLiteral("session-message-role-") + QString::number(index));
        list->addWidget(role);
        auto* text = new MessageMarkdown(services_.urls, entry.text);
        text->setObjectName(QStringLiteral("session-message-") + QString::number(index));
        list->addWidget(text);
        // The divider sits in a widget of its own so that it can have margins, 11 above and 12
        // below.
        auto* gap = new QWidget;
        auto* gapColumn = new QVBoxLayout(gap);
        gapColumn->setContentsMargins(0, 11, 0, 12);
        gapColumn->addWidget(new Divider(0));
        list->addWidget(gap);
        ++index;
    }
    replaceBody(this, list);
}

} // namespace vudozor
