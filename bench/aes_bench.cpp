// AES-CBC decryption: the engine's table-driven Aes::cbcDecrypt against OpenSSL's EVP AES-CBC on
// the same 4 MiB, with OpenSSL's AES-NI (and carry-less multiply) code switched off through
// OPENSSL_ia32cap, so that both run portable code: the program sets the mask and starts itself
// again when it was not set, since OpenSSL reads it once, when it loads. OpenSSL may still use its
// SSSE3 vector-permute AES, which needs no special instructions.

#include "bench/ratio_reporter.h"
#include "office_engine/crypto/aes.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace {

constexpr const char* kNoAesNi = "~0x200000200000000";
constexpr size_t kBytes = 4 << 20;

const kivo::ByteBuffer& data() {
    static const kivo::ByteBuffer bytes = [] {
        std::mt19937 rng(42);
        kivo::ByteBuffer out(kBytes);
        for (auto& b : out) b = uint8_t(rng());
        return out;
    }();
    return bytes;
}

kivo::ByteBuffer key(size_t n) { return kivo::ByteBuffer(data().begin(), data().begin() + ptrdiff_t(n)); }
kivo::ByteBuffer iv() { return kivo::ByteBuffer(data().begin() + 100, data().begin() + 116); }

void BM_AesCbcOurs(benchmark::State& state) {
    kivo::ByteBuffer k = key(size_t(state.range(0))), v = iv();
    for (auto _ : state) benchmark::DoNotOptimize(kivo::Aes::cbcDecrypt(k, v, data(), std::nullopt, false).data());
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}

void BM_AesCbcOpenSsl(benchmark::State& state) {
    kivo::ByteBuffer k = key(size_t(state.range(0))), v = iv();
    const EVP_CIPHER* cipher = k.size() == 16 ? EVP_aes_128_cbc() : k.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        kivo::ByteBuffer out(kBytes);
        int length = 0;
        EVP_DecryptInit_ex(ctx, cipher, nullptr, k.data(), v.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out.data(), &length, data().data(), int(kBytes));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}

BENCHMARK(BM_AesCbcOurs)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCbcOpenSsl)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("OPENSSL_ia32cap")) {
        setenv("OPENSSL_ia32cap", kNoAesNi, 1);
        execv("/proc/self/exe", argv);
        std::perror("restarting with OPENSSL_ia32cap");
        return 1;
    }
    std::printf("OPENSSL_ia32cap=%s\n", std::getenv("OPENSSL_ia32cap"));
    return bench::runWithRatios(argc, argv,
                                        {{"AES-128-CBC decrypt", {"BM_AesCbcOurs/16", "BM_AesCbcOpenSsl/16"}},
                                         {"AES-256-CBC decrypt", {"BM_AesCbcOurs/32", "BM_AesCbcOpenSsl/32"}}});
}
