#pragma once

#include "app/data/json.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <string>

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
// The values given are wiped once sealed (or once sealing failed): the caller hands over its last
// copy.
//
// A fresh X25519 key pair is made for each envelope; the key is HKDF-SHA-256 of the shared
// secret with a 32-byte random salt and the binding info; the fields, as compact JSON, are
// sealed with AES-256-GCM under a random 12-byte nonce with the info as additional data.
//
// fields must be a JSON object of texts. A publicKey that is not strict Base64 raises
// FormatException; one that is not a usable 32-byte X25519 key raises ArgumentError.
QCoro::Task<Json> encryptSecretDelivery(QString botId, Json fields, QString nodeId, QString publicKey,
                                        QString requestId);

// Overwrite a secret where it lies, then let it go. A Qt buffer is overwritten even while other
// strings share it: each of them holds the same secret, and a write that detached first would
// change a fresh copy and leave the original to be freed as it was. Read-only literal data holds
// no secret and is left alone. The spare room behind a text is overwritten too, since a longer
// text may have stood there.
void wipeSecret(QString& text);
void wipeSecret(QByteArray& bytes);
void wipeSecret(std::string& text);
// The texts of a text, or of a map or list of texts (the values of a secret request), then the
// value itself, which becomes null.
void wipeSecret(Json& value);

} // namespace vudozor
