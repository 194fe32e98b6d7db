/*
 * Builds small Office packages, encrypts them with the support encryptors, and checks that
 * OfficeCrypto gives back the same bytes or fails with an exact error text. The Agile and Standard
 * schemes are covered first on generated data. Edited descriptors and incomplete containers then
 * exercise the failure paths, and corpus files and the msoffcrypto Python tool serve as outside
 * references. The last test feeds in damaged files, where an engine exception is an accepted
 * outcome. Packages and random bytes come from fixed seeds.
 */
#include "office_engine/crypto/office_crypto.h"

#include "office_engine/io/zip_reader.h"
#include "office_engine/io/zip_writer.h"
#include "office_engine/io/cfbf_file.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/support/office_encryptor.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>

using kivo::ByteBuffer;
using kivo::OfficeCrypto;
using kivo::OfficePasswordException;
using kivo::OfficePasswordRequiredException;
using namespace kivo::testing;

namespace {

// Moves the bytes into shared ownership, the form OfficeCrypto takes its input in. Tests that keep
// the pointer can also check whether `unlock` hands back the very same buffer.
std::shared_ptr<ByteBuffer> shared(ByteBuffer bytes) {
    return std::make_shared<ByteBuffer>(std::move(bytes));
}

// A small package of a few parts, as the encrypted files hold.
ByteBuffer samplePackage(size_t bodyBytes = 20000) {
    kivo::ZipWriter writer;
    writer.addEntry("[Content_Types].xml",
                    bytesOf("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"));
    std::string body;
    // The fixed seed makes the body the same on every run. Whole paragraphs are appended until the
    // size is reached, so the body can end slightly longer than `bodyBytes`.
    std::mt19937 rng(3);
    while (body.size() < bodyBytes) body += "<w:p><w:r><w:t>" + std::to_string(rng()) + "</w:t></w:r></w:p>";
    writer.addEntry("word/document.xml", bytesOf(body));
    return writer.close();
}

// Keeps the low eight bits of each draw, so equal `n` and `seed` give equal bytes.
ByteBuffer randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    ByteBuffer out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// The default password is the one the Agile files here open with when their options name none. The
// file is copied into a new shared buffer, so the caller's bytes can be used again afterwards.
ByteBuffer decrypt(const ByteBuffer& file, std::u16string_view password = u"Password1234_") {
    return OfficeCrypto::decrypt(shared(file), password);
}

TEST(OfficeCryptoTest, AgileDecryptsToTheOriginalPackage) {
    const ByteBuffer package = samplePackage();
    // Fields left out of the braces keep the defaults of AgileOptions, so each case changes just
    // the settings it names and the first one runs on the defaults alone.
    struct Case {
        const char* what;
        AgileOptions options;
    } cases[] = {
        {"SHA-512, AES-256, 100,000 rounds", {}},
        {"SHA-256 written with its hyphen, AES-128", {.hashAlgorithm = "SHA-256", .keyBits = 128, .spinCount = 1000}},
        {"SHA1, AES-192", {.hashAlgorithm = "SHA1", .keyBits = 192, .spinCount = 1000}},
        {"SHA384", {.hashAlgorithm = "SHA384", .spinCount = 10}},
        {"no spinning", {.spinCount = 0}},
        {"package and password ciphers differ",
         {.hashAlgorithm = "SHA512",
          .keyBits = 256,
          .spinCount = 1000,
          .dataHashAlgorithm = "SHA1",
          .dataKeyBits = 128}},
        {"key and verifier ending in 01", {.spinCount = 1000, .keysEndInOne = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encrypted encrypted = encryptAgile(package, c.options);
        EXPECT_TRUE(OfficeCrypto::isEncrypted(shared(encrypted.file)));
        EXPECT_EQ(decrypt(encrypted.file), package);
        // The wrong password differs only in the case of its first letter, so a comparison that
        // ignored case would be caught. `failure` returns the exception's type and message as one
        // string.
        EXPECT_EQ(failure([&] { decrypt(encrypted.file, u"password1234_"); }),
                  "OfficePasswordException: Incorrect password");
    }
}

TEST(OfficeCryptoTest, AgileSegmentsHaveTheirOwnIvs) {
    // 5,000 bytes are two segments, 4,096 and 904 bytes; the second one's IV is that of n = 1.
    const ByteBuffer plain = randomBytes(5000, 8);
    // The size is also no multiple of the 16-byte AES block: 904 is 56 blocks and 8 bytes, so the
    // last block carries filler that must be cut off again to give back exactly 5,000 bytes.
    EXPECT_EQ(decrypt(encryptAgile(plain, {.spinCount = 10}).file), plain);
    // Encrypts the second segment with the IV of the first, while decryption still derives one IV
    // per segment. The mismatch shows that the decryptor really uses the segment number.
    Encrypted wrongIv = encryptAgile(plain, {.spinCount = 10, .firstIvForAllSegments = true});
    ByteBuffer out = decrypt(wrongIv.file);
    // Stops here on a wrong size, because the iterator ranges below would otherwise run past the
    // end of `out`.
    ASSERT_EQ(out.size(), 5000u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4096, out.begin()));
    // CBC: only the first block of the second segment depends on its IV.
    EXPECT_FALSE(std::equal(plain.begin() + 4096, plain.begin() + 4112, out.begin() + 4096));
    // In CBC a later block is combined with the ciphertext block before it, not with the IV, so
    // from 4,096 + 16 = 4,112 on the bytes are right again.
    EXPECT_TRUE(std::equal(plain.begin() + 4112, plain.end(), out.begin() + 4112));
}

TEST(OfficeCryptoTest, StandardDecryptsToTheOriginalPackage) {
    const ByteBuffer package = samplePackage(5000);
    for (int keyBits : {128, 192, 256}) {
        // Both major versions must lead to the Standard scheme, at every key size.
        for (uint16_t major : {3, 4}) {
            SCOPED_TRACE(std::to_string(keyBits) + " bits, version " + std::to_string(major) + ".2");
            Encrypted encrypted = encryptStandard(package, u"Password1234_", keyBits, uint32_t(keyBits), major);
            EXPECT_EQ(decrypt(encrypted.file), package);
            EXPECT_EQ(failure([&] { decrypt(encrypted.file, u"wrong"); }),
                      "OfficePasswordException: Incorrect password");
        }
    }
    // A package of whole blocks whose last bytes look like padding keeps every byte.
    ByteBuffer blocks = randomBytes(64, 4);
    // Taken as PKCS#7 padding, a final byte of 1 would be removed and leave 63 of the 64 bytes.
    // The result has to keep its full length.
    blocks.back() = 1;
    EXPECT_EQ(decrypt(encryptStandard(blocks, u"Password1234_").file), blocks);
}

TEST(OfficeCryptoTest, UnlockNeedsAPasswordOnlyForEncryptedFiles) {
    auto zip = shared(samplePackage(100));
    // Compares the shared pointers, not the contents: an unencrypted file must come back as the
    // same buffer, whether or not a password is given.
    EXPECT_EQ(OfficeCrypto::unlock(zip, std::nullopt), zip);
    EXPECT_EQ(OfficeCrypto::unlock(zip, u"anything"), zip);
    EXPECT_FALSE(OfficeCrypto::isEncrypted(zip));

    auto encrypted = shared(encryptAgile(*zip, {.spinCount = 10}).file);
    // No password and an empty one are both treated as missing, which callers can tell apart from
    // a wrong password.
    for (std::optional<std::u16string_view> password :
         {std::optional<std::u16string_view>(), std::optional(std::u16string_view(u""))}) {
        // A catch by type is needed here because the text does not show the derived class:
        // OfficePasswordRequiredException prints under the name OfficePasswordException.
        try {
            OfficeCrypto::unlock(encrypted, password);
            ADD_FAILURE() << "no exception";
        } catch (const OfficePasswordRequiredException& e) {
            EXPECT_EQ(e.toString(), "OfficePasswordException: This Office file is password-protected");
        }
    }
    // Decryption yields a new buffer, so this time the contents are compared.
    EXPECT_EQ(*OfficeCrypto::unlock(encrypted, u"Password1234_"), *zip);
    EXPECT_EQ(failure([&] { OfficeCrypto::unlock(encrypted, u"nope"); }),
              "OfficePasswordException: Incorrect password");
}

// The Agile file of `encryptAgile` with its descriptor edited.
ByteBuffer withDescriptor(const Encrypted& e, const std::string& from, const std::string& to) {
    // Edits the descriptor as text and then rebuilds the container around it, so the replacement
    // may have another length than the original.
    std::string info(e.info.begin(), e.info.end());
    // Only the first match is replaced. When an attribute can occur in more than one element,
    // `from` must include enough neighbouring text to select the right one, as `spinCount` does in
    // front of `keyBits`.
    size_t at = info.find(from);
    // EXPECT is used because ASSERT cannot return from a function with a result. A missing `from`
    // marks the test as failed, and the descriptor is then used unedited.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) info.replace(at, from.size(), to);
    return encryptedContainer(ByteBuffer(info.begin(), info.end()), e.package);
}

TEST(OfficeCryptoTest, Failures) {
    const ByteBuffer package = samplePackage(1000);
    // The spin count of 10 keeps the cases fast and is also the text that several edits below
    // search for, so changing it here breaks those edits.
    const Encrypted agile = encryptAgile(package, {.spinCount = 10});
    auto container = [](ByteBuffer info, ByteBuffer stream) { return encryptedContainer(info, stream); };
    ByteBuffer onlyInfo;
    {
        CfbBuilder builder(3);
        // Leaves the container valid but with one of the two required streams, so the failure
        // comes from the missing stream and not from a broken file.
        builder.addStream(u"EncryptionInfo", agile.info);
        onlyInfo = builder.build();
    }
    ByteBuffer v31 = agile.info;
    // Bytes 0 and 2 are the low bytes of the little-endian major and minor version, which turns
    // the header into version 3.1.
    v31[0] = 3, v31[2] = 1;
    // The expected text includes the exception's kind, because not all failures are password
    // exceptions: a bad key size is an invalid argument, and bad Base64 or a bad number is a
    // format error. The limits are tested close by: 10,000,001 rounds is one too many, and 7 bytes
    // is too short for either stream.
    struct Case {
        const char* what;
        ByteBuffer file;
        std::string expected;
    } cases[] = {
        {"not a compound file", package, "OfficePasswordException: Not an encrypted Office package"},
        {"no EncryptedPackage", onlyInfo, "OfficePasswordException: Missing EncryptionInfo/EncryptedPackage"},
        {"short EncryptionInfo", container(ByteBuffer(agile.info.begin(), agile.info.begin() + 7), agile.package),
         "OfficePasswordException: Truncated EncryptionInfo"},
        {"version 3.1", container(v31, agile.package), "OfficePasswordException: Unsupported encryption version 3.1"},
        {"MD5", withDescriptor(agile, "hashAlgorithm=\"SHA512\" saltValue", "hashAlgorithm=\"MD5\" saltValue"),
         "OfficePasswordException: Unsupported hash MD5"},
        {"spin count above 10,000,000", withDescriptor(agile, "spinCount=\"10\"", "spinCount=\"10000001\""),
         "OfficePasswordException: Unsupported spin count"},
        {"short EncryptedPackage", container(agile.info, ByteBuffer(agile.package.begin(), agile.package.begin() + 7)),
         "OfficePasswordException: Truncated EncryptedPackage"},
        {"huge key",
         withDescriptor(agile, "spinCount=\"10\" saltSize=\"16\" blockSize=\"16\" keyBits=\"256\"",
                        "spinCount=\"10\" saltSize=\"16\" blockSize=\"16\" keyBits=\"8000000000\""),
         "Invalid argument(s): AES key must be 16, 24, or 32 bytes"},
        {"bad Base64", withDescriptor(agile, "encryptedKeyValue=\"", "encryptedKeyValue=\"*AAA"),
         "FormatException: Invalid Base64 character at 0"},
        {"bad number", withDescriptor(agile, "spinCount=\"10\"", "spinCount=\"ten\""),
         "FormatException: Invalid number: ten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure([&] { decrypt(c.file); }), c.expected);
    }
    EXPECT_FALSE(OfficeCrypto::isEncrypted(shared(onlyInfo)));
    // Ten bytes that merely begin like a compound file give false, not an exception.
    EXPECT_FALSE(OfficeCrypto::isEncrypted(shared(ByteBuffer(10, 0xD0))));
    // A hash size far beyond the hash is compared without being built.
    ByteBuffer hugeHashSize =
        withDescriptor(agile, "spinCount=\"10\" saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\"",
                       "spinCount=\"10\" saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"2000000000\"");
    EXPECT_EQ(decrypt(hugeHashSize), package);
}

TEST(OfficeCryptoTest, CorpusFilesDecryptWithTheirPasswords) {
    struct Known {
        const char* path;
        std::u16string password;
        const char* plain; // the corpus's decrypted copy, when it has one
    } known[] = {
        {"docx/msoffcrypto-tool/inputs/ecma376standard_password.docx", u"Password1234_",
         "docx/msoffcrypto-tool/outputs/ecma376standard_password_plain.docx"},
        {"docx/msoffcrypto-tool/inputs/example_password.docx", u"Password1234_",
         "docx/msoffcrypto-tool/outputs/example.docx"},
        {"xlsx/msoffcrypto-tool/inputs/example_password.xlsx", u"Password1234_",
         "xlsx/msoffcrypto-tool/outputs/example.xlsx"},
        {"xlsx/poi/poifs/60320-protected.xlsx", u"Test001!!", nullptr},
        {"xlsx/poi/poifs/protect.xlsx", u"VelvetSweatshop", nullptr},
        {"xlsx/poi/spreadsheet/58616.xlsx", u"VelvetSweatshop", nullptr},
        {"xlsx/poi/spreadsheet/protected_passtika.xlsx", u"tika", nullptr},
    };
    // The first file stands for the whole corpus: without it the test is skipped, while any other
    // missing file counts as a failure.
    if (!std::filesystem::exists(corpusDir() / known[0].path)) GTEST_SKIP() << "no corpus";
    for (const Known& k : known) {
        SCOPED_TRACE(k.path);
        auto file = shared(readFile(corpusDir() / k.path));
        // The fatal check ends the test at the first file not recognised, since the steps below
        // need an encrypted one.
        ASSERT_TRUE(OfficeCrypto::isEncrypted(file));
        EXPECT_EQ(failure([&] { OfficeCrypto::unlock(file, std::nullopt); }),
                  "OfficePasswordException: This Office file is password-protected");
        ByteBuffer out = OfficeCrypto::decrypt(file, k.password);
        if (k.plain) {
            EXPECT_EQ(out, readFile(corpusDir() / k.plain));
        }
        // Every member of the package reads with its CRC.
        kivo::ZipReader zip = kivo::ZipReader::open(kivo::MemoryByteSource(out));
        // Reading the members checks the result even for files without a decrypted copy to compare
        // with.
        for (const auto& entry : zip.entries()) EXPECT_NO_THROW(zip.read(entry.name)) << entry.name;
        EXPECT_EQ(failure([&] { OfficeCrypto::decrypt(file, u"not the password"); }),
                  "OfficePasswordException: Incorrect password");
    }
    // A compound file cut short: its package stream cannot be read, so it is not taken for encrypted.
    auto cut = shared(readFile(corpusDir() / "xlsx/poi/poifs/extenxls_pwd123.xlsx"));
    EXPECT_FALSE(OfficeCrypto::isEncrypted(cut));
    // Decrypting still reports the cause, and the error comes from the container reader, before
    // the password matters.
    EXPECT_EQ(failure([&] { OfficeCrypto::decrypt(cut, u"pwd123"); }),
              "CfbfException: Truncated FAT stream: 1704 bytes missing");
}

// msoffcrypto-tool, an independent decryptor, checks both the encryptor these tests use and the
// decryption of the corpus files.
TEST(OfficeCryptoTest, SameResultAsMsoffcryptoTool) {
    std::string python = pythonWith({"msoffcrypto"});
    if (python.empty()) GTEST_SKIP() << "python3-msoffcrypto-tool is not installed";
    TempFolder dir("msoffcrypto");
    // One interpreter decrypts every file of the job list (input, password, output per line).
    std::vector<std::tuple<std::filesystem::path, std::string, ByteBuffer>> jobs; // file, password, expected
    const ByteBuffer package = samplePackage(9000);
    struct Ours {
        const char* name;
        ByteBuffer file;
    } ours[] = {
        {"agile.docx", encryptAgile(package, {.spinCount = 1000}).file},
        {"agile-sha1.docx", encryptAgile(package, {.hashAlgorithm = "SHA1", .keyBits = 128, .spinCount = 1000}).file},
        {"standard.docx", encryptStandard(package, u"Password1234_").file},
    };
    for (const Ours& o : ours) {
        writeFile(dir / o.name, o.file);
        jobs.emplace_back(dir / o.name, "Password1234_", package);
    }
    // Corpus files whose package and password ciphers differ, and a Standard one.
    for (auto [path, password] : {std::pair("xlsx/poi/poifs/60320-protected.xlsx", "Test001!!"),
                                  std::pair("xlsx/poi/poifs/protect.xlsx", "VelvetSweatshop")}) {
        std::filesystem::path file = corpusDir() / path;
        // A missing corpus file only drops its own job, so the generated files are still compared.
        if (!std::filesystem::exists(file)) continue;
        // Widens char by char, which is correct only because these passwords are ASCII.
        std::u16string password16(password, password + std::strlen(password));
        jobs.emplace_back(file, password, OfficeCrypto::decrypt(shared(readFile(file)), password16));
    }
    std::filesystem::path list = dir / "jobs.tsv";
    {
        // The inner block closes the stream, so the whole list is on disk before Python opens it.
        // Outputs are named by job index, which is how the results are matched up below.
        std::ofstream out(list);
        for (size_t i = 0; i < jobs.size(); ++i)
            out << std::get<0>(jobs[i]).string() << "\t" << std::get<1>(jobs[i]) << "\t"
                << (dir / std::to_string(i)).string() << "\n";
    }
    const char* script =
        "import sys, msoffcrypto\n"
        "for line in open(sys.argv[1]).read().splitlines():\n"
        "    source, password, target = line.split('\\t')\n"
        "    f = msoffcrypto.OfficeFile(open(source, 'rb'))\n"
        "    f.load_key(password=password)\n"
        "    f.decrypt(open(target, 'wb'))\n";
    // Merging stderr into the output puts a Python traceback in the failure message. An error on
    // one file ends the script with a nonzero status.
    CommandResult r =
        runCommand(shellQuote(python) + " -c " + shellQuote(script) + " " + shellQuote(list.string()) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(std::get<0>(jobs[i]).string());
        EXPECT_EQ(readFile(dir / std::to_string(i)), std::get<2>(jobs[i]));
    }
}

} // namespace

namespace {

// Damaged encrypted files fail with the engine's exceptions only, and isEncrypted never throws.
TEST(OfficeCryptoTest, TruncatedAndBitFlippedFilesFailCleanly) {
    const ByteBuffer package = samplePackage(3000);
    // Standard key derivation always takes 50,000 digests, so its variants are fewer.
    for (auto [sound, count] : {std::pair(encryptAgile(package, {.spinCount = 2}).file, size_t(600)),
                                std::pair(encryptStandard(package, u"pw").file, size_t(150))}) {
        // "pw" is the password of the Standard sample, so variants whose key data survives go on
        // to decrypt the package.
        forEachMutation(sound, count, count, [&](const ByteBuffer& bytes) {
            auto file = shared(bytes);
            // Called outside the try block, so an exception from `isEncrypted` escapes and fails
            // the test.
            bool encrypted = OfficeCrypto::isEncrypted(file);
            // Decrypting a damaged file may succeed or throw an EngineException. Any other
            // exception type is not caught and fails the test.
            try {
                OfficeCrypto::decrypt(file, u"pw");
            } catch (const kivo::EngineException&) {}
            if (!encrypted) {
                // A file not recognised as encrypted must pass through untouched and without
                // asking for a password.
                EXPECT_EQ(OfficeCrypto::unlock(file, std::nullopt), file);
            }
        });
    }
}

} // namespace
