/*
 * Opens an encrypted document and decrypts its strings and streams. PdfSecurity::open derives the
 * file key from the password, by MD5 and RC4 up to revision 4 and by SHA-2 and AES above it, and
 * throws when the stored check values do not match. It then records which cipher applies to
 * strings, streams and embedded files. decrypt and decryptStream combine that choice with key_;
 * for RC4 and 128-bit AES, objectKey first mixes in the object's numbers.
 */
#include "office_engine/pdf/file/crypto/pdf_security.h"

#include "office_engine/crypto/aes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace kivo::pdf {

namespace {

using Bytes = std::span<const uint8_t>;

// The standard's 32-byte password padding.
constexpr std::array<uint8_t, 32> kPadding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

ByteBuffer digest(const EVP_MD* md, std::initializer_list<Bytes> parts) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
    for (Bytes part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out, &length) == 1;
    if (!ok) throw StateError("Digest failed");
    return ByteBuffer(out, out + length);
}

ByteBuffer md5(std::initializer_list<Bytes> parts) {
    return digest(EVP_md5(), parts);
}

// Padding is off, so data that is no multiple of 16 bytes throws; hashRevision6 meets this by
// repeating its input 64 times.
ByteBuffer aes128CbcEncrypt(Bytes key, Bytes iv, Bytes data) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ByteBuffer out(data.size() + 16);
    int written = 0, tail = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
              EVP_EncryptUpdate(ctx.get(), out.data(), &written, data.data(), int(data.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &tail) == 1;
    if (!ok) throw StateError("AES encryption failed");
    out.resize(size_t(written + tail));
    return out;
}

ByteBuffer bytesOf(const PdfCos* value) {
    const auto* s = pdfAs<PdfCosString>(value);
    return s ? s->bytes : ByteBuffer();
}

bool prefixEq(Bytes a, Bytes b, size_t n) {
    return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + ptrdiff_t(n), b.begin());
}

// The code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<uint32_t> codePoints(std::string_view text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        // Number of continuation bytes the lead byte announces, 0 for ASCII and for bytes that
        // lead nothing. The shift below then keeps 5, 4 or 3 payload bits. For C3 A9 that is 3,
        // and 3 << 6 | 0x29 = 0xE9.
        const size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        uint32_t cp = b & (0x3F >> extra);
        bool valid = extra > 0 && i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            const uint8_t c = uint8_t(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        out.push_back(valid ? cp : b);
        i += valid ? extra + 1 : 1;
    }
    return out;
}

PdfOpenException openError(PdfOpenError kind) {
    return PdfOpenException(kind);
}

} // namespace

// The cipher XORs the data with a key stream, so the same call encrypts and decrypts. The uint8_t
// casts do the arithmetic modulo 256.
ByteBuffer PdfRc4::crypt(Bytes key, Bytes data) {
    std::array<uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[size_t(i)] = uint8_t(i);
    // An empty key would make the modulo below divide by zero.
    if (!key.empty()) {
        uint8_t j = 0;
        for (int i = 0; i < 256; ++i) {
            j = uint8_t(j + s[size_t(i)] + key[size_t(i) % key.size()]);
            std::swap(s[size_t(i)], s[j]);
        }
    }
    ByteBuffer out(data.size());
    uint8_t i = 0, j = 0;
    for (size_t k = 0; k < data.size(); ++k) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s[i]);
        std::swap(s[i], s[j]);
        out[k] = data[k] ^ s[uint8_t(s[i] + s[j])];
    }
    return out;
}

