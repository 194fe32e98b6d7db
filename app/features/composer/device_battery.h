#pragma once

#include <QWidget>

#include <memory>
#include <optional>

namespace vudozor {

class Clock;
class ComposerPlatform;
class TextLabel;
class Timer;
class SessionInfo;

// The device's battery level in the composer's status bar ("device-battery"), read when shown,
// every minute and whenever the application comes back to the foreground.
class DeviceBattery : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t kRefreshMs = 60'000;

    // `session` gives the language the reading is told in.
    DeviceBattery(SessionInfo& session, ComposerPlatform& platform, Clock& clock, QWidget* parent = nullptr);
    ~DeviceBattery() override;

    // Takes a new reading and shows it.
    void read();
    QString text() const;

private:
    void present();

    QString inLanguage(const QString& zh, const QString& en) const;

    SessionInfo& session_;
    ComposerPlatform& platform_;
    // None while the first reading is pending; then the level, or none inside when it failed.
    std::optional<std::optional<int>> level_;
    std::unique_ptr<Timer> refresh_;
    TextLabel* label_;
};

} // namespace vudozor
