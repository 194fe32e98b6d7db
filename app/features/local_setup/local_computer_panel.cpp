/*
 * Shows the local runtime's state and its two folders as rows, and lets the user start or stop it.
 * The constructor builds and wires the rows once; refresh() then fills in texts and visibility,
 * and runs again when the runtime or the language changes. The query methods read the runtime
 * afresh on each call, so a click acts on its present state rather than on what was last drawn.
 * The runtime pointer may be null and is checked before use.
 */
#include "app/features/local_setup/local_computer_panel.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/local_setup/local_row.h"
#include "app/features/local_setup/local_setup_page.h"
#include "app/features/local_setup/local_texts.h"
#include "app/local/local_runtime_control.h"
#include "app/platform/file_actions.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

LocalComputerPanel::LocalComputerPanel(LocalPageServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("local-computer-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 14);

    auto* mark = new QWidget;
    auto* markLayout = new QHBoxLayout(mark);
    markLayout->setContentsMargins(0, 0, 0, 0);
    auto* shining = new ShiningText(services_.motion);
    QFont small = shining->font();
    small.setPixelSize(12);
    shining->setFont(small);
    // Both marks sit in the same leading slot; refresh() shows one of them at a time.
    busyMark_ = shining;
    dot_ = new StatusDot(false, 8);
    markLayout->addWidget(busyMark_);
    markLayout->addWidget(dot_);

    button_ = new Button(QString(), Button::Variant::outlined);
    button_->setObjectName(QStringLiteral("local-status-action"));
    button_->onClick([this] {
        // Worked out at the click, since the runtime may have changed since the button's text was
        // set.
        const Action now = action();
        detach(this, "local runtime action", [&] { return runAction(now); });
    });
    status_ = new LocalRow(QString(), mark, button_);
    status_->setObjectName(QStringLiteral("local-status"));
    status_->setMaxLines(3);
    status_->setOnTap([this] {
        if (rowOpensSetup())
            detach(this, "local setup page", [&] { return pushPage(this, new LocalSetupPage(services_)); });
    });

    // Builds one folder row and stores its button in the member passed as `open`. The click
    // handler copies `runtime`, as the parameter is gone by then, and looks the path up when
    // clicked.
    auto folder = [this](const char* key, IconAction*& open, bool runtime) {
        open = new IconAction(Icon::named("folder_open"), QString(),
                              [this, runtime] { openFolder(runtime ? runtimeFolder() : dataFolder()); });
        open->setObjectName(QStringLiteral("%1-open").arg(QLatin1String(key)));
        auto* row = new LocalRow(QString(), nullptr, open);
        row->setObjectName(QLatin1String(key));
        row->setMaxLines(2);
        return row;
    };
    runtimeRow_ = folder("local-runtime-folder", openRuntime_, true);
    dataRow_ = folder("local-data-folder", openData_, false);
    group_ = new PanelGroup({status_, runtimeRow_, dataRow_});
    column->addWidget(group_);

    if (services_.runtime)
        connect(services_.runtime, &LocalRuntimeControl::changed, this, &LocalComputerPanel::refresh);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &LocalComputerPanel::refresh);
    refresh();
}

// True means that runtime, location and user id are all present; the folder methods rely on this
// before they dereference them.
bool LocalComputerPanel::shown() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    return runtime && runtime->location() && runtime->userId();
}

QString LocalComputerPanel::statusText() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    if (!runtime) return {};
    // An error takes the place of the phase label.
    if (!runtime->error().isEmpty()) return localErrorText(services_.zh(), runtime->error());
    return localPhaseLabel(services_.zh(), runtime->phase());
}

LocalComputerPanel::Action LocalComputerPanel::action() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    // Without a node id there is nothing to start or stop, and while busy no second action is
    // offered; refresh() hides the button for `none`.
    if (!runtime || !runtime->nodeId() || runtime->busy()) return Action::none;
    return runtime->running() ? Action::stop : Action::start;
}

bool LocalComputerPanel::rowOpensSetup() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    return runtime && (!runtime->nodeId() || runtime->phase() == LocalPhase::failed);
}

QString LocalComputerPanel::runtimeFolder() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    return shown() ? runtime->location()->runtime() : QString();
}

QString LocalComputerPanel::dataFolder() const {
    const LocalRuntimeControl* runtime = services_.runtime;
    // shown() must come first, since it proves that userId() holds a value. An id that fails the
    // check gives an empty path, which disables the open button.
    if (!shown() || !isSafeAccountId(*runtime->userId())) return {};
    return runtime->location()->account(*runtime->userId());
}

void LocalComputerPanel::refresh() {
    const bool visible = shown();
    // Hidden inside rather than itself: the panel keeps its place in the settings' column.
    group_->setVisible(visible);
    // The bottom margin goes too, so a hidden panel leaves no gap in the column.
    layout()->setContentsMargins(0, 0, 0, visible ? 14 : 0);
    // Hidden rows keep their old texts; the refresh that shows them again fills them in first.
    if (!visible) return;
    const LocalRuntimeControl* runtime = services_.runtime;
    busyMark_->setVisible(runtime->busy());
    dot_->setVisible(!runtime->busy());
    // The cast holds because the constructor makes dot_ a StatusDot; its type there and here must
    // change together.
    static_cast<StatusDot*>(dot_)->setOn(runtime->phase() == LocalPhase::online);
    status_->setTitle(services_.tr(u"这台电脑", u"This computer"));
    status_->setSubtitle(statusText());
    const Action now = action();
    button_->setVisible(now != Action::none);
    button_->setText(now == Action::stop ? services_.tr(u"停止", u"Stop") : services_.tr(u"启动", u"Start"));
    status_->setTappable(rowOpensSetup());
    runtimeRow_->setTitle(services_.tr(u"运行环境目录", u"Runtime folder"));
    runtimeRow_->setSubtitle(runtimeFolder());
    dataRow_->setTitle(services_.tr(u"数据目录", u"Data folder"));
    dataRow_->setSubtitle(dataFolder());
    for (IconAction* open : {openRuntime_, openData_}) open->setToolTip(services_.tr(u"打开", u"Open"));
    openData_->setEnabled(!dataFolder().isEmpty());
}

void LocalComputerPanel::openFolder(const QString& path) {
    // An empty path means that no folder is known, so nothing is invoked.
    if (path.isEmpty()) return;
    FileActions* files = &services_.files;
    detach(this, "open local folder", [&] { return files->invoke(QStringLiteral("open"), path); });
}

// Takes the action by value, so the coroutine keeps its own copy while suspended.
QCoro::Task<void> LocalComputerPanel::runAction(Action action) {
    // Turns null if the runtime is destroyed, hence the check before use. No member of the panel
    // is read after either co_await.
    QPointer<LocalRuntimeControl> runtime = services_.runtime;
    if (!runtime) co_return;
    if (action == Action::stop)
        co_await runtime->stop();
    else if (action == Action::start)
        co_await runtime->start();
}

} // namespace vudozor
