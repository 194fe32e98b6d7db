/*
 * Turns a map of texts into an encrypted envelope for one node and overwrites the plaintext
 * afterwards. encryptSecretDelivery owns the fields and wipes them on success and on failure
 * alike. sealSecretDelivery does the cryptography in a fixed order, since each result feeds the
 * next: shared secret, derived key, ciphertext and tag. OpenSSL objects sit in unique_ptr and key
 * bytes in SecretBytes, so a throw at any step still frees and cleanses them.
 */
#include "app/data/secret_delivery.h"

#include "app/data/errors.h"

#include <QScopeGuard>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace vudozor {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSaltBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct KdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Key material is wiped from memory as soon as the envelope is sealed.
template <size_t N>
struct SecretBytes {
    std::array<unsigned char, N> bytes{};
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object that is
    // about to die.
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    unsigned char* data() { return bytes.data(); }
};

[[noreturn]] void cryptoFailure(const char* step) {
    throw StateError(QStringLiteral("Secret encryption failed: %1").arg(QLatin1String(step)));
}

// Any result but 1 means the buffer cannot be relied on as random, so it must not become a salt or
// nonce.
void randomBytes(unsigned char* out, size_t n) {
    if (RAND_bytes(out, int(n)) != 1) cryptoFailure("random generator");
}

QByteArray base64(const unsigned char* data, size_t n) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(n)).toBase64();
}

Pkey peerKey(const QString& publicKey) {
    // Standard Base64 with padding, strictly: toLatin1 turns anything outside Latin-1 into "?",
    // which the decoder refuses, and a length that is not a multiple of 4 lacks its padding.
    const auto decoded = QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without error to zero bytes, so it is tested apart. A 32-byte key
    // takes 44 characters with its padding; without it there are 43, and 43 % 4 = 3 is refused.
    if (!decoded || publicKey.isEmpty() || publicKey.size() % 4 != 0)
        throw FormatException(QStringLiteral("Invalid Base64 in the node's public key"));
    // Must precede the key's construction, which reads kKeyBytes bytes whatever the decoded length
    // is.
    if (decoded.decoded.size() != qsizetype(kKeyBytes))
        throw ArgumentError(QStringLiteral("The node's public key has %1 bytes, not 32").arg(decoded.decoded.size()));
    Pkey key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), kKeyBytes));
    if (!key) throw ArgumentError(QStringLiteral("The node's public key is not an X25519 key"));
    return key;
}

// The JSON text of the fields, checked to be a map of texts (the request card's form values).
// The fields are read where they are: a copy would be one more to wipe.
QByteArray plaintextOf(const Json& fields) {
    if (!fields.is_object()) (void)json::object(fields); // the usual TypeError
    for (const auto& [name, value] : fields.items())
        if (!value.is_string())
            throw TypeError(
                QStringLiteral("expected text for the secret field '%1'").arg(QString::fromStdString(name)));
    std::string text = json::dump(fields);
    // The plaintext now exists twice. The std::string is wiped here; the returned QByteArray is
    // left for the caller to wipe.
    QByteArray plaintext(text.data(), qsizetype(text.size()));
    wipeSecret(text);
    return plaintext;
}

// Overwrites the whole buffer of a Qt text, including room before and after the characters.
template <typename Text>
void wipeSharedBuffer(Text& text) {
    auto& data = text.data_ptr();
    if (data.isMutable()) {
        // data() points at the first character, so stepping back over the free room reaches the
        // start of the allocation. The capacity counts characters, not bytes: 10 QString
        // characters of 2 bytes each make 20 bytes to overwrite.
        auto* start = data.data() - data.freeSpaceAtBegin();
        OPENSSL_cleanse(start, size_t(data.allocatedCapacity()) * sizeof(*start));
    }
    text.clear();
}

} // namespace

// JSON quoting keeps the borders between the ids: "a", "bc" and "ab", "c" give different bytes,
// where plain joining would give the same. Any change to these bytes changes both the derived key
// and the authenticated data.
QByteArray secretDeliveryInfo(const QString& nodeId, const QString& botId, const QString& requestId) {
    Json info = Json::array({kSecretDeliveryLabel, nodeId.toStdString(), botId.toStdString(), requestId.toStdString()});
    return QByteArray::fromStdString(json::dump(info));
}

