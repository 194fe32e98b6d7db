// The standard security handler: passwords, key lengths, crypt filters per revision and per stream,
// refusals before any password is tried, and the encrypted files of the corpus with their passwords.

#include "office_engine/pdf/file/crypto/pdf_security.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/pdf_encryptor.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;
using Method = PdfEncryptor::Method;

namespace {

// Builds small encrypted PDFs in memory, opens them through PdfFile and compares the decrypted
// catalog title and page content with the plain text that went in. A Layout says both how the
// bytes are really encrypted and what the dictionaries claim, so a case passes when the reader
// follows the claims to the right method. The ID here goes to the encryptor and into the trailer
// and must be the same in both, because key derivation mixes it in. Later tests bring in qpdf and
// the corpus files.
const std::vector<uint8_t> kId = fromHex("0123456789abcdef0123456789abcdef");

// The methods steer the encryptor, while the extra entries go into the file as text. Nothing
// checks that the two agree, so a new case must keep them in step by hand.
struct Layout {
    Method strings = Method::rc4;
    Method content = Method::rc4; // how the page content is stored
    bool contentInClear = false;
    std::string encryptExtra;
    std::string contentEntries; // extra entries of the content stream's dictionary
};

// One page whose content and catalog title are encrypted as the layout says; object 1 is the
// catalog, 4 the content stream, 5 the encryption dictionary.
std::vector<uint8_t> encryptedDocument(const PdfEncryptor& enc, const Layout& layout) {
    // Objects are numbered from 1 in the order they are added; the references below and the object
    // numbers given to the encryptor rely on that order.
    PdfBuilder pdf;
    // Object number 1 and generation 0 enter the RC4 or AESV2 key of this string, so they must be
    // those of the catalog that holds it. Hex form keeps encrypted bytes from being read as
    // parentheses or escapes.
    const std::string title = PdfEncryptor::hex(enc.encrypt(bytesOf("secret title"), 1, 0, layout.strings));
    pdf.add("<< /Type /Catalog /Pages 2 0 R /Title <" + title + "> /Short (abc) >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    std::vector<uint8_t> content = bytesOf("BT /F1 12 Tf (Hi) Tj ET");
    if (!layout.contentInClear) content = enc.encrypt(content, 4, 0, layout.content);
    pdf.add(PdfBuilder::stream(layout.contentEntries, std::string(content.begin(), content.end())));
    pdf.add(enc.dictionary(layout.encryptExtra));
    pdf.root = 1;
    pdf.trailerExtra = "/Encrypt 5 0 R /ID [<" + hexOf(kId) + "> <" + hexOf(kId) + ">]";
    return pdf.build();
}

std::string titleOf(PdfFile& file) {
    return pdfCosText(file.catalog()->get("Title")).value_or("(none)");
}
std::string contentOf(PdfFile& file) {
    auto bytes = file.store().streamBytes((*file.pages().at(0).dict)["Contents"]);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

TEST(PdfSecurityTest, KeyLengthFollowsLength) {
    // Bits given to the encryptor, then key bytes expected: 84 bits are 10.5 bytes and round up to
    // 11, 300 is held to 16, and -1 ends at the same 5 bytes as 40.
    const std::pair<int, size_t> cases[] = {{128, 16}, {40, 5}, {-1, 5}, {300, 16}, {84, 11}};
    for (const auto& [bits, keyBytes] : cases) {
        SCOPED_TRACE(bits);
        // The empty user password is what lets open succeed below without being given one.
        PdfEncryptor enc("", 3, bits, kId);
        auto file = PdfFile::open(shareBytes(encryptedDocument(enc, {})));
        ASSERT_TRUE(file->store().security());
        EXPECT_EQ(file->store().security()->key().size(), keyBytes);
        EXPECT_EQ(titleOf(*file), "secret title");
        EXPECT_EQ(contentOf(*file), "BT /F1 12 Tf (Hi) Tj ET");
    }
}

TEST(PdfSecurityTest, Passwords) {
    for (int revision : {2, 3}) {
        SCOPED_TRACE(revision);
        PdfEncryptor enc("view", revision, 128, kId);
        const ByteView bytes = shareBytes(encryptedDocument(enc, {}));
        EXPECT_EQ(titleOf(*PdfFile::open(bytes, "view")), "secret title");
        // A missing password and a wrong one give different errors, so a caller can tell asking
        // for the first time from asking again.
        EXPECT_EQ(failure([&] { PdfFile::open(bytes); }), "PdfOpenException.PdfOpenError.encrypted");
        EXPECT_EQ(failure([&] { PdfFile::open(bytes, "nope"); }), "PdfOpenException.PdfOpenError.wrongPassword");
        // These three bytes are the euro sign, U+20AC. It lies above U+00FF and has no Latin-1
        // byte, so it is refused as an invalid argument and not as a wrong password.
        EXPECT_EQ(failure([&] { PdfFile::open(bytes, "\xE2\x82\xAC"); }),
                  "Invalid argument(s): String contains invalid characters.");
    }
    // Latin-1 passwords are matched byte for byte: é is one byte, given as UTF-8.
    PdfEncryptor latin("caf\xE9", 3, 128, kId);
    EXPECT_EQ(titleOf(*PdfFile::open(shareBytes(encryptedDocument(latin, {})), "caf\xC3\xA9")), "secret title");
}

TEST(PdfSecurityTest, CryptFilters) {
    // In revision 4, leaving metadata in the clear changes the key itself, so a file with
    // /EncryptMetadata false needs an encryptor set up for it.
    PdfEncryptor enc("", 4, 128, kId), clearMetadata("", 4, 128, kId, false);
    // StdCF is AES and RC is RC4; the cases choose between them by name through /StmF, /StrF, /EFF
    // or the stream's own /Crypt filter.
    const std::string aesCf = "/CF << /StdCF << /CFM /AESV2 /Length 16 >> /RC << /CFM /V2 >> >>";
    struct Case {
        std::string name;
        Layout layout;
        std::string title;
        std::string content;
    };
    const std::string plain = "BT /F1 12 Tf (Hi) Tj ET";
    // Compare each row's methods with the entries after them. In the named filter case the content
    // is RC4 although /StmF names the AES filter: the stream's own /Crypt filter names RC and
    // takes precedence. In the /EFF case /StmF is Identity, yet the type /EmbeddedFile sends the
    // stream to RC.
    const Case cases[] = {
        {"AESV2 for both",
         {Method::aes128, Method::aes128, false, aesCf + " /StmF /StdCF /StrF /StdCF"},
         "secret title",
         plain},
        {"streams Identity, strings RC4",
         {Method::rc4, Method::rc4, true, aesCf + " /StmF /Identity /StrF /RC"},
         "secret title",
         plain},
        {"StmF absent means Identity",
         {Method::aes128, Method::rc4, true, aesCf + " /StrF /StdCF"},
         "secret title",
         plain},
        {"a stream's own Identity crypt filter",
         {Method::aes128, Method::aes128, true, aesCf + " /StmF /StdCF /StrF /StdCF",
          "/Filter /Crypt /DecodeParms << /Name /Identity >>"},
         "secret title",
         plain},
        {"a stream's own named crypt filter",
         {Method::aes128, Method::rc4, false, aesCf + " /StmF /StdCF /StrF /StdCF",
          "/Filter [/Crypt] /DecodeParms [<< /Name /RC >>]"},
         "secret title",
         plain},
        {"embedded files use /EFF",
         {Method::aes128, Method::rc4, false, aesCf + " /StmF /Identity /StrF /StdCF /EFF /RC", "/Type /EmbeddedFile"},
         "secret title",
         plain},
        {"metadata in the clear",
         {Method::aes128, Method::aes128, true, aesCf + " /StmF /StdCF /StrF /StdCF /EncryptMetadata false",
          "/Type /Metadata"},
         "secret title",
         plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PdfFile> file;
        try {
            // The entry is found by text search, so a new case must spell it exactly like this to
            // get the matching encryptor.
            const bool metadataClear = c.layout.encryptExtra.find("/EncryptMetadata false") != std::string::npos;
            file = PdfFile::open(shareBytes(encryptedDocument(metadataClear ? clearMetadata : enc, c.layout)));
        } catch (const EngineException& e) {
            ADD_FAILURE() << e.toString();
            continue;
        }
        EXPECT_EQ(titleOf(*file), c.title);
        EXPECT_EQ(contentOf(*file), c.content);
        // AES strings under 16 bytes come back as stored.
        if (c.layout.strings == Method::aes128) {
            // AES data begins with a 16-byte initialisation vector, which three bytes cannot hold.
            // RC4 takes input of any length and would turn the unencrypted abc into other bytes,
            // hence the condition.
            EXPECT_EQ(pdfCosText(file->catalog()->get("Short")), "abc");
        }
    }
}

TEST(PdfSecurityTest, RefusesWhatItCannotUseBeforeAnyPassword) {
    auto dict = [](const std::string& text) {
        PdfCosReader reader(shareText(text));
        return pdfShare<PdfCosDict>(reader.parseValue());
    };
    // Two hex digits make a byte, so these are strings of 32 and 48 bytes. Revisions 5 and 6 use
    // 48 bytes for /U and /O; the revision 5 case has a short /U, the revision 6 case a short /O.
    const std::string u32 = "<" + std::string(64, '0') + ">", u48 = "<" + std::string(96, '0') + ">";
    const std::string cases[] = {
        "<< /Filter /Foo /R 3 >>",
        "<< /Filter /Adobe.PubSec /R 3 /O <00> /U <00> >>",
        "<< /Filter /Standard /R 5 /U " + u32 + " /O " + u48 + " /UE " + u32 + " /OE " + u32 + " >>",
        "<< /R 6 /U " + u48 + " /O " + u32 + " >>",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // Both attempts must fail alike. If the password were looked at first, these would end in
        // the encrypted or wrongPassword error instead.
        for (std::optional<std::string> password : {std::optional<std::string>(), std::optional<std::string>("pw")})
            EXPECT_EQ(failure([&] { PdfSecurity::open(*dict(text), nullptr, password); }),
                      "PdfOpenException.PdfOpenError.unsupportedHandler");
    }
}

TEST(PdfSecurityTest, BrokenCrossReferenceStillDecrypts) {
    PdfEncryptor enc("view", 3, 128, kId);
    std::vector<uint8_t> bytes = encryptedDocument(enc, {});
    std::string text(bytes.begin(), bytes.end());
    // Both strings are 8 characters long, so the objects keep their offsets and only the section
    // header is damaged. If the header were ever written differently, find would return npos and
    // replace would throw, so the test cannot pass on an undamaged file.
    text.replace(text.find("xref\n0 6"), 8, "xref\nxx ");
    auto file = PdfFile::open(shareText(text), "view");
    EXPECT_EQ(titleOf(*file), "secret title");
    EXPECT_EQ(contentOf(*file), "BT /F1 12 Tf (Hi) Tj ET");
}

TEST(PdfSecurityTest, FixturesAgreeWithQpdf) {
    if (runCommand("qpdf --version >/dev/null 2>&1 && echo ok").output.find("ok") == std::string::npos)
        GTEST_SKIP() << "qpdf is not installed";
    // Having qpdf decrypt a file made by PdfEncryptor guards the other tests against a mistake
    // that the encryptor and the reader share.
    PdfEncryptor enc("view", 4, 128, kId);
    Layout layout{Method::aes128, Method::aes128, false,
                  "/CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF /StrF /StdCF"};
    const auto path = std::filesystem::temp_directory_path() / "kivo_pdf_security_fixture.pdf";
    writeFile(path, encryptedDocument(enc, layout));
    // Object 4 is the content stream. Error output is dropped so that the comparison sees stream
    // data alone.
    auto result = runCommand("qpdf --password=view --show-object=4 --filtered-stream-data " +
                             shellQuote(path.string()) + " 2>/dev/null");
    EXPECT_EQ(result.output, "BT /F1 12 Tf (Hi) Tj ET");
    std::filesystem::remove(path);
}

struct CorpusCase {
    std::string file;
    std::optional<std::string> password;
    size_t pages;
};

TEST(PdfSecurityTest, CorpusFilesOpenWithTheirPasswords) {
    // This is longer than the 127 bytes that revision 6 uses, so the file must open with the whole
    // text and with its first 127 characters. The 34-character password below is cut to 32
    // likewise, the limit of the older revisions.
    const std::string longPassword =
        "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnm";
    const CorpusCase cases[] = {
        {"enc-R2,V1,U=view,O=master.pdf", "view", 30},
        {"enc-R3,V2,U=view,O=view.pdf", "view", 30},
        {"c-r4.pdf", "user2", 30},
        {"c-r5-in.pdf", "user3", 30},
        {"c-r6-in.pdf", "user4", 30},
        {"enc-XI-R6,V5,U=view,O=master.pdf", "view", 30},
        {"enc-XI-R6,V5,U=view,O=master.pdf", "master", 30},
        {"enc-XI-long-password.pdf", longPassword, 30},
        {"enc-XI-long-password.pdf", longPassword.substr(0, 127), 30},
        {"enc-long-password.pdf", "asdf asdf asdf asdf asdf asdf qwer", 30},
        {"enc-long-password.pdf", std::string("asdf asdf asdf asdf asdf asdf qwer").substr(0, 32), 30},
        {"V4-aes.pdf", std::nullopt, 30},
        {"metadata-crypt-filter.pdf", std::nullopt, 30},
        {"V4-clearmeta.pdf", std::nullopt, 30},
        {"nontrivial-crypt-filter.pdf", "asdfqwer", 1},
        {"unfilterable-with-crypt.pdf", "attachment", 30},
    };
    const auto dir = corpusDir() / "pdf/qpdf/qtest";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password.value_or("(none)"));
        const ByteView bytes = shareBytes(readFile(dir / c.file));
        std::unique_ptr<PdfFile> file;
        // ASSERT ends the whole test at the first file that does not open, since the lines below
        // use it.
        ASSERT_NO_THROW(file = PdfFile::open(bytes, c.password));
        EXPECT_EQ(file->pages().size(), c.pages);
        // Every page's content decodes: decryption and filters agree on every stream.
        for (const auto& page : file->pages()) {
            auto contents = file->store().deref((*page.dict)["Contents"]);
            // Pages whose /Contents is something else, such as an array of streams, are passed
            // over.
            if (pdfAs<PdfCosStream>(contents)) {
                EXPECT_TRUE(file->store().streamBytes(contents)) << "page " << page.info.index;
            }
        }
        // Metadata kept in the clear, or decrypted, reads as XML either way.
        if (auto metadata = file->store().streamBytes((*file->catalog())["Metadata"])) {
            std::string text(metadata->begin(), metadata->end());
            // This marker opens an XMP packet, and bytes left encrypted would not show it.
            EXPECT_NE(text.find("<?xpacket"), std::string::npos);
        }
    }
    const ByteView user = shareBytes(readFile(dir / "enc-R3,V2,U=view,O=view.pdf"));
    EXPECT_EQ(failure([&] { PdfFile::open(user, "wrong"); }), "PdfOpenException.PdfOpenError.wrongPassword");
    EXPECT_EQ(failure([&] { PdfFile::open(user); }), "PdfOpenException.PdfOpenError.encrypted");
    const ByteView r6 = shareBytes(readFile(dir / "c-r6-in.pdf"));
    EXPECT_EQ(failure([&] { PdfFile::open(r6, "wrong"); }), "PdfOpenException.PdfOpenError.wrongPassword");
    EXPECT_EQ(failure([&] { PdfFile::open(r6); }), "PdfOpenException.PdfOpenError.encrypted");
}

} // namespace
