/*
 * Builds the installation page once and afterwards only rewrites it from the controller. Clicks go
 * to the controller, its changed() signal runs refresh(), and refresh() reads each text,
 * visibility and enabled state anew, so the widgets hold no decisions. The step rows are the
 * exception, as they are thrown away and built again on each refresh. Choosing a folder is a
 * coroutine that waits for the picker service and hands the path to the controller. When the
 * controller reports the end of a setup, pages are popped from the outermost navigator.
 */
#include "app/features/local_setup/local_setup_page.h"

#include "app/data/detach.h"
#include "app/features/local_setup/local_row.h"
#include "app/features/local_setup/local_setup_controller.h"
#include "app/features/local_setup/local_texts.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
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

// The labels start empty because refresh() fills them in the session's language. The controller is
// a child of the page and goes with it.
LocalSetupPage::LocalSetupPage(LocalPageServices services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("local-setup-page"));
    controller_ = new LocalSetupController(services_, this);
    auto* list = new PageList(560);
    page_ = new AppPage(QString(), list, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(page_);

    auto* progressBody = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressBody);
    progressColumn->setContentsMargins(16, 14, 16, 14);
    progressColumn->setSpacing(10);
    auto* progressHead = new QHBoxLayout;
    progressTitle_ = new TextLabel(QString(), TextRole::titleSmall);
    // The stretch gives the title all spare width, which keeps the count at the right edge.
    progressHead->addWidget(progressTitle_, 1);
    progressCount_ = new TextLabel(QString(), TextRole::bodySmall);
    progressCount_->setObjectName(QStringLiteral("local-install-count"));
    progressCount_->setColorSlot(ToneSlot::secondary);
    progressHead->addWidget(progressCount_);
    progressColumn->addLayout(progressHead);
    progressBar_ = new ProgressLine;
    progressBar_->setObjectName(QStringLiteral("local-install-progress"));
    progressColumn->addWidget(progressBar_);
    progress_ = new Panel(progressBody, 14, false);
    progress_->setObjectName(QStringLiteral("local-progress-panel"));
    list->addWidget(progress_);
    list->addSpacing(12);

    // Makes one folder row and hands its button back through the reference, because refresh() sets
    // the button's text and state apart from the row. The click handler copies the kind, as it
    // runs long after this call has returned.
    auto folderRow = [this](FolderKind kind, Button*& change) {
        const QString name = kind == FolderKind::runtime ? QStringLiteral("runtime") : QStringLiteral("data");
        change = new Button(QString(), Button::Variant::text);
        change->setObjectName(QStringLiteral("folder-%1-change").arg(name));
        change->onClick([this, kind] { changeFolder(kind); });
        auto* row = new LocalRow(QString(), nullptr, change);
        row->setObjectName(QStringLiteral("folder-%1").arg(name));
        // The path and its finding need two lines; the third leaves room for a long path to wrap.
        row->setMaxLines(3);
        return row;
    };
    runtimeRow_ = folderRow(FolderKind::runtime, runtimeChange_);
    dataRow_ = folderRow(FolderKind::data, dataChange_);
    list->addWidget(new PanelGroup({runtimeRow_, dataRow_}));
    list->addSpacing(12);

    // Keeps the steps' place in the list, between folders and error, while the group inside it is
    // replaced.
    stepsHolder_ = new QWidget;
    stepsHolder_->setObjectName(QStringLiteral("local-steps"));
    auto* stepsLayout = new QVBoxLayout(stepsHolder_);
    // The gap below the steps is the holder's own margin instead of list spacing, so it disappears
    // when the holder is hidden.
    stepsLayout->setContentsMargins(0, 0, 0, 12);
    list->addWidget(stepsHolder_);

    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("local-error"));
    list->addWidget(error_);
    list->addSpacing(8);

    auto* actions = new QHBoxLayout;
    cancel_ = new Button(QString(), Button::Variant::outlined);
    cancel_->setObjectName(QStringLiteral("cancel-local"));
    cancel_->onClick([this] { controller_->cancel(); });
    start_ = new Button(QString(), Button::Variant::filled);
    start_->setObjectName(QStringLiteral("start-local"));
    start_->onClick([this] { controller_->start(); });
    auto* actionRow = new QWidget;
    actionRow->setLayout(actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(start_);
    list->addWidget(actionRow);

    connect(controller_, &LocalSetupController::changed, this, &LocalSetupPage::refresh);
    connect(controller_, &LocalSetupController::finished, this, &LocalSetupPage::closeToFirstPage);
    // The controller checked the folders in its constructor, before the connections above existed,
    // so the first state has to be read here.
    refresh();
}

