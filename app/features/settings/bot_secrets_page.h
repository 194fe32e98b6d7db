#pragma once

#include "app/data/json.h"
#include "app/features/settings/secret_card.h"
#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

namespace vudozor {

class AsyncPane;

// The credentials a bot was allowed to keep ("保密资料"): their metadata only, never a value. An
// enabled one can be disabled or replaced by a new delivery (a secret request card on a page of
// its own); every action ends with a reload of the list.
class BotSecretsPage : public AppPage {
    Q_OBJECT
public:
    BotSecretsPage(SecretCardServices services, QString botId, QWidget* parent = nullptr);

    const QString& botId() const { return botId_; }
    AsyncPane* pane() const { return pane_; }

    QCoro::Task<void> disable(QString credentialId);
    QCoro::Task<void> replace(QString credentialId);

    // What a credential's target shows: its origin, else its path; "" without either.
    static QString targetText(const Json& credential);

private:
    QWidget* build(const Json& data);
    QWidget* row(const Json& credential);
    QString tr(const char16_t* zh, const char16_t* en) const;

    SecretCardServices services_;
    QString botId_;
    AsyncPane* pane_;
};

} // namespace vudozor
