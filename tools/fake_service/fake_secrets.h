#pragma once

#include "tools/fake_service/wire_json.h"

#include <QByteArray>
#include <QString>

namespace vudozor::fake {

// The X25519 key pair of a simulated node: its public half goes out with a secret request, its
// private half opens the envelopes that clients send back. Written independently of the client's
// sealing code (another key-derivation API), so that the two check each other.
class NodeKeyPair {
public:
    // A fresh random key pair.
    NodeKeyPair();
    // The key pair of a known 32-byte private key (for fixed test vectors).
    static NodeKeyPair fromPrivateKey(const QByteArray& privateKey);

    const QByteArray& publicKey() const { return publicKey_; }
    QString publicKeyBase64() const { return QString::fromLatin1(publicKey_.toBase64()); }

    // Opens an envelope bound to this node, bot and request and returns the fields it carries.
    // Throws std::runtime_error when anything does not fit: a malformed envelope, another key,
    // another binding, or a changed byte (the GCM tag check).
    Json open(const Json& envelope, const QString& nodeId, const QString& botId, const QString& requestId) const;

private:
    NodeKeyPair(QByteArray privateKey, QByteArray publicKey)
        : privateKey_(std::move(privateKey)), publicKey_(std::move(publicKey)) {}

    QByteArray privateKey_;
    QByteArray publicKey_;
};

} // namespace vudozor::fake