PdfSecurity PdfSecurity::open(const PdfCosDict& encrypt, const PdfCos* firstId,
                              const std::optional<std::string>& password) {
    std::string_view handler = encrypt.nameOf("Filter");
    if (!handler.empty() && handler != "Standard") throw openError(PdfOpenError::unsupportedHandler);
    PdfSecurity security;
    security.revision_ = pdfCosInt(encrypt.get("R")).value_or(2);
    security.version_ = pdfCosInt(encrypt.get("V")).value_or(0);
    // Must be known before the key is derived, since at revision 4 openLegacy hashes it in.
    if (const auto* meta = pdfAs<PdfCosBool>(encrypt.get("EncryptMetadata"))) security.encryptMetadata_ = meta->value;
    if (security.revision_ > 4) {
        security.openAes256(encrypt, password);
        security.readCryptFilters(encrypt);
        return security;
    }
    const ByteBuffer id = bytesOf(firstId);
    // The older revisions take one byte per character, so text beyond U+00FF, such as the euro
    // sign, throws ArgumentError.
    auto latin1 = [](std::string_view text) {
        ByteBuffer out;
        for (uint32_t cp : codePoints(text)) {
            if (cp > 0xFF) throw ArgumentError("String contains invalid characters.");
            out.push_back(uint8_t(cp));
        }
        return out;
    };
    if (password) {
        security.openLegacy(encrypt, id, latin1(*password));
    } else {
        // Without a password the empty one is tried. A failure is reported as `encrypted`, not
        // `wrongPassword`, so the caller can tell that a password is needed.
        try {
            security.openLegacy(encrypt, id, {});
        } catch (const PdfOpenException&) {
            throw openError(PdfOpenError::encrypted);
        }
    }
    security.readCryptFilters(encrypt);
    return security;
}

