#pragma once

#include "app/data/clock.h"
#include "app/data/one_shot.h"
#include "app/local/local_location.h"
#include "app/local/local_runtime_control.h"
#include "app/local/local_settings.h"
#include "app/local/local_system.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QNetworkAccessManager;
class QWidget;

namespace vudozor {

class NativeLib;
class OwnedProcess;
class RuntimeInstaller;
class VudozorClient;

// What the runtime works with; all of it outlives the runtime.
struct LocalRuntimeServices {
    NativeLib& native;
    LocalSystem& system;
    Clock& clock;
    LocalSettings settings;
    // How one-shot commands run; runOwned over `native` when null.
    CommandRunner* commands = nullptr;
};

// The supervisor of the agent on this computer: it follows the client's account, prepares the
// two folders, has the installer put Node.js and the Hermes runtime in place, prepares the
// account's Hermes home and node program, pairs this computer with the account, runs the node
// program as a supervised child, reads its status lines, restarts it on request, rolls a failed
// self-update back and stops it with a grace period. Nothing it does throws to its callers:
// failures end in the `failed` phase with a text and a failed step.
class LocalRuntime : public LocalRuntimeControl {
    Q_OBJECT
public:
    // A runtime for a program without local running: no platform, nothing runs, stop completes at once.
    explicit LocalRuntime(VudozorClient& client, QObject* parent = nullptr);
    LocalRuntime(VudozorClient& client, LocalRuntimeServices services, QObject* parent = nullptr);
    ~LocalRuntime() override;

    VudozorClient& client() const { return client_; }

    // Run once, not awaited, when the client's initialisation has ended.
    virtual QCoro::Task<void> initialize();
    // Whether this computer can run a local agent (known after initialize()).
    const LocalSupport& support() const override { return support_; }
    LocalPhase phase() const override { return phase_; }
    const QString& error() const override { return error_; }
    const std::vector<LocalStep>& steps() const override { return steps_; }
    const std::optional<LocalLocation>& location() const override { return location_; }
    const std::optional<QString>& userId() const override { return userId_; }
    const std::optional<QString>& nodeId() const override { return nodeId_; }
    bool running() const override;
    bool working() const override;

    // Whether the runtime is complete for this account.
    bool ready() const;
    // Install, pair and start; failures land in the phase, the error and the steps.
    QCoro::Task<void> setup(LocalLocation location) override;
    // Starts the node program of the paired account.
    QCoro::Task<void> start() override;
    // Cancels an installation and ends the agent process (stop request, 60 s grace, then kill).
    QCoro::Task<void> stop() override;
    // Cancels a running installation only.
    void cancelSetup() override;
    // Lets the agent control this computer's desktop: "" on success, else the command's output.
    QCoro::Task<QString> grantDesktopControl();

    // The time limits of the supervisor.
    static constexpr int64_t kStopGraceMs = 60'000;
    static constexpr int64_t kReadyMs = 360'000;
    // A restart request from a restarted child that ran less than this repeats the last one; so
    // many repeats in a row wait, one more fails.
    static constexpr int64_t kQuickRestartMs = 60'000;
    static constexpr int kQuickRestartLimit = 5;
    static const QStringList kStepIds;

private:
    // What a task of the runtime began for: the runtime, the account it served then and the stops
    // so far. After each wait a task goes on only while it is `current()`; what it began for an
    // account that is no longer signed in ends there and touches nothing.
    struct Turn {
        QPointer<LocalRuntime> runtime;
        int account = 0;
        int stops = 0;
        bool current() const { return runtime && runtime->accountGeneration_ == account; }
        // A stop came since the task began (only asked while current).
        bool stopped() const { return runtime->generation_ != stops; }
    };
    Turn turn() { return Turn{this, accountGeneration_, generation_}; }

    void follow();
    QCoro::Task<void> switchTo(std::optional<QString> user);
    QCoro::Task<void> runSetup(LocalLocation location);
    // `restart`: the start answers a child's restart request.
    QCoro::Task<void> runStart(bool restart);
    QCoro::Task<void> restartAfter(int64_t waitMs, int generation);
    // Both answer false when the account changed meanwhile; a stop or a cancel since the setup began
    // throws "cancelled".
    QCoro::Task<bool> prepareAccount(RuntimeInstaller& installer, Turn turn);
    QCoro::Task<bool> pair(RuntimeInstaller& installer, Turn turn);
    // After a wait of a setup: see prepareAccount.
    static bool setupGoesOn(const Turn& turn, const RuntimeInstaller& installer, const QString& step);
    std::optional<QString> pairedNode();
    int choosePort();
    void applyUpdateMarkers();
    void onStatus(const QString& line);
    void onExit(OwnedProcess* child, int code);
    void progress(const QString& id, const QString& state, const QString& detail);
    void fail(const QString& step, const QString& text);
    void setPhase(LocalPhase phase);
    void resetSteps();
    QString relayAddress() const;
    QString account() const;
    QString accountPath(const QString& a, const QString& b = {}) const;
    // Every installer made is known here until it goes, so that a stop, an account change and the
    // runtime's end cancel it.
    std::unique_ptr<RuntimeInstaller> makeInstaller(
        std::function<void(const QString&, const QString&, const QString&)> progress);
    void cancelInstallers();
    CommandRunner& commands();

    VudozorClient& client_;
    NativeLib* native_ = nullptr;
    LocalSystem* system_ = nullptr;
    Clock* clock_ = nullptr;
    LocalSettings settings_;
    CommandRunner* commands_ = nullptr;
    std::unique_ptr<CommandRunner> ownCommands_;
    // The downloads' HTTP client: plain, no token (the service's downloads are public).
    QNetworkAccessManager* http_ = nullptr;

    LocalSupport support_;
    std::optional<LocalLocation> location_;
    LocalPhase phase_ = LocalPhase::idle;
    QString error_;
    std::vector<LocalStep> steps_;
    std::optional<QString> userId_;
    std::optional<QString> nodeId_;
    std::unique_ptr<OwnedProcess> process_;
    std::unique_ptr<QFile> log_;
    // The setup's installer, while a setup runs.
    RuntimeInstaller* installer_ = nullptr;
    std::vector<QPointer<RuntimeInstaller>> installers_;
    std::optional<OneShot<Done>> ready_;
    bool stopping_ = false;
    bool following_ = false;
    // Children the runtime asked to stop: their exit is a requested stop whatever its order.
    std::vector<OwnedProcess*> stopRequested_;
    // Restart requests in a row from children that ran less than kQuickRestartMs.
    int quickRestarts_ = 0;
    int64_t childStartedMs_ = 0;
    // The running child was started by a restart request.
    bool childFromRestart_ = false;
    // Changes when a stop or an account change makes a pending restart stale.
    int generation_ = 0;
    // Changes when the followed account changes and when the runtime ends.
    int accountGeneration_ = 0;
    // Counts the starts begun, so that a start a stop overtook leaves a newer start's phase alone.
    int starts_ = 0;
};

// Asks before quitting while local bots work: true to quit. Gives true at once when there is no
// local runtime or it is not working; false when the user cancels or dismisses the question.
QCoro::Task<bool> confirmLocalQuit(QWidget* context, VudozorClient& client, LocalRuntime* runtime);

} // namespace vudozor
