#include "office_engine/crypto/office_crypto.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/crypto/aes.h"
#include "office_engine/io/byte_cursor.h"
#include "office_engine/io/byte_order.h"
#include "office_engine/io/cfbf_file.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>

namespace kivo {

namespace {

using Bytes = std::span<const uint8_t>;

// A digest of libcrypto chosen by the name a descriptor gives: upper-cased, hyphens removed.
class Digest {
public:
    explicit Digest(std::string_view name) {
        std::string key;
        for (char c : name)
            if (c != '-') key += asciiUpper(c);
        const char* algorithm = key == "SHA1"     ? "SHA1"
                                : key == "SHA256" ? "SHA256"
                                : key == "SHA384" ? "SHA384"
                                : key == "SHA512" ? "SHA512"
                                                  : nullptr;
        if (!algorithm) throw OfficePasswordException("Unsupported hash " + std::string(name));
        md_ = EVP_MD_fetch(nullptr, algorithm, nullptr);
        ctx_ = EVP_MD_CTX_new();
        if (!md_ || !ctx_) {
            release();
            throw std::bad_alloc();
        }
    }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    ~Digest() { release(); }

    size_t size() const { return size_t(EVP_MD_get_size(md_)); }

    ByteBuffer operator()(std::initializer_list<Bytes> parts) const {
        ByteBuffer out(size());
        digestInto(parts, out.data());
        return out;
    }

    void digestInto(std::initializer_list<Bytes> parts, uint8_t* out) const {
        unsigned int length = 0;
        bool ok = EVP_DigestInit_ex(ctx_, md_, nullptr) == 1;
        for (Bytes part : parts) ok = ok && EVP_DigestUpdate(ctx_, part.data(), part.size()) == 1;
        ok = ok && EVP_DigestFinal_ex(ctx_, out, &length) == 1;
        if (!ok) throw StateError("Digest failed");
    }

private:
    void release() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
        ctx_ = nullptr;
        md_ = nullptr;
    }

    EVP_MD* md_ = nullptr;
    EVP_MD_CTX* ctx_ = nullptr;
};

std::array<uint8_t, 4> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

ByteBuffer utf16le(std::u16string_view text) {
    ByteBuffer out;
    out.reserve(text.size() * 2);
    for (char16_t unit : text) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    }
    return out;
}

[[noreturn]] void sublistRangeError(int64_t end, size_t length) {
    throw RangeError("Invalid value: Not in inclusive range 0.." + std::to_string(length) + ": " + std::to_string(end));
}

// The first n bytes, or all of them followed by 0x36 up to n. Only small n reach here: callers
// handle sizes that come from a descriptor before fitting.
ByteBuffer fit(Bytes bytes, int64_t n) {
    if (n < 0) sublistRangeError(n, bytes.size());
    ByteBuffer out(bytes.begin(), bytes.begin() + std::min<int64_t>(n, int64_t(bytes.size())));
    out.resize(size_t(n), 0x36);
    return out;
}

// Compares fit(a, n) with fit(b, n) without building them (n comes from the descriptor and may be
// huge): beyond both inputs the two are equal 0x36 padding. Every byte is looked at, so the time
// does not tell where the first difference lies.
bool fitEqual(Bytes a, Bytes b, int64_t n) {
    if (n < 0) sublistRangeError(n, std::min(a.size(), b.size()));
    size_t length = size_t(std::min<int64_t>(n, int64_t(std::max(a.size(), b.size()))));
    uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t x = i < a.size() ? a[i] : 0x36;
        uint8_t y = i < b.size() ? b[i] : 0x36;
        difference |= uint8_t(x ^ y);
    }
    return difference == 0;
}