void PdfSecurity::openLegacy(const PdfCosDict& dict, const ByteBuffer& id, const ByteBuffer& password) {
    const int64_t lengthBits = pdfCosInt(dict.get("Length")).value_or(40);
    // Bits to bytes: 40 gives 5 and 128 gives 16. 256 would give 32 but is cut to 16, the size of
    // the MD5 result the key is taken from.
    const size_t n = size_t(std::clamp<int64_t>(int64_t(std::llround(double(lengthBits) / 8.0)), 5, 16));
    ByteBuffer o = bytesOf(dict.get("O")), u = bytesOf(dict.get("U"));
    const int64_t p = pdfCosInt(dict.get("P")).value_or(-1);

    ByteBuffer padded(password.begin(), password.begin() + ptrdiff_t(std::min<size_t>(password.size(), 32)));
    padded.insert(padded.end(), kPadding.begin(), kPadding.begin() + ptrdiff_t(32 - padded.size()));
    // The low 32 bits, lowest byte first. −4 and 4294967292 both give FC FF FF FF, so a /P written
    // without its sign yields the same key.
    const uint8_t pBytes[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
    static constexpr uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes oPart(o.data(), std::min<size_t>(o.size(), 32));
    ByteBuffer hash = revision_ >= 4 && !encryptMetadata_ ? md5({padded, oPart, pBytes, id, kNoMetadata})
                                                          : md5({padded, oPart, pBytes, id});
    // Each of the 50 rounds hashes the first n bytes of the last result, not all 16.
    if (revision_ >= 3)
        for (int i = 0; i < 50; ++i) hash = md5({Bytes(hash.data(), n)});
    key_.assign(hash.begin(), hash.begin() + ptrdiff_t(n));

    bool ok;
    if (revision_ == 2) {
        ok = prefixEq(PdfRc4::crypt(key_, kPadding), u, 32);
    } else {
        // Encrypts an MD5 of padding and file ID 20 times: once with the key, then with every key
        // byte XORed with 1 to 19. The result has 16 bytes, so 16 bytes of /U are compared.
        ByteBuffer x = PdfRc4::crypt(key_, md5({kPadding, id}));
        ByteBuffer roundKey(key_.size());
        for (int i = 1; i <= 19; ++i) {
            for (size_t k = 0; k < key_.size(); ++k) roundKey[k] = key_[k] ^ uint8_t(i);
            x = PdfRc4::crypt(roundKey, x);
        }
        ok = prefixEq(x, u, 16);
    }
    if (!ok) throw openError(PdfOpenError::wrongPassword);
}

ByteBuffer PdfSecurity::hashRevision6(Bytes password, Bytes salt, Bytes userKey) {
    ByteBuffer k = digest(EVP_sha256(), {password, salt, userKey});
    ByteBuffer block, e;
    // After 64 rounds, more follow until the last byte of `e` is at most round - 32: at round 64,
    // 32 stops and 33 goes on. A byte ends at 255, so 287 rounds are the limit. The first test
    // also keeps e.back() from an empty buffer.
    for (int round = 0; round < 64 || int(e.back()) > round - 32; ++round) {
        block.clear();
        for (int i = 0; i < 64; ++i) {
            block.insert(block.end(), password.begin(), password.end());
            block.insert(block.end(), k.begin(), k.end());
            block.insert(block.end(), userKey.begin(), userKey.end());
        }
        e = aes128CbcEncrypt(Bytes(k.data(), 16), Bytes(k.data() + 16, 16), block);
        int sum = 0;
        // Picks by the first 16 bytes, read as one big number, modulo 3. Since 256 leaves 1 when
        // divided by 3, the sum of the bytes has the same remainder.
        for (int i = 0; i < 16; ++i) sum += e[size_t(i)];
        const EVP_MD* md = sum % 3 == 0 ? EVP_sha256() : sum % 3 == 1 ? EVP_sha384() : EVP_sha512();
        k = digest(md, {e});
    }
    k.resize(32);
    return k;
}

void PdfSecurity::openAes256(const PdfCosDict& dict, const std::optional<std::string>& password) {
    const ByteBuffer u = bytesOf(dict.get("U")), ue = bytesOf(dict.get("UE"));
    const ByteBuffer o = bytesOf(dict.get("O")), oe = bytesOf(dict.get("OE"));
    // /U and /O hold a 32-byte hash, an 8-byte validation salt and an 8-byte key salt; this check
    // covers the fixed offsets used below.
    if (u.size() < 48 || o.size() < 48) throw openError(PdfOpenError::unsupportedHandler);
    // Both revisions cut the password's UTF-8 to 127 bytes.
    std::string_view text = password ? std::string_view(*password) : std::string_view();
    const Bytes pw(reinterpret_cast<const uint8_t*>(text.data()), std::min<size_t>(text.size(), 127));

    // Tests the password with the first salt, then hashes it with the second to get the key that
    // decrypts the file key from `xe`. An `xe` too short counts as no match.
    auto attempt = [&](const ByteBuffer& x, const ByteBuffer& xe, Bytes userKey) -> std::optional<ByteBuffer> {
        if (xe.size() < 32) return std::nullopt;
        const Bytes validationSalt(x.data() + 32, 8), keySalt(x.data() + 40, 8);
        auto hash = [&](Bytes salt) {
            return revision_ >= 6 ? hashRevision6(pw, salt, userKey) : digest(EVP_sha256(), {pw, salt, userKey});
        };
        if (!prefixEq(hash(validationSalt), x, 32)) return std::nullopt;
        const ByteBuffer intermediate = hash(keySalt);
        static constexpr uint8_t kZeroIv[16] = {};
        ByteBuffer key = Aes::cbcDecrypt(intermediate, kZeroIv, Bytes(xe.data(), 32), std::nullopt, false);
        key.resize(32);
        return key;
    };
    auto key = attempt(u, ue, {});
    // The owner's hash takes in the first 48 bytes of /U as well, while the user's has no such
    // part.
    if (!key) key = attempt(o, oe, Bytes(u.data(), 48));
    if (!key) throw openError(password ? PdfOpenError::wrongPassword : PdfOpenError::encrypted);
    key_ = std::move(*key);
}

// The revision has the last word: from 5 on, everything but identity is 256-bit AES, and below 5
// an AESV3 filter falls to 128-bit, as the key there has at most 16 bytes. An unlisted name counts
// as RC4.
PdfSecurity::Method PdfSecurity::methodNamed(std::string_view name) const {
    if (name == "Identity") return Method::identity;
    auto it = cryptFilters_.find(name);
    Method method = it == cryptFilters_.end() ? Method::rc4 : it->second;
    if (revision_ >= 5 && method != Method::identity) return Method::aes256;
    if (revision_ < 5 && method == Method::aes256) return Method::aes128;
    return method;
}

// The /CF entries go in first because methodNamed looks names up among them.
void PdfSecurity::readCryptFilters(const PdfCosDict& dict) {
    if (const auto* cf = pdfAs<PdfCosDict>(dict.get("CF"))) {
        for (const auto& [name, value] : cf->entries()) {
            const auto* filter = pdfAs<PdfCosDict>(value);
            if (!filter) continue;
            std::string_view cfm = filter->nameOf("CFM");
            cryptFilters_[name] = cfm == "AESV2"   ? Method::aes128
                                  : cfm == "AESV3" ? Method::aes256
                                  : cfm == "None"  ? Method::identity
                                                   : Method::rc4;
        }
    }
    if (version_ >= 4) {
        // A missing /StrF or /StmF means Identity, that is, no encryption.
        auto named = [&](std::string_view key) {
            std::string_view name = dict.nameOf(key);
            return methodNamed(name.empty() ? "Identity" : name);
        };
        stringMethod_ = named("StrF");
        streamMethod_ = named("StmF");
        // Left untouched without /EFF; methodForStream falls back to the stream method when this
        // is unset.
        if (!dict.nameOf("EFF").empty()) embeddedMethod_ = methodNamed(dict.nameOf("EFF"));
    } else {
        stringMethod_ = streamMethod_ = revision_ >= 5 ? Method::aes256 : Method::rc4;
    }
}

bool PdfSecurity::aes() const noexcept {
    auto isAes = [](Method m) { return m == Method::aes128 || m == Method::aes256; };
    return isAes(stringMethod_) || isAes(streamMethod_);
}

// The order matters: a Crypt filter at the head of the stream's own list overrides the rest, then
// the type decides, and the document's stream method is the default.
PdfSecurity::Method PdfSecurity::methodForStream(const PdfCosDict& streamDict) const {
    const PdfCos* filter = streamDict.get("Filter");
    const PdfCos* firstFilter = filter;
    if (const auto* array = pdfAs<PdfCosArray>(filter))
        firstFilter = array->items.empty() ? nullptr : array->items[0].get();
    if (const auto* name = pdfAs<PdfCosName>(firstFilter); name && name->name == "Crypt") {
        const PdfCos* parms = streamDict.get("DecodeParms");
        if (const auto* array = pdfAs<PdfCosArray>(parms))
            parms = array->items.empty() ? nullptr : array->items[0].get();
        const auto* parmsDict = pdfAs<PdfCosDict>(parms);
        std::string_view cryptName = parmsDict ? parmsDict->nameOf("Name") : std::string_view();
        return methodNamed(cryptName.empty() ? "Identity" : cryptName);
    }
    std::string_view type = streamDict.nameOf("Type");
    if (type == "XRef") return Method::identity;
    if (type == "EmbeddedFile" && embeddedMethod_) return *embeddedMethod_;
    if (type == "Metadata" && !encryptMetadata_) return Method::identity;
    return streamMethod_;
}

// Hashes in the low three bytes of the object number and two of the generation, lowest first: 258
// becomes 02 01 00. The result is five bytes longer than the key but at most 16, so 5 gives 10 and
// 16 stays 16.
ByteBuffer PdfSecurity::objectKey(int64_t num, int64_t gen, bool aes) const {
    const uint8_t numGen[5] = {uint8_t(num), uint8_t(num >> 8), uint8_t(num >> 16), uint8_t(gen), uint8_t(gen >> 8)};
    static constexpr uint8_t kAesSalt[4] = {0x73, 0x41, 0x6C, 0x54};
    ByteBuffer hash = aes ? md5({key_, numGen, kAesSalt}) : md5({key_, numGen});
    hash.resize(std::min<size_t>(key_.size() + 5, 16));
    return hash;
}

ByteBuffer PdfSecurity::apply(Method method, Bytes data, int64_t num, int64_t gen) const {
    switch (method) {
    case Method::identity: return ByteBuffer(data.begin(), data.end());
    case Method::rc4: return PdfRc4::crypt(objectKey(num, gen, false), data);
    case Method::aes128:
    case Method::aes256:
        // The first 16 bytes are the initialization vector; shorter data has no room for one and
        // is passed through unchanged.
        if (data.size() < 16) return ByteBuffer(data.begin(), data.end());
        // 256-bit AES uses the file key as it is; the object numbers play no part.
        if (method == Method::aes256 || revision_ >= 5) return Aes::cbcDecrypt(key_, data.first(16), data.subspan(16));
        return Aes::cbcDecrypt(objectKey(num, gen, true), data.first(16), data.subspan(16));
    }
    return ByteBuffer(data.begin(), data.end());
}

ByteBuffer PdfSecurity::decrypt(Bytes data, int64_t num, int64_t gen) const {
    return apply(stringMethod_, data, num, gen);
}

ByteBuffer PdfSecurity::decryptStream(Bytes data, const PdfCosDict& streamDict, int64_t num, int64_t gen) const {
    return apply(methodForStream(streamDict), data, num, gen);
}

} // namespace kivo::pdf
