/*
 * Fetches the subscription state of one bot and lays it out as a read-only page. An AsyncPane
 * calls subscription.get with the bot's id and passes the answer to build, which adds the account
 * line, an error, the current plan, the tiers and the portal button in that order. Parts the
 * answer does not have are mostly left out rather than shown empty. Plan changes are not sent from
 * here; the button only opens the portal link.
 */
#include "app/features/settings/subscription_page.h"

#include "app/data/relay_calls.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// A null value becomes an empty string instead of being turned into text, so callers can test with
// isEmpty, as build does for the error.
QString textOf(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_null() ? QString() : json::text(value);
}

// A list row: title, subtitle and an optional check mark at the end.
QWidget* listRow(const QString& title, const QString& subtitle, bool checked) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLabel(title, TextRole::bodyLarge));
    auto* sub = new TextLabel(subtitle, TextRole::bodySmall);
    sub->setColorSlot(ToneSlot::muted);
    texts->addWidget(sub);
    // The stretch of 1 gives the texts all the spare width, which pushes the check mark to the
    // right edge.
    layout->addLayout(texts, 1);
    if (checked) {
        auto* check = new IconView(Icon::named("check"), 18);
        check->setObjectName(QStringLiteral("subscription-current-mark"));
        layout->addWidget(check);
    }
    return row;
}

} // namespace

SubscriptionPage::SubscriptionPage(ModelPageServices services, QString botId, QWidget* parent)
    : QWidget(parent), services_(services), botId_(std::move(botId)) {
    setObjectName(QStringLiteral("subscription-page"));
    RelayCalls& relay = services_.relay;
    const QString bot = botId_;
    // The loader holds copies of the node and bot ids but only a reference to the relay, so the
    // relay must outlive the pane.
    pane_ = new AsyncPane(
        std::nullopt,
        [&relay, nodeId = services_.nodeId, bot]() -> QCoro::Task<Json> {
            Json params = Json::object();
            params["botId"] = js(bot);
            return relay.rpc(QStringLiteral("subscription.get"), std::move(params), nodeId);
        },
        [this](QWidget*, const Json& data, AsyncPane::Reload) { return build(data); });
    auto* page = new AppPage(services_.tr(u"Nous 订阅", u"Nous subscription"), pane_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
}

// The address comes from the answer and is later opened outside the app, so each condition must
// hold. A value that is not a string, an http address or one without a host gives std::nullopt,
// and build then shows no button.
std::optional<QUrl> SubscriptionPage::portalUrl(const Json& answer) {
    const Json& value = json::at(answer, "portal_url");
    if (!value.is_string()) return std::nullopt;
    const QUrl url(qs(value), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

QWidget* SubscriptionPage::build(const Json& answer) {
    const auto& s = services_;
    auto* list = new PageList(560);
    auto* intro = new TextLabel(s.tr(u"当前 Bot profile 的原生账号状态。套餐变更在官方门户完成；App 不代扣费。",
                                     u"Native account state for this Bot profile. Plan changes happen in the official "
                                     u"portal; the App never charges on your behalf."),
                                TextRole::bodyMedium);
    intro->setWordWrap(true);
    intro->setColorSlot(ToneSlot::secondary);
    list->addWidget(intro);
    list->addSpacing(16);
    // Only a true logged_in shows the organisation; a false, null or missing flag leads to the
    // text for a profile that is not signed in.
    auto* account = new TextLabel(json::isTrue(json::at(answer, "logged_in"))
                                      ? textOf(answer, "org_name")
                                      : s.tr(u"该 profile 尚未登录 Nous", u"This profile is not signed in to Nous"),
                                  TextRole::titleMedium);
    account->setObjectName(QStringLiteral("subscription-account"));
    list->addWidget(account);
    const QString error = textOf(answer, "error");
    if (!error.isEmpty()) {
        auto* notice = new ErrorNotice(error);
        notice->setObjectName(QStringLiteral("subscription-error"));
        list->addWidget(notice);
    }
    // The current plan and the tiers are collected first, so that they share one panel and an
    // empty result can be noticed before the panel is made.
    std::vector<QWidget*> rows;
    const Json& current = json::at(answer, "current");
    if (current.is_object()) {
        QString name = textOf(current, "name");
        // The tier name steps in only when name is null. A name that is present but empty is kept,
        // which is why the Json value is tested and not the converted text.
        if (json::at(current, "name").is_null()) name = textOf(current, "tier_name");
        QWidget* row = listRow(name, textOf(current, "renews_display"), false);
        row->setObjectName(QStringLiteral("subscription-current"));
        rows.push_back(row);
    }
    const Json& tiers = json::at(answer, "tiers");
    if (tiers.is_array()) {
        int index = 0;
        for (const Json& tier : tiers) {
            // Entries that are not objects are skipped before index grows, so the object names
            // have no gaps: an object, a null and another object give subscription-tier-0 and
            // subscription-tier-1.
            if (!tier.is_object()) continue;
            QWidget* row =
                listRow(textOf(tier, "name"), textOf(tier, "dollars_per_month_display") + QStringLiteral(" / month"),
                        json::isTrue(json::at(tier, "is_current")));
            row->setObjectName(QStringLiteral("subscription-tier-%1").arg(index++));
            rows.push_back(row);
        }
    }
    // Without rows, both the spacing and the panel are left out, so no empty frame appears.
    if (!rows.empty()) {
        list->addSpacing(12);
        list->addWidget(new PanelGroup(rows));
    }
    if (const std::optional<QUrl> portal = portalUrl(answer)) {
        list->addSpacing(16);
        auto* open =
            new Button(s.tr(u"打开官方订阅门户", u"Open official subscription portal"), Button::Variant::filled);
        open->setObjectName(QStringLiteral("subscription-portal"));
        open->setLeadingIcon(Icon::named("open_in_new"));
        // The handler runs long after build has returned. It therefore takes a copy of the
        // address, as portal ends with this block, and a reference to the opener itself rather
        // than to a local; the opener must outlive the button.
        UrlOpener& urls = services_.urls;
        const QUrl address = *portal;
        open->onClick([&urls, address] { openLink(urls, address); });
        list->addWidget(open, Qt::AlignLeft);
    }
    return list;
}

} // namespace vudozor
