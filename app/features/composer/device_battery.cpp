/*
 * Keeps a label in step with the device's battery. The timer, the return to the foreground and a
 * first delayed call all lead to read(), which stores the platform's answer and has present() turn
 * it into text. The language is looked up while presenting, so a change of language shows with the
 * next reading.
 */
#include "app/features/composer/device_battery.h"

#include "app/data/clock.h"
#include "app/data/session_info.h"
#include "app/features/composer/composer_platform.h"
#include "app/ui/text_label.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>

namespace vudozor {

DeviceBattery::DeviceBattery(SessionInfo& session, ComposerPlatform& platform, Clock& clock, QWidget* parent)
    : QWidget(parent), session_(session), platform_(platform) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new TextLabel(QString(), TextRole::labelSmall);
    label_->setObjectName(QStringLiteral("device-battery"));
    layout->addWidget(label_);
    refresh_ = clock.createTimer(false, [this] { read(); });
    refresh_->start(kRefreshMs);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) read();
    });
    // Shows the pending text at once; the first reading waits for the event loop, so building the
    // widget does not wait for the battery.
    present();
    QTimer::singleShot(0, this, &DeviceBattery::read);
}

// Defined here because the header only declares Timer, and unique_ptr needs the full type to
// delete it.
DeviceBattery::~DeviceBattery() = default;

void DeviceBattery::read() {
    // The assignment fills the outer optional even when the platform returns none, which is how a
    // failed reading differs from a pending one.
    level_ = platform_.batteryLevel();
    present();
}

QString DeviceBattery::text() const {
    return label_->text();
}

QString DeviceBattery::inLanguage(const QString& zh, const QString& en) const {
    return session_.zh() ? zh : en;
}

void DeviceBattery::present() {
    if (!level_)
        label_->setText(inLanguage(QStringLiteral("读取电量…"), QStringLiteral("Reading battery…")));
    else if (!*level_)
        label_->setText(inLanguage(QStringLiteral("本机无可用电池"), QStringLiteral("Device battery unavailable")));
    else
        label_->setText(inLanguage(QStringLiteral("本机电量"), QStringLiteral("Device battery")) +
                        QStringLiteral(": ") + QString::number(**level_) + QLatin1Char('%'));
}

} // namespace vudozor
