/*
 * Shows the sources of one node and opens a page for each. An AsyncPane calls providers.list and
 * hands the answer to build, which turns it into a fresh list of widgets. A tap on a row or on the
 * add button creates the target page and passes it to open, which waits until that page is closed
 * and then reloads the pane, so changes made there show up in the list.
 */
#include "app/features/settings/sources_page.h"

#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/features/settings/authorization_page.h"
#include "app/features/settings/custom_source_controller.h"
#include "app/features/settings/custom_source_page.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/status_parts.h"
#include "app/ui/retire_view.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

SourcesPage::SourcesPage(ModelPageServices services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("sources-page"));
    RelayCalls* relay = &services_.relay;
    // The loader keeps its own copy of the node id and runs again on each reload, so the list
    // stays with the node the page was opened for.
    pane_ = new AsyncPane(
        std::nullopt,
        [relay, nodeId = services_.nodeId]() -> QCoro::Task<Json> {
            return relay->rpc(QStringLiteral("providers.list"), Json::object(), nodeId);
        },
        [this](QWidget* current, const Json& data, AsyncPane::Reload) { return build(current, data); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AppPage(services_.tr(u"模型来源", u"Model sources"), pane_));
}

QWidget* SourcesPage::build(QWidget* current, const Json& data) {
    // The pane deletes the old list once this one shows.
    if (current) clearViewKeys(current);
    const SourcesListing listing = SourcesListing::of(data);
    // Until the old list is deleted, both exist and use the same object names, such as
    // sources-add.
    auto* list = new PageList(560);
    list->addWidget(new SectionLabel(services_.tr(u"授权登录", u"Authorized services")));
    auto* providers = new PanelGroup;
    providers->setObjectName(QStringLiteral("sources-providers"));
    for (size_t i = 0; i < listing.providers.size(); ++i) {
        const SourcesListing::Provider& provider = listing.providers[i];
        // The entry is copied into the handler because listing is local to build, while the row
        // and its handler live on after build returns.
        auto* row = new SettingRow(provider.title, QString(), new StatusDot(provider.loggedIn, 8),
                                   [this, entry = provider.entry] {
                                       detach(this, "authorization page",
                                              [this, entry] { return open(new AuthorizationPage(services_, entry)); });
                                   });
        row->setObjectName(QStringLiteral("sources-provider-") + QString::number(i));
        providers->addRow(row);
    }
    list->addWidget(providers);
    // The same page serves for adding and editing: std::nullopt opens it without an existing
    // entry, a custom row below passes its own.
    auto* add = new IconAction(Icon::named("add"), services_.tr(u"新增", u"Add"), [this] {
        detach(this, "custom source page", [this] { return open(new CustomSourcePage(services_, std::nullopt)); });
    });
    add->setObjectName(QStringLiteral("sources-add"));
    list->addWidget(new SectionLabel(services_.tr(u"自定义 API", u"Custom APIs"), add));
    // With no custom sources the panel is left out, but the heading and its add button stay, so a
    // first one can still be added.
    if (!listing.customs.empty()) {
        auto* customs = new PanelGroup;
        customs->setObjectName(QStringLiteral("sources-customs"));
        for (size_t i = 0; i < listing.customs.size(); ++i) {
            const SourcesListing::Custom& custom = listing.customs[i];
            auto* row = new SettingRow(custom.title, custom.baseUrl, nullptr, [this, entry = custom.entry] {
                detach(this, "custom source page",
                       [this, entry] { return open(new CustomSourcePage(services_, entry)); });
            });
            row->setObjectName(QStringLiteral("sources-custom-") + QString::number(i));
            customs->addRow(row);
        }
        list->addWidget(customs);
    }
    return list;
}

// The list page may be destroyed while the pushed page is open, so pane_ is touched only if the
// QPointer still holds after the wait.
QCoro::Task<void> SourcesPage::open(QWidget* page) {
    const QPointer<SourcesPage> self(this);
    co_await pushPage(this, page);
    if (self) pane_->reload();
}

} // namespace vudozor
