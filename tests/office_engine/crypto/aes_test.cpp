/*
 * Checks AES decryption against published vectors and against OpenSSL, which serves as the
 * independent reference in both directions. Known vectors cover the bare block for each key size,
 * and random data then covers chaining over many lengths. The padding test encrypts hand-made
 * plaintexts with OpenSSL's own padding off, so the tail under test arrives exactly as written.
 * The last test fixes the error types and messages for bad keys, IVs and lengths.
 */
#include "office_engine/crypto/aes.h"

#include "office_engine/base/engine_exception.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

using kivo::Aes;
using kivo::ByteBuffer;
using namespace kivo::testing;

namespace {

// Any length other than 16 or 24 is taken as 256 bits, so callers must pass one of the three real
// sizes.
const EVP_CIPHER* cbcCipher(size_t keyLength) {
    return keyLength == 16 ? EVP_aes_128_cbc() : keyLength == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// OpenSSL's AES-CBC without padding, in either direction.
ByteBuffer openssl(bool encrypt, const ByteBuffer& key, const ByteBuffer& iv, const ByteBuffer& data) {
    // With padding off, the data must be a multiple of 16 bytes, or the final step fails. The
    // status results are not looked at, so a bad input would only show as a differing output.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cbcCipher(key.size()), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // One spare block, as EVP asks for an output buffer with room beyond the input; the resize at
    // the end cuts it to the bytes written.
    ByteBuffer out(data.size() + 16);
    int length = 0, tail = 0;
    EVP_CipherUpdate(ctx, out.data(), &length, data.data(), int(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(length + tail));
    return out;
}

// The generators have fixed seeds and mt19937 is fully specified, so a failing case comes back in
// every run.
ByteBuffer randomBytes(std::mt19937& rng, size_t n) {
    ByteBuffer out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// Gives "ClassName: message". An exception from outside the engine's family is not caught and
// fails the test itself.
template <typename F>
std::string failureMessage(F&& f) {
    try {
        f();
    } catch (const kivo::EngineException& e) {
        return std::string(e.className()) + ": " + e.message();
    }
    return "no error";
}

TEST(AesTest, Fips197AppendixC) {
    const ByteBuffer plain = fromHex("00112233445566778899aabbccddeeff");
    struct Vector {
        const char* key;
        const char* cipher;
    } vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        ByteBuffer key = fromHex(v.key), cipher = fromHex(v.cipher);
        uint8_t block[16];
        // Runs the block decryption without any chaining, so a fault in the key schedule or rounds
        // shows apart from one in CBC.
        Aes(key).decryptBlock(cipher.data(), block);
        EXPECT_EQ(hexOf(block), hexOf(plain));
        // One block with an IV of zeros is the bare cipher.
        EXPECT_EQ(Aes::cbcDecrypt(key, ByteBuffer(16, 0), cipher, std::nullopt, false), plain);
    }
}

TEST(AesTest, CbcDecryptEqualsOpenSslOnRandomData) {
    std::mt19937 rng(2024);
    for (size_t keyLength : {16u, 24u, 32u}) {
        for (size_t blocks : {0u, 1u, 2u, 7u, 64u, 4096u}) {
            SCOPED_TRACE(std::to_string(keyLength) + " byte key, " + std::to_string(blocks) + " blocks");
            ByteBuffer key = randomBytes(rng, keyLength), iv = randomBytes(rng, 16);
            // Random bytes serve as ciphertext: with padding left alone, any whole number of
            // blocks decrypts to something, and the two results only have to agree. Zero blocks
            // must give an empty result.
            ByteBuffer cipher = randomBytes(rng, blocks * 16);
            EXPECT_EQ(Aes::cbcDecrypt(key, iv, cipher, std::nullopt, false), openssl(false, key, iv, cipher));
        }
    }
    // Only the first 16 bytes of a longer IV chain.
    ByteBuffer key = randomBytes(rng, 16), iv = randomBytes(rng, 40), cipher = randomBytes(rng, 48);
    EXPECT_EQ(Aes::cbcDecrypt(key, iv, cipher, std::nullopt, false),
              openssl(false, key, ByteBuffer(iv.begin(), iv.begin() + 16), cipher));
}

TEST(AesTest, Pkcs7Removal) {
    // Padding goes when the last byte n is 1 to 16 and the last n bytes all equal n; otherwise the
    // plaintext stays as it is, since malformed padding is not an error.
    auto withTail = [](std::initializer_list<uint8_t> tail, size_t length) {
        // The filler 0x41 is 65, outside 1 to 16, so it can never pass for padding.
        ByteBuffer plain(length - tail.size(), 0x41);
        plain.insert(plain.end(), tail);
        return plain;
    };
    // In "three bytes of 2" the last byte says 2, so two bytes go and the third 2 stays: 32 - 2 =
    // 30. ByteBuffer(32, 16) is 32 bytes of value 16, of which the last 16 go.
    struct Case {
        const char* what;
        ByteBuffer plain;
        size_t expectedLength;
    } cases[] = {
        {"a whole block of 16", ByteBuffer(32, 16), 16}, {"only padding", ByteBuffer(16, 16), 0},
        {"one byte of 1", withTail({1}, 16), 15},        {"three bytes of 2", withTail({2, 2, 2}, 32), 30},
        {"2 after 3", withTail({3, 2}, 16), 16},         {"3 3 not 3 3 3", withTail({0x41, 3, 3}, 16), 16},
        {"last byte 0", withTail({0}, 16), 16},          {"last byte 17", withTail({17}, 32), 32},
    };
    std::mt19937 rng(5);
    ByteBuffer key = randomBytes(rng, 16), iv = randomBytes(rng, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer cipher = openssl(true, key, iv, c.plain);
        // Without the extra arguments padding is removed; passing false below returns the whole
        // plaintext.
        ByteBuffer out = Aes::cbcDecrypt(key, iv, cipher);
        EXPECT_EQ(out, ByteBuffer(c.plain.begin(), c.plain.begin() + ptrdiff_t(c.expectedLength)));
        EXPECT_EQ(Aes::cbcDecrypt(key, iv, cipher, std::nullopt, false), c.plain);
    }
    // `keep` takes exactly that many bytes, whatever the padding.
    ByteBuffer cipher = openssl(true, key, iv, ByteBuffer(16, 16));
    EXPECT_EQ(Aes::cbcDecrypt(key, iv, cipher, 5), ByteBuffer(5, 16));
    EXPECT_TRUE(Aes::cbcDecrypt(key, iv, {}).empty());
}

TEST(AesTest, Errors) {
    ByteBuffer key(16, 1), iv(16, 2);
    EXPECT_EQ(failureMessage([&] { Aes(ByteBuffer(20, 0)); }), "ArgumentError: AES key must be 16, 24, or 32 bytes");
    // The class name and toString differ on purpose here: the text form starts with "Invalid
    // argument(s)".
    EXPECT_EQ(kivo::ArgumentError("AES key must be 16, 24, or 32 bytes").toString(),
              "Invalid argument(s): AES key must be 16, 24, or 32 bytes");
    EXPECT_EQ(failureMessage([&] { Aes::cbcDecrypt(key, iv, ByteBuffer(17, 0)); }),
              "FormatException: AES-CBC ciphertext is not block-aligned");
    EXPECT_EQ(failureMessage([&] { Aes::cbcDecrypt(ByteBuffer(15, 0), iv, ByteBuffer(16, 0)); }),
              "ArgumentError: AES key must be 16, 24, or 32 bytes");
    // A short IV and a keep beyond the 16 decrypted bytes are range errors, unlike a bad key
    // length or an unaligned ciphertext.
    EXPECT_THROW(Aes::cbcDecrypt(key, ByteBuffer(15, 0), ByteBuffer(16, 0)), kivo::RangeError);
    EXPECT_THROW(Aes::cbcDecrypt(key, iv, ByteBuffer(16, 0), 17), kivo::RangeError);
}

} // namespace
