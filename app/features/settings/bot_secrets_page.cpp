/*
 * Lists the credential metadata of one bot and lets the user disable or replace the enabled ones.
 * An AsyncPane loads "secrets.list" and passes the reply to build(), which makes one row() per
 * credential. The row buttons start disable() or replace() as detached tasks, and these reload the
 * pane afterwards, so rows are never patched in place. Each task checks that the page still exists
 * after every await before it touches a member.
 */
#include "app/features/settings/bot_secrets_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Strings are taken as they are and other values as their JSON text, so a number 7 becomes "7".
// Null gives an empty string, which callers treat as nothing to show.
QString textOf(const Json& value) {
    if (value.is_null()) return {};
    return value.is_string() ? qs(value) : json::text(value);
}

} // namespace

// The title is picked from the services parameter because tr() reads services_, which is not yet
// constructed while the base class is being initialised. The base gets no body at first; setBody()
// supplies it once the list is complete.
BotSecretsPage::BotSecretsPage(SecretCardServices services, QString botId, QWidget* parent)
    : AppPage(QString::fromUtf16(services.session.zh() ? u"保密资料" : u"Confidential information"), nullptr, parent),
      services_(services),
      botId_(std::move(botId)) {
    setObjectName(QStringLiteral("bot-secrets"));
    // The bot's credentials are on the computer its opener names; the list, its actions and the
    // replacement card stay with it.
    auto* list = new PageList(560);
    auto* note =
        new TextLabel(tr(u"只显示此 Bot 的资料元数据，不回显完整值。停用不会撤销已写入的配置或网站会话。",
                         u"Only this Bot’s metadata is displayed. Disabling does not undo target configurations "
                         u"or website sessions."),
                      TextRole::bodyMedium);
    note->setWordWrap(true);
    note->setColorSlot(ToneSlot::secondary);
    list->addWidget(note);
    list->addSpacing(12);
    RelayCalls& relay = services_.relay;
    // The loader captures the node and bot ids by value, so every reload asks for the same bot on
    // the same node. The builder needs this page, since the rows it makes call back into it.
    pane_ = new AsyncPane(
        std::nullopt,
        [&relay, nodeId = services_.nodeId, bot = botId_]() -> QCoro::Task<Json> {
            Json params = Json::object();
            params["botId"] = js(bot);
            return relay.rpc(QStringLiteral("secrets.list"), std::move(params), nodeId);
        },
        [this](QWidget*, const Json& data, AsyncPane::Reload) { return build(data); });
    list->addWidget(pane_);
    setBody(list);
}

// Hides QObject::tr: both texts are given at the call and the session's language decides. The
// choice is made when a widget is built, so existing labels keep their language until they are
// built again.
QString BotSecretsPage::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(services_.session.zh() ? zh : en);
}

// Only a null or absent origin falls through to the path. A target with origin "a" and path "b"
// shows "a"; one with just path "b" shows "b".
QString BotSecretsPage::targetText(const Json& credential) {
    const Json& target = json::at(credential, "target");
    if (!target.is_object()) return {};
    const Json& origin = json::at(target, "origin");
    if (!origin.is_null()) return textOf(origin);
    return textOf(json::at(target, "path"));
}

QWidget* BotSecretsPage::build(const Json& data) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const Json& credentials = json::at(data, "credentials");
    // Set only by a row that was really added, so a reply without an array, with an empty one or
    // with no objects in it ends in the empty message.
    bool any = false;
    if (credentials.is_array())
        for (const Json& credential : credentials)
            if (credential.is_object()) {
                column->addWidget(row(credential));
                any = true;
            }
    if (!any) {
        auto* empty = new TextLabel(tr(u"尚未保存保密资料", u"No saved credentials"), TextRole::bodyMedium);
        empty->setObjectName(QStringLiteral("secrets-empty"));
        empty->setColorSlot(ToneSlot::muted);
        column->addWidget(empty);
    }
    return box;
}

