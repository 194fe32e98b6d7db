/*
 * Turns a plain package into its encrypted form in memory, from a password and a seed. Both
 * encryptors hash the salted password many times, derive an AES key from the result, and store an
 * encrypted random verifier beside its encrypted hash, so that a reader can test a password. The
 * Agile path uses password keys to wrap a separate random package key and describes itself in XML;
 * the Standard path encrypts the package with the password key itself and writes a binary header.
 * The random bytes come from a seeded generator, so equal inputs give equal streams.
 */
#pragma once

// Encrypts packages as office programs do (Agile and Standard encryption), for the decryption
// tests: no encryptor of these formats is packaged here, so the tests build their own from the
// format, with OpenSSL's AES and digests, and check it against an independent decryptor
// (msoffcrypto-tool) where one is installed.

#include "tests/office_engine/support/cfb_builder.h"
#include "tests/office_engine/support/test_bytes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

namespace kivo::testing {

using Bytes = std::vector<uint8_t>;

// Case and hyphens are ignored, so "SHA-256" and "sha256" both select SHA-256. A name that matches
// none of the first three selects SHA-512.
inline const EVP_MD* digestNamed(const std::string& name) {
    std::string key;
    for (char c : name)
        if (c != '-') key += char(std::toupper(static_cast<unsigned char>(c)));
    return key == "SHA1" ? EVP_sha1() : key == "SHA256" ? EVP_sha256() : key == "SHA384" ? EVP_sha384() : EVP_sha512();
}

// Hashes the parts as one run of bytes, in the order given, so {salt, password} and {password,
// salt} give different digests.
inline Bytes digest(const EVP_MD* md, std::initializer_list<Bytes> parts) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (const Bytes& p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
    Bytes out(size_t(EVP_MD_get_size(md)));
    EVP_DigestFinal_ex(ctx, out.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    return out;
}

// AES without padding: CBC with an IV, or ECB without one. The data must be whole blocks.
inline Bytes aesEncrypt(const Bytes& key, const Bytes* iv, const Bytes& data) {
    // The key length alone picks the AES variant, so keys must be 16, 24 or 32 bytes long; a
    // length other than 16 or 24 selects AES-256.
    const EVP_CIPHER* cipher = key.size() == 16   ? (iv ? EVP_aes_128_cbc() : EVP_aes_128_ecb())
                               : key.size() == 24 ? (iv ? EVP_aes_192_cbc() : EVP_aes_192_ecb())
                                                  : (iv ? EVP_aes_256_cbc() : EVP_aes_256_ecb());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv ? iv->data() : nullptr);
    // Padding is on by default in OpenSSL and would add a whole block to data that is already
    // whole blocks. With it off, the output is as long as the input, and callers run shorter data
    // through padZero first.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(data.size() + 16);
    int length = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), int(data.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(length + tail));
    return out;
}

