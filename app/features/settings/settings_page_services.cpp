#include "app/features/settings/settings_page_services.h"

#include "app/data/account_session.h"
#include "app/data/vudozor_client.h"

namespace vudozor {

namespace {

// The client's side of the settings page's account needs.
class ClientSettingsAccount final : public SettingsAccount {
public:
    explicit ClientSettingsAccount(VudozorClient& client) : client_(client) {}

    QString notificationStatus() const override {
        return client_.notificationsEnabled()
                   ? client_.tr(QStringLiteral("通知已开启"), QStringLiteral("Notifications enabled"))
                   : QString();
    }
    QString notificationFailure() const override {
        switch (client_.notificationFailure()) {
        case NotificationFailure::none: return {};
        case NotificationFailure::unavailable:
            return client_.tr(QStringLiteral("系统通知不可用。请检查通知权限；Android 还需要可用的 Google 服务。"),
                              QStringLiteral("System notifications are unavailable. Check permission; Android also "
                                             "requires Google services."));
        case NotificationFailure::cannotShow:
            return client_.tr(QStringLiteral("无法显示系统通知，请检查系统设置"),
                              QStringLiteral("Cannot show a notification. Check system settings."));
        }
        return {};
    }
    QCoro::Task<Json> request(QString path, QString method, Json body) override {
        return client_.session().request(std::move(path), std::move(method), std::move(body));
    }
    QCoro::Task<void> clearSession() override { return client_.clearSession(); }

private:
    // The client outlives every page.
    VudozorClient& client_;
};

} // namespace

QString SettingsPageServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

SettingsPageServices SettingsPageServices::of(VudozorClient& client, LocalRuntimeControl* runtime, MotionContext motion,
                                              UrlOpener& urls, SettingsPageLinks links) {
    return SettingsPageServices{client,
                                client,
                                client.preferences(),
                                std::make_shared<ClientSettingsAccount>(client),
                                runtime,
                                motion,
                                ModelPageServices{client, client, client.nodeRegistry(), client.clock(), motion, urls},
                                std::move(links)};
}

} // namespace vudozor
