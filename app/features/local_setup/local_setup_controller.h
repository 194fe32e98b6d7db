#pragma once

#include "app/features/local_setup/local_page_services.h"
#include "app/local/local_location.h"
#include "app/local/local_runtime_control.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vudozor {

// The decisions of the installation page, without its views: the two folder checks, which parts
// show, what the step rows and the action button read, and when the page closes itself. It only
// starts a setup when the user asks, and then closes the page once the node program is online.
class LocalSetupController : public QObject {
    Q_OBJECT
public:
    explicit LocalSetupController(LocalPageServices services, QObject* parent = nullptr);

    const LocalPageServices& services() const { return services_; }
    LocalRuntimeControl* runtime() const { return runtime_; }
    const std::optional<FolderCheck>& check(FolderKind kind) const {
        return kind == FolderKind::runtime ? runtimeCheck_ : dataCheck_;
    }
    bool startedHere() const { return startedHere_; }

    // Some step has left "pending": the progress panel and the step list show.
    bool showsProgress() const;
    int doneSteps() const;
    int stepCount() const;
    // "<k> / <n> steps completed".
    QString progressText() const;
    double progressValue() const;

    // The folder row: the checked path ("…" before the check) and what the check found, and
    // whether the whole subtitle is in the error colour.
    QString folderTitle(FolderKind kind) const;
    QString folderSubtitle(FolderKind kind) const;
    bool folderProblem(FolderKind kind) const;
    bool canChangeFolder() const;

    // The step row's subtitle: the detail unless the step is done.
    QString stepSubtitle(const LocalStep& step) const;
    QString errorText() const;

    // While busy the action is Cancel (enabled only while installing); otherwise Start/Retry.
    bool showsCancel() const;
    bool canCancel() const;
    bool canStart() const;
    QString startLabel() const;

    // The user's actions.
    void start();
    void cancel();
    // Replaces one kind's check with the check of this folder.
    void setFolder(FolderKind kind, const QString& path);
    // Checks both folders of the runtime's location (or the defaults).
    void checkFolders();

Q_SIGNALS:
    // Anything the page shows may read differently.
    void changed();
    // The setup started here is online: the page and everything above the first page close.
    void finished();

private:
    void onRuntimeChanged();
    LocalPlatform platform() const;

    LocalPageServices services_;
    QPointer<LocalRuntimeControl> runtime_;
    std::optional<FolderCheck> runtimeCheck_;
    std::optional<FolderCheck> dataCheck_;
    bool startedHere_ = false;
    bool finished_ = false;
};

} // namespace vudozor