bool equalBytes(Bytes a, Bytes b) {
    if (a.size() != b.size()) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

// Each 16-byte block by itself, as Standard encryption prescribes.
ByteBuffer ecbDecrypt(const Aes& aes, Bytes data) {
    if (data.size() % 16 != 0) throw FormatException("AES-CBC ciphertext is not block-aligned");
    ByteBuffer out(data.size());
    for (size_t i = 0; i < data.size(); i += 16) aes.decryptBlock(data.data() + i, out.data() + i);
    return out;
}

// PKCS#7 removal as Aes::cbcDecrypt does it.
void unpadPkcs7(ByteBuffer& bytes) {
    if (bytes.empty()) return;
    size_t n = bytes.back();
    if (n < 1 || n > 16 || n > bytes.size()) return;
    for (size_t i = bytes.size() - n; i < bytes.size(); ++i)
        if (bytes[i] != n) return;
    bytes.resize(bytes.size() - n);
}

// ---- Standard encryption ----

ByteBuffer decryptStandard(Bytes info, Bytes package, std::u16string_view password) {
    ByteCursor cursor(ByteView::borrow(info));
    cursor.skip(8); // version, flags
    uint32_t headerSize = cursor.u32le();
    cursor.skip(8); // header flags, size extra
    uint32_t algorithm = cursor.u32le();
    cursor.u32le(); // hash algorithm: always SHA-1
    uint32_t keySize = cursor.u32le();
    cursor.seek(12 + int64_t(headerSize));
    uint32_t saltSize = cursor.u32le();
    ByteView salt = cursor.bytes(saltSize);
    ByteView encryptedVerifier = cursor.bytes(16);
    uint32_t verifierHashSize = cursor.u32le();
    int64_t hashBytes = std::min<int64_t>((int64_t(verifierHashSize) + 15) / 16 * 16, cursor.remaining());
    ByteView encryptedVerifierHash = cursor.bytes(hashBytes);

    uint32_t keyBits = keySize != 0 ? keySize : algorithm == 0x660F ? 192 : algorithm == 0x6610 ? 256 : 128;
    size_t keyLength = keyBits / 8;

    Digest sha1("SHA1");
    ByteBuffer h = sha1({salt, utf16le(password)});
    for (uint32_t i = 0; i < 50000; ++i) sha1.digestInto({le32(i), h}, h.data());
    ByteBuffer final = sha1({h, le32(0)});
    // The key derivation of Standard encryption: two digests of the final hash XORed into blocks
    // of 0x36 and 0x5C.
    std::array<uint8_t, 64> block1, block2;
    block1.fill(0x36);
    block2.fill(0x5C);
    for (size_t i = 0; i < final.size(); ++i) {
        block1[i] ^= final[i];
        block2[i] ^= final[i];
    }
    ByteBuffer derived = sha1({block1});
    ByteBuffer x2 = sha1({block2});
    derived.insert(derived.end(), x2.begin(), x2.end());
    if (keyLength > derived.size()) sublistRangeError(int64_t(keyLength), derived.size());
    Aes aes(Bytes(derived.data(), keyLength));

    ByteBuffer verifier = ecbDecrypt(aes, encryptedVerifier);
    ByteBuffer verifierHash = ecbDecrypt(aes, encryptedVerifierHash);
    if (verifierHashSize > verifierHash.size()) sublistRangeError(verifierHashSize, verifierHash.size());
    if (!equalBytes(sha1({verifier}), Bytes(verifierHash.data(), verifierHashSize)))
        throw OfficePasswordException("Incorrect password");

    if (package.size() < 8) throw OfficePasswordException("Truncated EncryptedPackage");
    ByteCursor sizeCursor(ByteView::borrow(package));
    uint64_t storedSize = uint64_t(sizeCursor.u64le());
    ByteBuffer plain = ecbDecrypt(aes, package.subspan(8));
    // Whatever follows the stored size is padding, whatever its bytes look like; padding removal
    // applies only to a stream shorter than its stored size, and must not cut into the package.
    if (plain.size() >= storedSize)
        plain.resize(size_t(storedSize));
    else
        unpadPkcs7(plain);
    return plain;
}

// ---- Agile encryption ----

// The cipher settings of one element of the descriptor.
struct CipherParams {
    std::string hashAlgorithm = "SHA512";
    int64_t hashSize = 64;
    int64_t keyBits = 256;
    int64_t blockSize = 16;
};

struct AgileParams {
    // `keyData` describes how the package is encrypted, `encryptedKey` how the password protects
    // the package key; writers may choose them differently (SHA-1 and 128 bits for the package,
    // SHA-512 and 256 bits for the password, say), so each is used where it applies. An attribute
    // the password element leaves out is taken from `keyData`.
    CipherParams keyData;
    CipherParams keyEncryptor;
    int64_t spinCount = 100000;
    ByteBuffer keyDataSalt = ByteBuffer(16, 0);
    ByteBuffer keySalt = ByteBuffer(16, 0);
    ByteBuffer encryptedVerifierHashInput;
    ByteBuffer encryptedVerifierHashValue;
    ByteBuffer encryptedKeyValue;
};

// A decimal integer with an optional sign, white space around it allowed.
int64_t parseInteger(std::u16string_view text) {
    std::optional<int64_t> value = parseIntegerText(text, IntegerSyntax::decimal);
    if (!value) throw FormatException("Invalid number: " + utf16ToUtf8(text));
    return *value;
}

// Base64 in the standard or the URL-safe alphabet, padding optional.
ByteBuffer decodeBase64(std::u16string_view text) {
    auto value = [](char16_t c) -> int {
        if (c >= u'A' && c <= u'Z') return c - u'A';
        if (c >= u'a' && c <= u'z') return c - u'a' + 26;
        if (c >= u'0' && c <= u'9') return c - u'0' + 52;
        if (c == u'+' || c == u'-') return 62;
        if (c == u'/' || c == u'_') return 63;
        return -1;
    };
    size_t length = text.size();
    size_t padding = 0;
    while (padding < 2 && length > 0 && text[length - 1] == u'=') --length, ++padding;
    if ((padding && (length + padding) % 4 != 0) || length % 4 == 1)
        throw FormatException("Invalid Base64 length: " + std::to_string(text.size()));
    ByteBuffer out;
    out.reserve(length / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        int v = value(text[i]);
        if (v < 0) throw FormatException("Invalid Base64 character at " + std::to_string(i));
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return out;
}

AgileParams parseAgileParams(Bytes info) {
    std::string_view xml(reinterpret_cast<const char*>(info.data()) + 8, info.size() - 8);
    XmlPullReader reader = XmlPullReader::fromUtf8(xml);
    AgileParams params;
    struct Overrides {
        std::optional<std::string> hashAlgorithm;
        std::optional<int64_t> hashSize, keyBits, blockSize;
    } encryptor;
    // A later element of the same kind replaces what an earlier one set; a missing attribute
    // keeps the earlier value.
    auto readCipher = [&](auto& target) {
        if (auto v = reader.getAttribute("hashAlgorithm")) target.hashAlgorithm = utf16ToUtf8(*v);
        if (auto v = reader.getAttribute("hashSize")) target.hashSize = parseInteger(*v);
        if (auto v = reader.getAttribute("keyBits")) target.keyBits = parseInteger(*v);
        if (auto v = reader.getAttribute("blockSize")) target.blockSize = parseInteger(*v);
        if (auto v = reader.getAttribute("saltSize")) parseInteger(*v);
    };
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement) continue;
        std::string_view name = reader.localName();
        if (name == "keyData") {
            readCipher(params.keyData);
            if (auto v = reader.getAttribute("saltValue")) params.keyDataSalt = decodeBase64(*v);
        } else if (name == "encryptedKey") {
            readCipher(encryptor);
            if (auto v = reader.getAttribute("spinCount")) params.spinCount = parseInteger(*v);
            auto salt = reader.getAttribute("saltValue");
            params.keySalt = salt ? decodeBase64(*salt) : ByteBuffer();
            if (auto v = reader.getAttribute("encryptedVerifierHashInput"))
                params.encryptedVerifierHashInput = decodeBase64(*v);
            if (auto v = reader.getAttribute("encryptedVerifierHashValue"))
                params.encryptedVerifierHashValue = decodeBase64(*v);
            if (auto v = reader.getAttribute("encryptedKeyValue")) params.encryptedKeyValue = decodeBase64(*v);
        } else if (name == "dataIntegrity") {
            // Not verified, but decoded, so that a damaged descriptor fails alike everywhere.
            if (auto v = reader.getAttribute("encryptedHmacKey")) decodeBase64(*v);
            if (auto v = reader.getAttribute("encryptedHmacValue")) decodeBase64(*v);
        }
    }
    params.keyEncryptor = params.keyData;
    if (encryptor.hashAlgorithm) params.keyEncryptor.hashAlgorithm = *encryptor.hashAlgorithm;
    if (encryptor.hashSize) params.keyEncryptor.hashSize = *encryptor.hashSize;
    if (encryptor.keyBits) params.keyEncryptor.keyBits = *encryptor.keyBits;
    if (encryptor.blockSize) params.keyEncryptor.blockSize = *encryptor.blockSize;
    return params;
}

