#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kivo {

// A password-encrypted Office file that cannot be opened; printed
// "OfficePasswordException: <message>".
KIVO_DECLARE_EXCEPTION(OfficePasswordException, EngineException)

// An encrypted file opened without a password. It prints like its base class, so callers that show
// the text need not know the subtype; callers that offer a password prompt test for it.
class OfficePasswordRequiredException : public OfficePasswordException {
public:
    OfficePasswordRequiredException() : OfficePasswordException("This Office file is password-protected") {}
};

// Recognises and decrypts password-encrypted Office Open XML files: a compound file holding an
// "EncryptionInfo" and an "EncryptedPackage" stream, with Standard (EncryptionInfo minor version 2
// or 3) or Agile (version 4.4) encryption. Stateless; digests come from libcrypto, AES is the
// engine's own.
class OfficeCrypto {
public:
    // Agile key derivation repeats its digest this often at most: a descriptor asking for more
    // would hold the opening thread for minutes.
    static constexpr int64_t kMaxSpinCount = 10'000'000;

    // A compound file that opens and holds both streams, readable. Never throws.
    static bool isEncrypted(const std::shared_ptr<ByteBuffer>& bytes);
    // The bytes themselves when they are not encrypted; else the decrypted package, which needs a
    // password that is not empty (OfficePasswordRequiredException otherwise).
    static std::shared_ptr<ByteBuffer> unlock(std::shared_ptr<ByteBuffer> bytes,
                                              std::optional<std::u16string_view> password);
    // The package inside an encrypted file. OfficePasswordException for a file that is not one, a
    // scheme or hash it does not know, and a wrong password; the errors of the compound-file
    // reader, the descriptor's XML, Base64 and numbers, and AES pass through.
    static ByteBuffer decrypt(const std::shared_ptr<ByteBuffer>& bytes, std::u16string_view password);
};

} // namespace kivo
