#pragma once

// Encrypts the strings and streams of test PDFs with the standard security handler's RC4 and
// AES-128 methods (revisions 2 to 4), writing the /Encrypt dictionary whose user password opens
// them. Written from the published algorithms with OpenSSL, independently of the reader; the tests
// check its output against qpdf where qpdf is installed.

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::testing {

class PdfEncryptor {
public:
    enum class Method { rc4, aes128 };

    // `lengthBits` is written as /Length unless negative; the key has the length the handler
    // derives from it (5 bytes for 40 bits or none, 16 at most).
    // With `encryptMetadata` false (revision 4) the key covers that choice as the handler expects.
    PdfEncryptor(std::string userPassword, int revision, int lengthBits, std::vector<uint8_t> id,
                 bool encryptMetadata = true)
        : revision_(revision), lengthBits_(lengthBits), id_(std::move(id)) {
        const int bits = lengthBits < 0 ? 40 : lengthBits;
        n_ = std::clamp((bits + 4) / 8, 5, 16);
        for (int i = 0; i < 32; ++i) o_.push_back(uint8_t(0x30 + i));
        std::vector<uint8_t> padded(userPassword.begin(),
                                    userPassword.begin() + std::min<size_t>(userPassword.size(), 32));
        padded.insert(padded.end(), kPadding.begin(), kPadding.begin() + (32 - padded.size()));
        const uint8_t p[4] = {0xFC, 0xFF, 0xFF, 0xFF}; // -4
        std::vector<uint8_t> input = padded;
        input.insert(input.end(), o_.begin(), o_.end());
        input.insert(input.end(), p, p + 4);
        input.insert(input.end(), id_.begin(), id_.end());
        if (revision >= 4 && !encryptMetadata) input.insert(input.end(), 4, 0xFF);
        std::vector<uint8_t> hash = md5(input);
        if (revision >= 3)
            for (int i = 0; i < 50; ++i) hash = md5(std::vector<uint8_t>(hash.begin(), hash.begin() + n_));
        key_.assign(hash.begin(), hash.begin() + n_);
        if (revision == 2) {
            u_ = rc4(key_, std::vector<uint8_t>(kPadding.begin(), kPadding.end()));
        } else {
            std::vector<uint8_t> seed(kPadding.begin(), kPadding.end());
            seed.insert(seed.end(), id_.begin(), id_.end());
            std::vector<uint8_t> x = rc4(key_, md5(seed));
            for (int i = 1; i <= 19; ++i) {
                std::vector<uint8_t> k = key_;
                for (auto& b : k) b ^= uint8_t(i);
                x = rc4(k, x);
            }
            u_ = x;
            u_.resize(32, 0);
        }
    }

    const std::vector<uint8_t>& key() const { return key_; }

    // The /Encrypt dictionary; `extra` adds entries such as /CF, /StmF and /StrF.
    std::string dictionary(const std::string& extra = "") const {
        std::string out = "<< /Filter /Standard /V " +
                          std::string(revision_ == 4   ? "4"
                                      : revision_ == 3 ? "2"
                                                       : "1") +
                          " /R " + std::to_string(revision_) + " /P -4 /O <" + hex(o_) + "> /U <" + hex(u_) + ">";
        if (lengthBits_ >= 0) out += " /Length " + std::to_string(lengthBits_);
        return out + " " + extra + " >>";
    }

    // The data of object (num, gen) as the handler stores it; AES gets a fixed IV.
    std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data, int num, int gen, Method method) const {
        std::vector<uint8_t> seed = key_;
        seed.insert(seed.end(), {uint8_t(num), uint8_t(num >> 8), uint8_t(num >> 16), uint8_t(gen), uint8_t(gen >> 8)});
        if (method == Method::aes128) seed.insert(seed.end(), {0x73, 0x41, 0x6C, 0x54});
        std::vector<uint8_t> objectKey = md5(seed);
        objectKey.resize(std::min<size_t>(key_.size() + 5, 16));
        if (method == Method::rc4) return rc4(objectKey, data);
        std::vector<uint8_t> iv(16);
        for (int i = 0; i < 16; ++i) iv[size_t(i)] = uint8_t(i * 7 + num);
        std::vector<uint8_t> out(data.size() + 32);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int written = 0, tail = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, objectKey.data(), iv.data());
        EVP_EncryptUpdate(ctx, out.data(), &written, data.data(), int(data.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + written, &tail);
        EVP_CIPHER_CTX_free(ctx);
        out.resize(size_t(written + tail));
        out.insert(out.begin(), iv.begin(), iv.end());
        return out;
    }

    static std::string hex(const std::vector<uint8_t>& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (uint8_t b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

private:
    static constexpr std::array<uint8_t, 32> kPadding = {
        0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
        0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

    static std::vector<uint8_t> md5(const std::vector<uint8_t>& data) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr);
        return std::vector<uint8_t>(out, out + length);
    }

    static std::vector<uint8_t> rc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
        uint8_t s[256];
        for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
        for (int i = 0, j = 0; i < 256; ++i) {
            j = (j + s[i] + key[size_t(i) % key.size()]) & 255;
            std::swap(s[i], s[j]);
        }
        std::vector<uint8_t> out(data.size());
        for (size_t k = 0, i = 0, j = 0; k < data.size(); ++k) {
            i = (i + 1) & 255;
            j = (j + s[i]) & 255;
            std::swap(s[i], s[j]);
            out[k] = data[k] ^ s[(s[i] + s[j]) & 255];
        }
        return out;
    }

    int revision_;
    int lengthBits_;
    std::vector<uint8_t> id_;
    int n_ = 5;
    std::vector<uint8_t> key_, o_, u_;
};

} // namespace kivo::testing