namespace {

Json sealSecretDelivery(const QString& botId, const Json& fields, const QString& nodeId, const QString& publicKey,
                        const QString& requestId) {
    QByteArray plaintext = plaintextOf(fields);
    // Set before peerKey, the first later step that can throw, so that a bad public key does not
    // leave the plaintext behind.
    const auto wipe = qScopeGuard([&plaintext]() {
        if (!plaintext.isEmpty()) OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
    });

    const Pkey peer = peerKey(publicKey);

    // 1. A key pair for this envelope only.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> genCtx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    // Null makes OpenSSL allocate the key; own takes it over right after the check and frees it on
    // every later exit.
    EVP_PKEY* rawOwn = nullptr;
    if (!genCtx || EVP_PKEY_keygen_init(genCtx.get()) != 1 || EVP_PKEY_keygen(genCtx.get(), &rawOwn) != 1)
        cryptoFailure("key generation");
    const Pkey own(rawOwn);
    std::array<unsigned char, kKeyBytes> ownPublic{};
    size_t ownPublicLength = ownPublic.size();
    if (EVP_PKEY_get_raw_public_key(own.get(), ownPublic.data(), &ownPublicLength) != 1 || ownPublicLength != kKeyBytes)
        cryptoFailure("public key");

    // 2. The shared secret. OpenSSL refuses an all-zero result, which a low-order public key
    // would give: such a key would make the envelope readable by anyone.
    SecretBytes<kKeyBytes> shared;
    size_t sharedLength = kKeyBytes;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> deriveCtx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!deriveCtx || EVP_PKEY_derive_init(deriveCtx.get()) != 1) cryptoFailure("key agreement");
    // Failures here raise ArgumentError, not StateError, because at this point the node's key is
    // the input in question.
    if (EVP_PKEY_derive_set_peer(deriveCtx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(deriveCtx.get(), shared.data(), &sharedLength) != 1 || sharedLength != kKeyBytes)
        throw ArgumentError(QStringLiteral("Key agreement with the node's public key failed"));

    // 3, 4. Salt and binding info.
    std::array<unsigned char, kSaltBytes> salt{};
    randomBytes(salt.data(), salt.size());
    QByteArray info = secretDeliveryInfo(nodeId, botId, requestId);

    // 5. HKDF-SHA-256, extract and expand.
    SecretBytes<kKeyBytes> key;
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> kdfCtx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!kdfCtx) cryptoFailure("key derivation");
    // The parameters store pointers, not copies, so digest, shared, salt and info must stay alive
    // and unchanged until EVP_KDF_derive returns. A size of 0 for the digest name means its length
    // is found by strlen.
    char digest[] = "SHA256";
    const OSSL_PARAM kdfParams[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), kKeyBytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(kdfCtx.get(), key.data(), kKeyBytes, kdfParams) != 1) cryptoFailure("key derivation");

    // 6. AES-256-GCM with the info as additional data.
    std::array<unsigned char, kNonceBytes> nonce{};
    // The key is derived anew for each envelope, so a nonce that happened to repeat in another
    // envelope would not meet the same key.
    randomBytes(nonce.data(), nonce.size());
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cipher(EVP_CIPHER_CTX_new());
    QByteArray ciphertext(plaintext.size(), Qt::Uninitialized);
    std::array<unsigned char, kTagBytes> tag{};
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(ciphertext.data());
    // The order matters: cipher, nonce length, then key and nonce, then the additional data (null
    // output), then the plaintext, and the tag only after the final call. The additional data's
    // count in written is replaced by the plaintext's, so out + written is the end of the
    // ciphertext.
    if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(cipher.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(cipher.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(info.constData()),
                          int(info.size())) != 1 ||
        EVP_EncryptUpdate(cipher.get(), out, &written, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                          int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), out + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag.data()) != 1)
        cryptoFailure("encryption");
    ciphertext.truncate(written + finalWritten);

    // 7. The envelope, keys in the order the node reads them.
    Json envelope = Json::object();
    envelope["version"] = 1;
    // This is the one-time public half; with its own private key the node reaches the same shared
    // secret. The binding info is not sent, so the node has to rebuild it from the ids it knows.
    envelope["publicKey"] = base64(ownPublic.data(), ownPublic.size()).toStdString();
    envelope["salt"] = base64(salt.data(), salt.size()).toStdString();
    envelope["nonce"] = base64(nonce.data(), nonce.size()).toStdString();
    envelope["ciphertext"] = ciphertext.toBase64().toStdString();
    envelope["tag"] = base64(tag.data(), tag.size()).toStdString();
    return envelope;
}

} // namespace

// fields is taken by value, so the wipe reaches this coroutine's own copy; a caller that copies
// instead of moving still holds the secret. Nothing is awaited inside, so sealing and wiping run
// in one go.
QCoro::Task<Json> encryptSecretDelivery(QString botId, Json fields, QString nodeId, QString publicKey,
                                        QString requestId) {
    Json envelope;
    try {
        envelope = sealSecretDelivery(botId, fields, nodeId, publicKey, requestId);
    } catch (...) {
        wipeSecret(fields);
        throw;
    }
    wipeSecret(fields);
    co_return envelope;
}

void wipeSecret(QString& text) {
    wipeSharedBuffer(text);
}

void wipeSecret(QByteArray& bytes) {
    wipeSharedBuffer(bytes);
}

void wipeSecret(std::string& text) {
    // Growing to the capacity never moves the text; it brings the spare room within reach.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Goes one level deep: in {"a": "x"} the "x" is overwritten, while texts in nested lists or maps,
// and the field names, are merely released. get_ref is needed to reach the stored string itself,
// as get would return a copy.
void wipeSecret(Json& value) {
    if (value.is_string()) {
        wipeSecret(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (Json& element : value)
            if (element.is_string()) wipeSecret(element.get_ref<std::string&>());
    }
    value = nullptr;
}

} // namespace vudozor