constexpr std::array<uint8_t, 8> kVerifierInputBlock = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr std::array<uint8_t, 8> kVerifierValueBlock = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr std::array<uint8_t, 8> kKeyValueBlock = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};

// keyBits ÷ 8 when AES can take it; any other length fails as the cipher itself would, before a
// number from the descriptor becomes an allocation.
int64_t aesKeyLength(int64_t keyBits) {
    int64_t n = keyBits / 8;
    if (n < 0) sublistRangeError(n, 0);
    if (n != 16 && n != 24 && n != 32) throw ArgumentError("AES key must be 16, 24, or 32 bytes");
    return n;
}

// An IV fitted to a block size. CBC reads only the first 16 bytes, so a larger block size
// changes nothing, and a smaller one leaves the IV too short, which the cipher refuses.
ByteBuffer ivFor(Bytes source, int64_t blockSize) {
    return fit(source, std::min<int64_t>(blockSize, 16));
}

class AgileDecryptor {
public:
    AgileDecryptor(AgileParams params, std::u16string_view password)
        : params_(std::move(params)),
          keyDigest_(params_.keyEncryptor.hashAlgorithm),
          dataDigest_(params_.keyData.hashAlgorithm) {
        if (params_.spinCount > OfficeCrypto::kMaxSpinCount) throw OfficePasswordException("Unsupported spin count");
        hash_ = keyDigest_({params_.keySalt, utf16le(password)});
        for (int64_t i = 0; i < params_.spinCount; ++i) keyDigest_.digestInto({le32(uint32_t(i)), hash_}, hash_.data());
    }