// Reads the whole state again on each call and keeps nothing from the last one, so it may run any
// number of times and in any phase.
void LocalSetupPage::refresh() {
    const LocalSetupController& c = *controller_;
    page_->setTitle(services_.tr(u"在这台电脑运行", u"Run on this computer"));
    const bool progress = c.showsProgress();
    progress_->setVisible(progress);
    progressTitle_->setText(services_.tr(u"安装进度", u"Installation progress"));
    progressCount_->setText(c.progressText());
    progressBar_->setValue(c.progressValue());
    // The bar is only painted and has no text of its own, so assistive tools get the count as its
    // name.
    progressBar_->setAccessibleName(c.progressText());
    for (FolderKind kind : {FolderKind::runtime, FolderKind::data}) {
        LocalRow* row = kind == FolderKind::runtime ? runtimeRow_ : dataRow_;
        Button* change = kind == FolderKind::runtime ? runtimeChange_ : dataChange_;
        row->setTitle(c.folderTitle(kind));
        row->setSubtitle(c.folderSubtitle(kind), c.folderProblem(kind));
        change->setText(services_.tr(u"更改", u"Change"));
        change->setEnabled(c.canChangeFolder());
    }
    rebuildSteps();
    // Uses the same flag as the progress panel, so the two appear and vanish together.
    stepsHolder_->setVisible(progress);
    error_->setText(c.errorText());
    cancel_->setText(services_.tr(u"取消", u"Cancel"));
    cancel_->setVisible(c.showsCancel());
    cancel_->setEnabled(c.canCancel());
    start_->setText(c.startLabel());
    // The opposite of the Cancel button's condition, so exactly one of the two buttons shows.
    start_->setVisible(!c.showsCancel());
    start_->setEnabled(c.canStart());
}

// Replaces the whole group, since a step's state decides which kind of view leads its row. Without
// a runtime or progress the old rows go and none are made.
void LocalSetupPage::rebuildSteps() {
    if (steps_) {
        // Deletion waits for the event loop, so without hiding them the old rows could show beside
        // the new ones until then.
        steps_->hide();
        steps_->deleteLater();
        // Cleared before the early return below, which would otherwise leave a pointer to a group
        // about to be deleted.
        steps_ = nullptr;
    }
    LocalRuntimeControl* runtime = controller_->runtime();
    if (!runtime || !controller_->showsProgress()) return;
    std::vector<QWidget*> rows;
    for (const LocalStep& step : runtime->steps()) {
        QWidget* mark = nullptr;
        // The leading box must fit its mark: 20 holds the 18-pixel icons and the dot, while the
        // running text needs the 64 set below.
        int width = 20;
        if (step.state == QLatin1String("done")) {
            auto* check = new IconView(Icon::named("check"), 18);
            check->setColorSlot(ToneSlot::ink);
            mark = check;
        } else if (step.state == QLatin1String("running")) {
            auto* shining = new ShiningText(services_.motion);
            QFont small = shining->font();
            small.setPixelSize(12);
            shining->setFont(small);
            mark = shining;
            width = 64;
        } else if (step.state == QLatin1String("failed")) {
            auto* cross = new IconView(Icon::named("close"), 18);
            cross->setColorSlot(ToneSlot::danger);
            mark = cross;
        } else {
            // Pending steps, and any state not named above, get the plain dot.
            mark = new StatusDot(false, 8);
        }
        auto* row = new LocalRow(localStepLabel(services_.zh(), step.id), mark);
        row->setObjectName(QStringLiteral("local-step-%1").arg(step.id));
        row->setLeadingWidth(width);
        row->setMaxLines(2);
        row->setSubtitle(controller_->stepSubtitle(step));
        rows.push_back(row);
    }
    steps_ = new PanelGroup(rows);
    stepsHolder_->layout()->addWidget(steps_);
}

void LocalSetupPage::changeFolder(FolderKind kind) {
    // The picker is optional, and folders must not change under a busy runtime; in both cases the
    // click does nothing.
    if (!services_.pickFolder || !controller_->canChangeFolder()) return;
    detach(this, "folder choice", [&] { return chooseFolder(kind); });
}

QCoro::Task<void> LocalSetupPage::chooseFolder(FolderKind kind) {
    const QString title = kind == FolderKind::runtime ? services_.tr(u"选择运行环境目录", u"Choose the runtime folder")
                                                      : services_.tr(u"选择数据目录", u"Choose the data folder");
    // This refers into the controller and is read only before the wait; the path is copied into
    // the start folder for the picker.
    const std::optional<FolderCheck>& current = controller_->check(kind);
    const QString start = current ? current->path : QString();
    // The page can be destroyed while the picker is open. The controller would go with it, so this
    // guard is tested before either is touched again.
    QPointer<LocalSetupPage> self(this);
    const std::optional<QString> chosen = co_await services_.pickFolder(this, title, start);
    // A cancelled picker changes nothing.
    if (!self || !chosen) co_return;
    controller_->setFolder(kind, *chosen);
}

void LocalSetupPage::closeToFirstPage() {
    // The outermost navigator holds the first page; pages in sheets sit in inner ones.
    Navigator* outer = Navigator::of(this);
    // Climbs from each navigator's parent to the next one out. The search starts at the parent so
    // that it can move past the navigator already found, and the walk ends when nothing new turns
    // up.
    while (outer && outer->parentWidget()) {
        Navigator* above = Navigator::of(outer->parentWidget());
        if (!above || above == outer) break;
        outer = above;
    }
    if (!outer) return;
    // Depth 0 means only the first page is left. A refused pop ends the loop, which would
    // otherwise go on with the depth unchanged.
    while (outer->depth() > 0)
        if (!outer->pop()) break;
}

} // namespace vudozor
