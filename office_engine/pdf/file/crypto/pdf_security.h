#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"

#include <map>
#include <optional>
#include <span>
#include <string>

namespace kivo::pdf {

// RC4: the same operation encrypts and decrypts.
class PdfRc4 {
public:
    static ByteBuffer crypt(std::span<const uint8_t> key, std::span<const uint8_t> data);
};

// The standard security handler, reading side: checks a password against the encryption dictionary,
// derives the file key, and decrypts the strings and stream bodies the object store fetches.
// Permissions are not enforced.
class PdfSecurity {
public:
    // How one class of data is protected: a crypt filter method, or stored as is (Identity).
    enum class Method { identity, rc4, aes128, aes256 };

    // `firstId` is the first element of the trailer's /ID (or null); `password` is UTF-8, absent
    // when the user gave none. Raises PdfOpenException unsupportedHandler, encrypted or
    // wrongPassword.
    static PdfSecurity open(const PdfCosDict& encrypt, const PdfCos* firstId,
                            const std::optional<std::string>& password);

    int64_t revision() const noexcept { return revision_; }
    const ByteBuffer& key() const noexcept { return key_; }
    // True when strings or streams use AES.
    bool aes() const noexcept;
    Method stringMethod() const noexcept { return stringMethod_; }
    Method streamMethod() const noexcept { return streamMethod_; }

    // A string's plaintext under the string method.
    ByteBuffer decrypt(std::span<const uint8_t> data, int64_t num, int64_t gen) const;
    // A stream body's plaintext under the crypt filter that applies to this stream: the one its
    // /Crypt filter names, /EFF for embedded files, none for metadata kept in the clear, else the
    // stream method.
    ByteBuffer decryptStream(std::span<const uint8_t> data, const PdfCosDict& streamDict, int64_t num,
                             int64_t gen) const;
    // True when the stream's body is stored in the clear.
    bool streamInClear(const PdfCosDict& streamDict) const { return methodForStream(streamDict) == Method::identity; }

    // The iterated hash of revision 6 (SHA-256/384/512 rounds with AES-128-CBC), over a password
    // already cut to 127 bytes, a salt and, for the owner, the first 48 bytes of /U.
    static ByteBuffer hashRevision6(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                    std::span<const uint8_t> userKey);

private:
    void openLegacy(const PdfCosDict& dict, const ByteBuffer& id, const ByteBuffer& password);
    void openAes256(const PdfCosDict& dict, const std::optional<std::string>& password);
    void readCryptFilters(const PdfCosDict& dict);
    Method methodNamed(std::string_view name) const;
    Method methodForStream(const PdfCosDict& streamDict) const;
    ByteBuffer objectKey(int64_t num, int64_t gen, bool aes) const;
    ByteBuffer apply(Method method, std::span<const uint8_t> data, int64_t num, int64_t gen) const;

    int64_t revision_ = 2;
    int64_t version_ = 0;
    ByteBuffer key_;
    Method stringMethod_ = Method::rc4;
    Method streamMethod_ = Method::rc4;
    std::optional<Method> embeddedMethod_;
    bool encryptMetadata_ = true;
    std::map<std::string, Method, std::less<>> cryptFilters_;
};

} // namespace kivo::pdf
