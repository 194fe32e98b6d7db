/*
 * Opens secret envelopes sealed to a node's X25519 key, using OpenSSL. open() decodes the fields,
 * agrees on a shared secret with the sender's public key, turns it into an AES-256-GCM key with
 * HKDF-SHA256, then decrypts and parses the content as JSON. The node, bot and request ids enter
 * both the key derivation and the authenticated data, so an envelope made for other ids does not
 * open. Failed checks throw std::runtime_error, and no plaintext is returned before the tag has
 * been verified.
 */
#include "tools/fake_service/fake_secrets.h"

#include "tools/fake_service/wire_json.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace vudozor::fake {

namespace {

// These deleters let unique_ptr release the OpenSSL handles on every way out, including the throws
// in the middle of open().
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// An expectedSize of -1 accepts any length; the ciphertext needs that, as its length follows the
// plaintext.
QByteArray base64Field(const Json& envelope, const char* key, qsizetype expectedSize = -1) {
    const Json& value = vudozor::fake::field(envelope, key);
    if (!value.is_string()) throw std::runtime_error(std::string("envelope lacks ") + key);
    // Strict decoding: by default Qt skips characters outside the Base64 alphabet, and a damaged
    // field would come out as other bytes instead of an error.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error(std::string("bad Base64 in ") + key);
    if (expectedSize >= 0 && decoded.decoded.size() != expectedSize)
        throw std::runtime_error(std::string("wrong length of ") + key);
    return *decoded;
}

QByteArray rawPublicKey(EVP_PKEY* key) {
    QByteArray out(32, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 || length != 32)
        throw std::runtime_error("public key");
    return out;
}

} // namespace

NodeKeyPair::NodeKeyPair() {
    QByteArray privateKey(32, '\0');
    // Any 32 random bytes will do as an X25519 private key, since the algorithm clamps the scalar
    // when it uses it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(privateKey.data()), 32) != 1) throw std::runtime_error("random");
    *this = fromPrivateKey(privateKey);
}

NodeKeyPair NodeKeyPair::fromPrivateKey(const QByteArray& privateKey) {
    // OpenSSL returns null for a key of the wrong length, which becomes the exception below.
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), size_t(privateKey.size())));
    if (!key) throw std::runtime_error("not an X25519 private key");
    return NodeKeyPair(privateKey, rawPublicKey(key.get()));
}

Json NodeKeyPair::open(const Json& envelope, const QString& nodeId, const QString& botId,
                       const QString& requestId) const {
    // The type is tested first so that get<int>() runs on an integer only; a version given as "1"
    // or 1.0 is refused.
    if (!field(envelope, "version").is_number_integer() || field(envelope, "version").get<int>() != 1)
        throw std::runtime_error("unknown envelope version");
    // The algorithms fix these lengths: 32 bytes for an X25519 key, 12 for the GCM nonce, 16 for
    // the tag. Checking them here matters because the calls below pass 32, 12 and 16 as constants.
    const QByteArray peerPublic = base64Field(envelope, "publicKey", 32);
    const QByteArray salt = base64Field(envelope, "salt", 32);
    const QByteArray nonce = base64Field(envelope, "nonce", 12);
    const QByteArray ciphertext = base64Field(envelope, "ciphertext");
    QByteArray tag = base64Field(envelope, "tag", 16);

    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey_), 32));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublic), 32));
    // If the own key failed to load, agree stays null and the check below reports it.
    PkeyCtx agree(own ? EVP_PKEY_CTX_new(own.get(), nullptr) : nullptr);
    unsigned char shared[32];
    size_t sharedLength = sizeof shared;
    if (!peer || !agree || EVP_PKEY_derive_init(agree.get()) != 1 ||
        EVP_PKEY_derive_set_peer(agree.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(agree.get(), shared, &sharedLength) != 1)
        throw std::runtime_error("key agreement");

    // The node builds the binding with the same compact JSON encoder as the client.
    const QByteArray info = QByteArray::fromStdString(
        wireText(Json::array({kSecretEnvelopeLabel, nodeId.toStdString(), botId.toStdString(),
                                requestId.toStdString()})));
    unsigned char key[32];
    size_t keyLength = sizeof key;
    // The raw shared secret is not used as the key directly. derive_init must precede the salt,
    // key and info settings, and keyLength tells HKDF to produce 32 bytes, the key size of
    // AES-256.
    PkeyCtx hkdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!hkdf || EVP_PKEY_derive_init(hkdf.get()) != 1 || EVP_PKEY_CTX_set_hkdf_md(hkdf.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_salt(hkdf.get(), bytes(salt), int(salt.size())) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(hkdf.get(), shared, int(sharedLength)) != 1 ||
        EVP_PKEY_CTX_add1_hkdf_info(hkdf.get(), bytes(info), int(info.size())) != 1 ||
        EVP_PKEY_derive(hkdf.get(), key, &keyLength) != 1)
        throw std::runtime_error("key derivation");

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cipher(EVP_CIPHER_CTX_new());
    // GCM output is as long as its input, so the 16 spare bytes are only headroom: 40 bytes of
    // ciphertext get a buffer of 56, which is cut back to 40 at the end.
    QByteArray plaintext(ciphertext.size() + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    // The order matters. The cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The update with a null output feeds info as authenticated data and has to
    // come before the ciphertext. The tag must be in place before the final call compares it.
    if (!cipher || EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(cipher.get(), nullptr, nullptr, key, bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(cipher.get(), nullptr, &written, bytes(info), int(info.size())) != 1 ||
        EVP_DecryptUpdate(cipher.get(), out, &written, bytes(ciphertext), int(ciphertext.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1)
        throw std::runtime_error("decryption");
    // Until this call returns 1 the decrypted bytes are unverified, so nothing may read plaintext
    // earlier.
    if (EVP_DecryptFinal_ex(cipher.get(), out + written, &finalWritten) != 1)
        throw std::runtime_error("authentication tag mismatch");
    plaintext.truncate(written + finalWritten);
    return parseWire(plaintext.toStdString());
}

} // namespace vudozor::fake
