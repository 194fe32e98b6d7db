#include "app/features/settings/settings_page_services.h"

#include "app/data/account_session.h"
#include "app/data/vudozor_client.h"

namespace vudozor {

namespace {

// The client's side of the settings page's account needs.
class ClientSettingsAccount final : public SettingsAccount {
public:
    explicit ClientSettingsAccount(VudozorClient& client) : client_(client) {}

    QString notificationStatus() const override { return client_.notificationStatus(); }
    QString notificationFailure() const override { return client_.notificationFailure(); }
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

SettingsPageServices SettingsPageServices::of(VudozorClient& client, LocalRuntimeControl* runtime,
                                              MotionContext motion, UrlOpener& urls, SettingsPageLinks links) {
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
