#pragma once

#include "app/platform/platform.h"

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace vudozor::test {

// One journal shared by the fakes, so that a test can check the order of calls across them
// ("tray.release" before "window.destroy").
using CallLog = std::shared_ptr<QStringList>;

// A step of a quit that only writes its name to the journal. The journal is a parameter, so the
// step's frame holds its own reference however long the quit waits before it runs.
QCoro::Task<void> logStep(CallLog log, QString entry);

// A window host that only records: state changes happen at once and emit the signals a window
// manager would. window() is a plain widget that the application can fill.
class FakeWindowHost final : public WindowHost {
    Q_OBJECT
public:
    explicit FakeWindowHost(CallLog log);
    ~FakeWindowHost() override;

    QWidget* window() const override { return widget_.get(); }
    QCoro::Task<void> waitUntilReadyToShow(WindowOptions options) override;
    void show() override;
    void hide() override;
    void focus() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool isVisible() const override { return visible_; }
    bool isMaximized() const override { return maximized_; }
    bool isMinimized() const override { return minimized_; }
    bool isFocused() const override { return focused_; }
    QSize size() const override { return size_; }
    void setPreventClose(bool prevent) override { preventClose_ = prevent; }
    void close() override;
    bool startMove(QPoint globalPos) override;
    void destroy() override;

    // What the window manager would do on its own.
    void userResize(QSize size);
    void blur();

    WindowOptions options;
    bool preventClose() const { return preventClose_; }
    bool destroyed() const { return !widget_; }
    int moves = 0;

private:
    void log(const QString& entry) { log_->append(entry); }
    CallLog log_;
    std::unique_ptr<QWidget> widget_;
    QSize size_;
    bool visible_ = false, maximized_ = false, minimized_ = false, focused_ = false, preventClose_ = false;
};

class FakeTrayHost final : public TrayHost {
    Q_OBJECT
public:
    explicit FakeTrayHost(CallLog log) : log_(std::move(log)) {}

    bool isAvailable() const override { return available; }
    void install(TrayOptions options) override;
    void release() override;
    bool isInstalled() const override { return installed_; }
    bool showMessage(const QString& title, const QString& body) override;

    // Runs the menu entry with this view key; false when there is none.
    bool trigger(const QString& key);
    void click();

    bool available = true;
    TrayOptions options;
    QStringList messages;

private:
    CallLog log_;
    bool installed_ = false;
};

struct ShownNotification {
    int id;
    QString title;
    QString body;
    QString payload;
};

class FakeNotifier final : public OsNotifier {
    Q_OBJECT
public:
    explicit FakeNotifier(CallLog log) : log_(std::move(log)) {}

    QCoro::Task<void> initialize(NotifierSetup setup) override;
    QCoro::Task<void> show(int id, QString title, QString body, QString payload) override;
    std::optional<QString> launchPayload() override { return launch; }

    void click(const QString& payload) { Q_EMIT clicked(payload); }

    bool failInitialize = false;
    bool failShow = false;
    std::optional<QString> launch;
    std::optional<NotifierSetup> setup;
    std::vector<ShownNotification> shown;

private:
    CallLog log_;
};

class FakeFileActions final : public FileActions {
    Q_OBJECT
public:
    QCoro::Task<void> invoke(QString method, QString path) override;
    QStringList calls; // "method path"
};

class FakeUrlOpener final : public UrlOpener {
    Q_OBJECT
public:
    bool open(const QUrl& url) override;
    QList<QUrl> opened;
};

class FakeExitRequests final : public ExitRequests {
    Q_OBJECT
public:
    void request() { Q_EMIT requested(); }
};

// A platform of fakes with in-memory preferences and secrets. The facilities below stay usable
// while the platform lives, also after it has been handed to a shell with take().
class FakePlatform {
public:
    FakePlatform();
    std::unique_ptr<Platform> take() { return std::move(owned_); }

private:
    std::unique_ptr<Platform> owned_ = std::make_unique<Platform>();

public:
    CallLog log = std::make_shared<QStringList>();
    Platform& platform = *owned_;
    MemoryPreferencesStore& preferences;
    MemorySecretStore& secrets;
    FakeWindowHost& window;
    FakeTrayHost& tray;
    FakeNotifier& notifier;
    FakeFileActions& files;
    FakeUrlOpener& urls;
    FakeExitRequests& exitRequests;
};

} // namespace vudozor::test
