#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"

#include <QUrl>
#include <QWidget>

#include <optional>

namespace vudozor {

class AsyncPane;

// The Nous account a bot's Hermes profile is signed in to, read-only: the organisation, the
// current plan, the plans with their monthly prices and a way to the provider's own portal.
class SubscriptionPage : public QWidget {
    Q_OBJECT
public:
    SubscriptionPage(ModelPageServices services, QString botId, QWidget* parent = nullptr);

    // The portal address of an answer: only a text that parses as an "https" address.
    static std::optional<QUrl> portalUrl(const Json& answer);

    AsyncPane* pane() const { return pane_; }

private:
    QWidget* build(const Json& answer);

    ModelPageServices services_;
    QString botId_;
    AsyncPane* pane_;
};

} // namespace vudozor
