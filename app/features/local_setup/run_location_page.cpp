/*
 * Offers the two ways to add a computer and gives way to the page chosen. A tap creates the page
 * and passes it to a coroutine, which pushes it over the chooser, waits for it to close and then
 * closes the chooser too. Titles and the local row's state are read again whenever the runtime or
 * the language changes.
 */
#include "app/features/local_setup/run_location_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/local_setup/local_row.h"
#include "app/features/local_setup/local_setup_page.h"
#include "app/local/local_runtime_control.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"

#include <QPointer>

namespace vudozor {

RunLocationPage::RunLocationPage(LocalPageServices services, QWidget* parent)
    : AppPage(QString(), new PageList(560), parent), services_(services) {
    setObjectName(QStringLiteral("run-location-page"));
    // The cast holds because the body is the PageList given to the base constructor above.
    auto* list = static_cast<PageList*>(body());
    runHere_ = new LocalRow(QString(), new IconView(Icon::named("laptop"), 20));
    runHere_->setObjectName(QStringLiteral("run-here"));
    runHere_->setLeadingWidth(24);
    runHere_->setOnTap([this] {
        // Support is asked again at the tap, as the row's enabled state dates from the last
        // refresh.
        if (runHereSupported()) replaceWith(new LocalSetupPage(services_));
    });
    connectServer_ = new LocalRow(QString(), new IconView(Icon::named("dns"), 20));
    connectServer_->setObjectName(QStringLiteral("connect-server"));
    connectServer_->setLeadingWidth(24);
    connectServer_->setOnTap([this] {
        // The page factory is optional; without one the tap does nothing.
        if (services_.pairingPage) replaceWith(services_.pairingPage());
    });
    list->addWidget(new PanelGroup({runHere_, connectServer_}));
    if (services_.runtime) connect(services_.runtime, &LocalRuntimeControl::changed, this, &RunLocationPage::refresh);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &RunLocationPage::refresh);
    refresh();
}

// A missing runtime counts as an unsupported system, so the row is disabled and says so.
bool RunLocationPage::runHereSupported() const {
    return services_.runtime && services_.runtime->supported();
}

void RunLocationPage::refresh() {
    setTitle(services_.tr(u"添加电脑", u"Add computer"));
    runHere_->setTitle(services_.tr(u"在这台电脑运行", u"Run on this computer"));
    const bool supported = runHereSupported();
    runHere_->setEnabled(supported);
    runHere_->setSubtitle(supported ? QString() : services_.tr(u"此系统暂不支持", u"Not supported on this system"));
    connectServer_->setTitle(services_.tr(u"连接远程服务器", u"Connect a remote server"));
}

void RunLocationPage::replaceWith(QWidget* page) {
    // A factory may return null, and then the chooser stays open.
    if (!page) return;
    detach(this, "add computer choice", [&] { return showInstead(page); });
}

QCoro::Task<void> RunLocationPage::showInstead(QWidget* page) {
    // The wait lasts as long as the chosen page is open, and the chooser may be destroyed in that
    // time, so it is closed only if it still exists.
    QPointer<RunLocationPage> self(this);
    co_await pushPage(this, page);
    // The chosen page has closed: the chooser goes with it (a setup page that finished has
    // already closed everything above the first page).
    if (self) closePage(self);
}

} // namespace vudozor