inline Bytes le32Bytes(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Writes each code unit low byte first, with no terminator or byte-order mark. The password hashes
// take these bytes as they are; a caller that needs a terminator adds it.
inline Bytes utf16leBytes(std::u16string_view text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// The first n bytes, or all followed by 0x36.
inline Bytes fitBytes(Bytes b, size_t n) {
    // A 32-byte AES key drawn from a 20-byte SHA-1 digest ends in twelve 0x36 bytes, while a
    // 64-byte SHA-512 digest is cut to its first 32.
    b.resize(n, 0x36);
    return b;
}

inline Bytes padZero(Bytes b) {
    // Rounds up to whole AES blocks: 20 bytes become 32, while 16 stay 16 and none stay none. The
    // true length is lost here, so it has to be recorded elsewhere.
    b.resize((b.size() + 15) / 16 * 16, 0);
    return b;
}

inline std::string base64(const Bytes& bytes) {
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // writes. 16 bytes need a buffer of 25, and the returned count of 24 then trims the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

// A compound file holding the two streams of an encrypted package.
inline Bytes encryptedContainer(const Bytes& info, const Bytes& package, int version = 3) {
    CfbBuilder builder(version);
    builder.addStream(u"EncryptionInfo", info);
    builder.addStream(u"EncryptedPackage", package);
    return builder.build();
}

// Settings for encryptAgile. The defaults describe one cipher setting used for both the password
// keys and the package; the two data fields split them.
struct AgileOptions {
    std::u16string password = u"Password1234_";
    std::string hashAlgorithm = "SHA512"; // as written in the descriptor
    int keyBits = 256;
    int spinCount = 100000;
    // The package's own cipher settings (keyData), when they differ from the password's.
    std::string dataHashAlgorithm = "";
    // Zero means the same size as keyBits, as an empty dataHashAlgorithm means the same digest as
    // hashAlgorithm.
    int dataKeyBits = 0;
    // Make the package key and the verifier end in the byte 01, which must not be taken for padding.
    bool keysEndInOne = false;
    // Encrypt every segment with the IV of segment 0, as a writer that got the IVs wrong would.
    bool firstIvForAllSegments = false;
    uint32_t seed = 1;
};

// The file is built from the two streams at the end of encryption, so changing info or package
// afterwards leaves it as it was.
struct Encrypted {
    Bytes info;    // the EncryptionInfo stream
    Bytes package; // the EncryptedPackage stream
    Bytes file;    // both in a compound file
};

// Draws the salts and keys, derives the password hash, wraps the verifier and package key with it,
// encrypts the package, and then describes it all in the XML. The descriptor must repeat the
// settings used here, or a reader derives other keys.
inline Encrypted encryptAgile(const Bytes& plain, const AgileOptions& o) {
    std::mt19937 rng(o.seed);
    auto random = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    };
    const EVP_MD* keyMd = digestNamed(o.hashAlgorithm);
    const std::string dataHash = o.dataHashAlgorithm.empty() ? o.hashAlgorithm : o.dataHashAlgorithm;
    const EVP_MD* dataMd = digestNamed(dataHash);
    const int dataKeyBits = o.dataKeyBits ? o.dataKeyBits : o.keyBits;
    const size_t keyHashSize = size_t(EVP_MD_get_size(keyMd)), dataHashSize = size_t(EVP_MD_get_size(dataMd));

    // The order of these draws fixes which bytes each value gets for a seed, so a new draw placed
    // before them changes the fixtures. The package key takes its length from the data settings,
    // not from the password's.
    Bytes keyDataSalt = random(16), keySalt = random(16), verifier = random(16), packageKey = random(dataKeyBits / 8);
    // This must come before the verifier is hashed and both values are encrypted, so that the
    // stored hash matches the changed verifier.
    if (o.keysEndInOne) verifier.back() = 1, packageKey.back() = 1;

    Bytes h = digest(keyMd, {keySalt, utf16leBytes(o.password)});
    // The counter goes before the previous hash and starts at 0. A spin count of 0 leaves the
    // first salted hash in use.
    for (int i = 0; i < o.spinCount; ++i) h = digest(keyMd, {le32Bytes(uint32_t(i)), h});
    // Each wrapped value gets its own AES key, made from the shared password hash and a block key,
    // while the IV is the salt for all three. A 24-byte package key is padded to 32 bytes, so a
    // reader must cut it back by keyBits.
    auto encryptValue = [&](const Bytes& blockKey, const Bytes& value) {
        Bytes key = fitBytes(digest(keyMd, {h, blockKey}), size_t(o.keyBits / 8));
        Bytes iv = fitBytes(keySalt, 16);
        return aesEncrypt(key, &iv, padZero(value));
    };
    Bytes verifierInput = encryptValue({0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79}, verifier);
    // The digest covers the plain verifier, so a reader decrypts both values, hashes the first and
    // compares it with the second.
    Bytes verifierValue = encryptValue({0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E}, digest(keyMd, {verifier}));
    Bytes keyValue = encryptValue({0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6}, packageKey);

    // The package in 4,096-byte segments, each with the IV of its number.
    Bytes package;
    // The plain size goes first and unencrypted, because the zero padding cannot be told from
    // data. For 5,000 bytes the stream holds 8 + 4,096 + 912 bytes: the last segment has 904,
    // padded to 912.
    put64(package, plain.size());
    for (size_t at = 0, n = 0; at < plain.size(); at += 4096, ++n) {
        Bytes segment(plain.begin() + ptrdiff_t(at), plain.begin() + ptrdiff_t(std::min(plain.size(), at + 4096)));
        uint32_t ivNumber = o.firstIvForAllSegments ? 0 : uint32_t(n);
        // The IV depends on the data salt and the segment number, so a segment can be decrypted
        // without the ones before it. An empty package has no segments and leaves just the size
        // field.
        Bytes iv = fitBytes(digest(dataMd, {keyDataSalt, le32Bytes(ivNumber)}), 16);
        Bytes cipher = aesEncrypt(packageKey, &iv, padZero(segment));
        package.insert(package.end(), cipher.begin(), cipher.end());
    }
    // The integrity HMAC over the whole stream (readers need not check it).
    Bytes hmacKey = random(dataHashSize);
    // The HMAC key and the HMAC value are both encrypted with the package key, and their different
    // block keys give them different IVs.
    Bytes hmacKeyIv = fitBytes(digest(dataMd, {keyDataSalt, {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6}}), 16);
    Bytes hmacValueIv = fitBytes(digest(dataMd, {keyDataSalt, {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33}}), 16);
    Bytes hmac(EVP_MAX_MD_SIZE);
    unsigned int hmacLength = 0;
    // Runs after the last segment is added, since the HMAC covers the size field as well as the
    // ciphertext.
    HMAC(dataMd, hmacKey.data(), int(hmacKey.size()), package.data(), package.size(), hmac.data(), &hmacLength);
    hmac.resize(hmacLength);

    // Used for both keyData and the password's encryptedKey, which may differ in key size and
    // digest. The hash name is copied as the caller spelled it.
    auto cipherAttributes = [](int keyBits, size_t hashSize, const std::string& hash) {
        return "saltSize=\"16\" blockSize=\"16\" keyBits=\"" + std::to_string(keyBits) + "\" hashSize=\"" +
               std::to_string(hashSize) +
               "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + hash + "\"";
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<keyData " +
        cipherAttributes(dataKeyBits, dataHashSize, dataHash) + " saltValue=\"" + base64(keyDataSalt) +
        "\"/>"
        "<dataIntegrity encryptedHmacKey=\"" +
        base64(aesEncrypt(packageKey, &hmacKeyIv, padZero(hmacKey))) + "\" encryptedHmacValue=\"" +
        base64(aesEncrypt(packageKey, &hmacValueIv, padZero(hmac))) +
        "\"/>"
        "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<p:encryptedKey spinCount=\"" +
        std::to_string(o.spinCount) + "\" " + cipherAttributes(o.keyBits, keyHashSize, o.hashAlgorithm) +
        " saltValue=\"" + base64(keySalt) + "\" encryptedVerifierHashInput=\"" + base64(verifierInput) +
        "\" encryptedVerifierHashValue=\"" + base64(verifierValue) + "\" encryptedKeyValue=\"" + base64(keyValue) +
        "\"/></keyEncryptor></keyEncryptors></encryption>";
    Encrypted out;
    // Version 4.4 and the flag word 0x40 come before the XML and mark the stream as Agile.
    put16(out.info, 4);
    put16(out.info, 4);
    put32(out.info, 0x40);
    putText(out.info, xml);
    out.package = package;
    out.file = encryptedContainer(out.info, out.package);
    return out;
}

// Standard encryption (EncryptionInfo 3.2 or 4.2) with AES-128, -192 or -256 and SHA-1.
inline Encrypted encryptStandard(const Bytes& plain, std::u16string_view password, int keyBits = 128, uint32_t seed = 1,
                                 uint16_t major = 3) {
    std::mt19937 rng(seed);
    auto random = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    };
    const EVP_MD* sha1 = EVP_sha1();
    Bytes salt = random(16), verifier = random(16);
    Bytes h = digest(sha1, {salt, utf16leBytes(password)});
    for (uint32_t i = 0; i < 50000; ++i) h = digest(sha1, {le32Bytes(i), h});
    // The block number follows the hash here, whereas in the loop above the counter comes before
    // it.
    Bytes final = digest(sha1, {h, le32Bytes(0)});
    // Stretches the 20-byte hash into 40 bytes of key material: it is XORed into the start of two
    // 64-byte blocks, each block is hashed, and the digests are joined. The second is needed for
    // 24- and 32-byte keys.
    Bytes block1(64, 0x36), block2(64, 0x5C);
    for (size_t i = 0; i < final.size(); ++i) block1[i] ^= final[i], block2[i] ^= final[i];
    Bytes derived = digest(sha1, {block1});
    Bytes x2 = digest(sha1, {block2});
    derived.insert(derived.end(), x2.begin(), x2.end());
    Bytes key(derived.begin(), derived.begin() + keyBits / 8);

    Encrypted out;
    Bytes header;
    put32(header, 0x24); // flags: CryptoAPI, AES
    put32(header, 0);    // size extra
    put32(header, keyBits == 128 ? 0x660E : keyBits == 192 ? 0x660F : 0x6610);
    put32(header, 0x8004); // SHA-1
    put32(header, uint32_t(keyBits));
    put32(header, 0x18); // provider type
    put32(header, 0);
    put32(header, 0);
    Bytes csp = utf16leBytes(u"Microsoft Enhanced RSA and AES Cryptographic Provider");
    // The provider name ends in a two-byte UTF-16 NUL, which the header size written below
    // includes.
    csp.push_back(0);
    csp.push_back(0);
    header.insert(header.end(), csp.begin(), csp.end());
    put16(out.info, major);
    put16(out.info, 2);
    put32(out.info, 0x24);
    put32(out.info, uint32_t(header.size()));
    out.info.insert(out.info.end(), header.begin(), header.end());
    put32(out.info, 16);
    out.info.insert(out.info.end(), salt.begin(), salt.end());
    Bytes encryptedVerifier = aesEncrypt(key, nullptr, verifier);
    out.info.insert(out.info.end(), encryptedVerifier.begin(), encryptedVerifier.end());
    // This is the length of the bare SHA-1 hash; the ciphertext after it is 32 bytes, because the
    // hash is padded to whole blocks.
    put32(out.info, 20);
    Bytes encryptedHash = aesEncrypt(key, nullptr, padZero(digest(sha1, {verifier})));
    out.info.insert(out.info.end(), encryptedHash.begin(), encryptedHash.end());

    put64(out.package, plain.size());
    // The whole package is one ECB run, with no segments or IVs, so equal plain blocks give equal
    // cipher blocks.
    Bytes cipher = aesEncrypt(key, nullptr, padZero(plain));
    out.package.insert(out.package.end(), cipher.begin(), cipher.end());
    out.file = encryptedContainer(out.info, out.package);
    return out;
}

} // namespace kivo::testing
