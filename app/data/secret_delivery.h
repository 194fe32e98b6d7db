#pragma once

#include "app/data/json.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// The context label bound into every secret delivery. The node program decrypts with the same
// text, so it is part of the contract with that program and never changes within version 1.
inline constexpr char kSecretDeliveryLabel[] = "vudozor-secret-v1";
static_assert(sizeof(kSecretDeliveryLabel) - 1 == 17);

// The bytes that bind an envelope to one node, bot and request: the compact JSON list
// [label, nodeId, botId, requestId] in UTF-8. They select the key (HKDF info) and authenticate the
// ciphertext (GCM additional data), so an envelope cannot be replayed for another request.
QByteArray secretDeliveryInfo(const QString& nodeId, const QString& botId, const QString& requestId);

// Encrypts the values a user typed for a bot's secret request so that only the requesting node
// can read them; the relay and the service see only the envelope
// {version: 1, publicKey, salt, nonce, ciphertext, tag} (standard Base64 with padding).
//
// A fresh X25519 key pair is made for each envelope; the key is HKDF-SHA-256 of the shared
// secret with a 32-byte random salt and the binding info; the fields, as compact JSON, are
// sealed with AES-256-GCM under a random 12-byte nonce with the info as additional data.
//
// fields must be a JSON object of texts. A publicKey that is not strict Base64 raises
// FormatException; one that is not a usable 32-byte X25519 key raises ArgumentError.
QCoro::Task<Json> encryptSecretDelivery(QString botId, Json fields, QString nodeId, QString publicKey,
                                        QString requestId);

} // namespace vudozor