    // Checks the password against the verifier and gives the package key.
    ByteBuffer packageKey() {
        ByteBuffer verifierInput = cryptValue(kVerifierInputBlock, params_.encryptedVerifierHashInput);
        ByteBuffer verifierValue = cryptValue(kVerifierValueBlock, params_.encryptedVerifierHashValue);
        if (!fitEqual(keyDigest_({verifierInput}), verifierValue, params_.keyEncryptor.hashSize))
            throw OfficePasswordException("Incorrect password");
        ByteBuffer keyValue = cryptValue(kKeyValueBlock, params_.encryptedKeyValue);
        return fit(keyValue, aesKeyLength(params_.keyData.keyBits));
    }

    // The package in segments of 4,096 plaintext bytes, segment n decrypted with its own IV.
    ByteBuffer decryptPackage(const ByteBuffer& key, Bytes package) {
        if (package.size() < 8) throw OfficePasswordException("Truncated EncryptedPackage");
        ByteCursor sizeCursor(ByteView::borrow(package));
        const uint64_t storedSize = uint64_t(sizeCursor.u64le());
        const Aes aes(key);
        ByteBuffer out;
        out.reserve(size_t(std::min<uint64_t>(storedSize, package.size() - 8)));
        size_t position = 8;
        for (uint32_t segment = 0; out.size() < storedSize && position < package.size(); ++segment) {
            ByteBuffer iv = ivFor(dataDigest_({params_.keyDataSalt, le32(segment)}), params_.keyData.blockSize);
            if (iv.size() < 16) throw RangeError("AES-CBC IV is shorter than 16 bytes");
            // From here the block size is at least 16; past 2^40 the rounded length exceeds any
            // stream in memory, and below it nothing overflows.
            const uint64_t blockSize = uint64_t(params_.keyData.blockSize);
            size_t plainLength = size_t(std::min<uint64_t>(storedSize - out.size(), 4096));
            uint64_t rounded =
                blockSize > (uint64_t(1) << 40) ? UINT64_MAX : (plainLength + blockSize - 1) / blockSize * blockSize;
            size_t cipherLength = size_t(std::min<uint64_t>(rounded, package.size() - position));
            ByteBuffer plain = aes.decryptCbc(iv, package.subspan(position, cipherLength), plainLength, false);
            out.insert(out.end(), plain.begin(), plain.end());
            position += cipherLength;
        }
        if (out.size() > storedSize) out.resize(size_t(storedSize));
        return out;
    }

private:
    // One value of the password element: key from the password hash and the block key, IV from
    // the element's salt. The values are whole blocks holding a verifier, a hash or a key that
    // callers fit to its length; they carry no PKCS#7 padding, so none is removed (a key ending
    // in the byte 01 would lose it).
    ByteBuffer cryptValue(Bytes blockKey, Bytes value) {
        const CipherParams& cipher = params_.keyEncryptor;
        ByteBuffer hashedKey = keyDigest_({hash_, blockKey});
        int64_t keyBytes = cipher.keyBits / 8;
        if (keyBytes < 0) sublistRangeError(keyBytes, hashedKey.size());
        ByteBuffer iv = ivFor(params_.keySalt, cipher.blockSize);
        if (value.size() % 16 != 0) throw FormatException("AES-CBC ciphertext is not block-aligned");
        return Aes::cbcDecrypt(fit(hashedKey, aesKeyLength(cipher.keyBits)), iv, value, std::nullopt, false);
    }