QWidget* BotSecretsPage::row(const Json& credential) {
    // The id is copied out as text because the button handlers run long after this reply has been
    // processed. It also makes the object names of the row's parts distinct per credential.
    const QString credentialId = textOf(json::at(credential, "credentialId"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    auto* title = new TextLabel(textOf(json::at(credential, "service")), TextRole::titleSmall);
    title->setObjectName(QStringLiteral("saved-secret-") + credentialId);
    column->addWidget(title);
    const QString purpose = textOf(json::at(credential, "purpose"));
    if (!purpose.isEmpty()) {
        auto* line = new TextLabel(purpose, TextRole::bodyMedium);
        line->setColorSlot(ToneSlot::secondary);
        column->addWidget(line);
    }
    // A credential without a target (or one naming neither an origin nor a path) shows no line.
    const QString target = targetText(credential);
    if (!target.isEmpty()) {
        auto* line = new TextLabel(target, TextRole::bodySmall);
        line->setObjectName(QStringLiteral("saved-secret-target-") + credentialId);
        line->setSelectable(true);
        line->setMonospace(true);
        column->addWidget(line);
    }
    // Only a JSON true counts as enabled. An absent or null value makes the row read as disabled
    // and leaves out both buttons.
    const bool enabled = json::at(credential, "enabled") == true;
    QStringList meta{enabled ? tr(u"已保存", u"Saved") : tr(u"已停用", u"Disabled")};
    // Shown as the node sends it; a credential never used has no such part.
    const Json& lastUsed = json::at(credential, "lastUsedAt");
    if (!lastUsed.is_null()) meta << tr(u"最近使用", u"Last used") + QStringLiteral(": ") + textOf(lastUsed);
    auto* metaLine = new MetaText(meta, TextRole::bodySmall);
    metaLine->setObjectName(QStringLiteral("saved-secret-meta-") + credentialId);
    column->addWidget(metaLine);
    if (enabled) {
        auto* actions = new QHBoxLayout;
        actions->setContentsMargins(0, 4, 0, 0);
        auto* replaceButton = new Button(tr(u"重新交付 / 替换", u"Re-deliver / replace"), Button::Variant::text);
        replaceButton->setObjectName(QStringLiteral("secret-replace-") + credentialId);
        // The id is captured by value here and again in the inner lambda, so neither depends on
        // row() still running.
        replaceButton->onClick([this, credentialId] {
            detach(this, "credential replace", [this, credentialId] { return replace(credentialId); });
        });
        auto* disableButton = new Button(tr(u"停用", u"Disable"), Button::Variant::text);
        disableButton->setObjectName(QStringLiteral("secret-disable-") + credentialId);
        disableButton->onClick([this, credentialId] {
            detach(this, "credential disable", [this, credentialId] { return disable(credentialId); });
        });
        actions->addWidget(replaceButton);
        actions->addWidget(disableButton);
        actions->addStretch(1);
        column->addLayout(actions);
    }
    return new Panel(body, 14);
}

// The id is taken by value so that it lives in the coroutine's frame across the await. A failed
// call shows its error as a notice and leaves the list as it was, without a reload.
QCoro::Task<void> BotSecretsPage::disable(QString credentialId) {
    const QPointer<BotSecretsPage> self(this);
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["credentialId"] = js(credentialId);
    try {
        co_await services_.relay.rpc(QStringLiteral("secrets.disable"), std::move(params), services_.nodeId);
        if (self) pane_->reload();
    } catch (...) {
        if (self) showNotice(services_.motion, this, errorText(std::current_exception()));
    }
}

// Works in two steps: the node first answers with a request, then a card built from that request
// is shown on a page of its own. If the first step fails, no page opens and the list is not
// reloaded.
QCoro::Task<void> BotSecretsPage::replace(QString credentialId) {
    const QPointer<BotSecretsPage> self(this);
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["credentialId"] = js(credentialId);
    // Declared outside the try block because the card is built from it after the error handling is
    // done.
    Json request;
    try {
        request = co_await services_.relay.rpc(QStringLiteral("secrets.replace"), std::move(params), services_.nodeId);
    } catch (...) {
        if (self) showNotice(services_.motion, this, errorText(std::current_exception()));
        co_return;
    }
    // Guards everything below, which reads services_ and uses this page as the starting point for
    // the push.
    if (!self) co_return;
    auto* list = new PageList(560);
    auto* card = new SecretCard(services_, std::move(request));
    card->setObjectName(QStringLiteral("secret-replace-card"));
    list->addWidget(card);
    auto* page = new AppPage(tr(u"替换保密资料", u"Replace credential"), list);
    page->setObjectName(QStringLiteral("secret-replace-page"));
    // The reload has to wait for this await; run earlier, it would fetch the list before the card
    // could have changed anything. The page can disappear meanwhile, hence the second check.
    co_await pushPage(this, page);
    // Whether or not a value went out, the list may have changed.
    if (self) pane_->reload();
}

} // namespace vudozor
