#pragma once

#include "app/data/secret_store.h"

namespace vudozor {

// The platform's protected secret store through QtKeychain: the Secret Service (or KWallet) on
// Linux, the Credential Manager on Windows. Its plain-file fallback stays off: when no keyring
// is reachable every operation fails with PlatformException("secret_store", …) instead.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("vudozor"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

} // namespace vudozor