    AgileParams params_;
    Digest keyDigest_;
    Digest dataDigest_;
    ByteBuffer hash_;
};

ByteBuffer decryptAgile(Bytes info, Bytes package, std::u16string_view password) {
    AgileDecryptor decryptor(parseAgileParams(info), password);
    ByteBuffer key = decryptor.packageKey();
    return decryptor.decryptPackage(key, package);
}

} // namespace

bool OfficeCrypto::isEncrypted(const std::shared_ptr<ByteBuffer>& bytes) {
    try {
        if (!bytes || !CfbfFile::isCfbf(*bytes)) return false;
        CfbfFile file = CfbfFile::fromBytes(bytes);
        return file.readStream(u"EncryptionInfo").has_value() && file.readStream(u"EncryptedPackage").has_value();
    } catch (...) {
        return false;
    }
}

std::shared_ptr<ByteBuffer> OfficeCrypto::unlock(std::shared_ptr<ByteBuffer> bytes,
                                                 std::optional<std::u16string_view> password) {
    if (!isEncrypted(bytes)) return bytes;
    if (!password || password->empty()) throw OfficePasswordRequiredException();
    return std::make_shared<ByteBuffer>(decrypt(bytes, *password));
}

ByteBuffer OfficeCrypto::decrypt(const std::shared_ptr<ByteBuffer>& bytes, std::u16string_view password) {
    if (!bytes || !CfbfFile::isCfbf(*bytes)) throw OfficePasswordException("Not an encrypted Office package");
    CfbfFile file = CfbfFile::fromBytes(bytes);
    std::optional<ByteBuffer> info = file.readStream(u"EncryptionInfo");
    std::optional<ByteBuffer> package = file.readStream(u"EncryptedPackage");
    if (!info || !package) throw OfficePasswordException("Missing EncryptionInfo/EncryptedPackage");
    if (info->size() < 8) throw OfficePasswordException("Truncated EncryptionInfo");
    uint16_t major = loadU16le(info->data());
    uint16_t minor = loadU16le(info->data() + 2);
    if (major == 4 && minor == 4) return decryptAgile(*info, *package, password);
    if (minor == 2 || minor == 3) return decryptStandard(*info, *package, password);
    throw OfficePasswordException("Unsupported encryption version " + std::to_string(major) + "." +
                                  std::to_string(minor));
}

} // namespace kivo
