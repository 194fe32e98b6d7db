// The opening service: each kind's stages in order and its model; a kind outside the four fails
// only after the package opened, bytes that no package can be made of fail with the opening's own
// failure whatever the kind, and an encrypted package without a password with the
// password-required failure.
#include "office_engine/open/office_open.h"

#include "bench/formula_workbook.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/io/pdf_open_payload.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/word/wml_document.h"
#include "tests/office_engine/slide/slide_deck_builder.h"
#include "tests/office_engine/support/package_builder.h"
#include "tests/office_engine/support/pdf_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kivo;

namespace {

using Stages = std::vector<std::pair<double, std::string>>;

// Collects the reported stages for comparison. The callback holds a pointer to this object, so the
// recorder has to stay in place and alive until the opening ends. The stage name is copied into a
// string of its own.
struct Recorder {
    Stages stages;
    OfficeOpenProgressCallback callback() {
        return [this](const OfficeOpenProgress& p) { stages.emplace_back(p.fraction, std::string(p.stage)); };
    }
};

std::shared_ptr<ByteBuffer> wordBytes() { return kivo::testing::zipOf(kivo::testing::wordPackage()); }
std::shared_ptr<ByteBuffer> sheetBytes() {
    return std::make_shared<ByteBuffer>(bench::formulas::workbookPackage(bench::formulas::calcSheet(3), bench::formulas::dataSheet(3)));
}
// The two slides added here are the ones the slide test counts.
std::shared_ptr<ByteBuffer> slideBytes() {
    auto deck = kivo::testing::SlideDeckBuilder::standard();
    deck.addSlide(kivo::testing::SlideDeckBuilder::slide(""));
    deck.addSlide(kivo::testing::SlideDeckBuilder::slide(""));
    return deck.bytes();
}
std::shared_ptr<ByteBuffer> pdfBytes() {
    kivo::testing::PdfBuilder pdf;
    pdf.pageDocument(2);
    return std::make_shared<ByteBuffer>(pdf.build());
}
// Plain words with neither a ZIP signature nor a PDF header, so both ways of opening must refuse
// them.
std::shared_ptr<ByteBuffer> garbage() {
    const std::string text = "this is no office file at all, just some words";
    return std::make_shared<ByteBuffer>(text.begin(), text.end());
}

// What is recorded when the opening fails at the archive, and below it when the archive opened but
// the kind was not accepted. The fractions are compared as exact doubles, so the engine has to
// report these very values.
const Stages kArchive = {{0.16, "archive"}};
const Stages kOpened = {{0.16, "archive"}, {0.42, "document"}};

} // namespace

// The result is a variant, so get_if gives null when the kind led to another model; the assertions
// check that pointer first and then the model it holds. The stage lists differ by kind: slides
// have no step at 0.72, and PDF names its middle steps xref and display. A recorder per block
// keeps the lists apart.
TEST(OfficeOpenTest, EachKindReportsItsStagesInOrderAndGivesItsModel) {
    kivo::SystemEngineEnvironment systemEnvironment;
    {
        Recorder r;
        auto result = decodeOfficeOpen(wordBytes(), std::nullopt, "word", r.callback(), systemEnvironment);
        EXPECT_EQ(r.stages, (Stages{{0.16, "archive"}, {0.42, "document"}, {0.72, "layout"}, {0.92, "apply"}}));
        auto* payload = std::get_if<WordOpenPayload>(&result);
        ASSERT_TRUE(payload && payload->document);
    }
    {
        Recorder r;
        auto result = decodeOfficeOpen(sheetBytes(), std::nullopt, "sheet", r.callback(), systemEnvironment);
        EXPECT_EQ(r.stages, (Stages{{0.16, "archive"}, {0.42, "document"}, {0.72, "formulas"}, {0.92, "apply"}}));
        // A pointer to a shared pointer, hence the two dereferences before the sheets are reached.
        auto* workbook = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result);
        ASSERT_TRUE(workbook && *workbook);
        EXPECT_EQ((*workbook)->sheets.size(), 2u);
    }
    {
        Recorder r;
        auto result = decodeOfficeOpen(slideBytes(), std::nullopt, "slide", r.callback(), systemEnvironment);
        EXPECT_EQ(r.stages, (Stages{{0.16, "archive"}, {0.42, "document"}, {0.92, "apply"}}));
        auto* presentation = std::get_if<std::shared_ptr<slide::PmlPresentation>>(&result);
        ASSERT_TRUE(presentation && *presentation);
        EXPECT_EQ((*presentation)->slides.size(), 2u);
    }
    {
        Recorder r;
        auto result = decodeOfficeOpen(pdfBytes(), std::nullopt, "pdf", r.callback(), systemEnvironment);
        EXPECT_EQ(r.stages, (Stages{{0.16, "archive"}, {0.42, "xref"}, {0.72, "display"}, {0.92, "apply"}}));
        auto* payload = std::get_if<std::shared_ptr<pdf::PdfOpenPayload>>(&result);
        ASSERT_TRUE(payload && *payload);
        EXPECT_EQ((*payload)->pageCount(), 2u);
    }
}

TEST(OfficeOpenTest, TheSheetKindRecalculatesEveryFormula) {
    kivo::SystemEngineEnvironment systemEnvironment;
    // An empty callback is allowed: progress is optional.
    auto result = decodeOfficeOpen(sheetBytes(), std::nullopt, "sheet", {}, systemEnvironment);
    // The reference points into the variant, so result must outlive it. If the variant held
    // another model, std::get would throw and fail the test.
    auto& workbook = *std::get<std::shared_ptr<sheet::SmlWorkbook>>(result);
    // C3 = C2 + B3 = (B1 + B2) + B3 with Bn = An * 2 + 1 and An = n.
    const auto* cell = workbook.sheets[0]->findCell(sheet::SmlCellRef::parse("C3"));
    // With n = 1, 2, 3 column B holds 3, 5 and 7, so C2 is 8 and C3 is 8 + 7 = 15. Whole numbers
    // this small are exact in a double, so no tolerance is needed.
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->asNumber(), 15.0);
}

TEST(OfficeOpenTest, AnUnknownKindFailsOnlyAfterThePackageOpened) {
    kivo::SystemEngineEnvironment systemEnvironment;
    // "Word" shows that the kind is case-sensitive, "pdfx" and "slides" that a known kind at the
    // front is not enough, and the empty string that there is no default.
    for (const char* kind : {"Word", "pdfx", "", "slides"}) {
        SCOPED_TRACE(kind);
        Recorder r;
        // Caught by hand because the message is checked too: it must end with the kind exactly as
        // given.
        try {
            decodeOfficeOpen(wordBytes(), std::nullopt, kind, r.callback(), systemEnvironment);
            ADD_FAILURE() << "opened";
        } catch (const StateError& e) {
            EXPECT_EQ(e.toString(), "Bad state: Unknown open kind: " + std::string(kind));
        }
        // The document stage has been reported by then, so the kind is rejected after the archive
        // step and not up front.
        EXPECT_EQ(r.stages, kOpened);
    }
}

TEST(OfficeOpenTest, BytesThatAreNoPackageFailWithTheOpeningFailureWhateverTheKind) {
    kivo::SystemEngineEnvironment systemEnvironment;
    // The list mixes valid and unknown kinds on purpose. "Word" and "pdfx" must give the same
    // failure as "word", which shows that the bytes are judged before the kind.
    for (const char* kind : {"word", "sheet", "slide", "Word", "pdfx"}) {
        SCOPED_TRACE(kind);
        Recorder r;
        EXPECT_THROW(decodeOfficeOpen(garbage(), std::nullopt, kind, r.callback(), systemEnvironment),
                     OfficeRepairException);
        EXPECT_EQ(r.stages, kArchive);
    }
    // PDF bytes take a path of their own, with its own exception type.
    Recorder r;
    try {
        decodeOfficeOpen(garbage(), std::nullopt, "pdf", r.callback(), systemEnvironment);
        ADD_FAILURE() << "opened";
    } catch (const pdf::PdfOpenException& e) {
        EXPECT_EQ(e.kind(), pdf::PdfOpenError::badHeader);
    }
    EXPECT_EQ(r.stages, (Stages{{0.16, "archive"}, {0.42, "xref"}})); // the PDF reader's own stage comes first
    // A null buffer must end in the ordinary opening failure and not in a crash.
    EXPECT_THROW(decodeOfficeOpen(nullptr, std::nullopt, "word", {}, systemEnvironment), OfficeRepairException);
    // An empty file (no data pointer at all) is told apart without touching memory.
    for (const char* kind : {"pdf", "word"}) {
        SCOPED_TRACE(kind);
        // The two kinds go through different readers, so the exception type is left open; what
        // matters is that both throw.
        EXPECT_ANY_THROW(decodeOfficeOpen(std::make_shared<ByteBuffer>(), std::nullopt, kind, {}, systemEnvironment));
    }
}

TEST(OfficeOpenTest, AnEncryptedPackageWithoutPasswordFailsWithThePasswordRequiredFailure) {
    kivo::SystemEngineEnvironment systemEnvironment;
    const std::filesystem::path path =
        std::filesystem::path(VUDOZOR_CORPUS_DIR) / "docx/msoffcrypto-tool/inputs/example_password.docx";
    // The sample comes from a corpus that may not be installed. The test then counts as skipped,
    // not as failed.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus missing";
    std::ifstream in(path, std::ios::binary);
    // Read in binary mode, since newline translation would damage the package. The same buffer is
    // opened twice below, so the first, failing attempt must leave it unchanged.
    auto bytes = std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Recorder r;
    try {
        decodeOfficeOpen(bytes, std::nullopt, "word", r.callback(), systemEnvironment);
        ADD_FAILURE() << "opened";
    } catch (const OfficePasswordRequiredException& e) {
        EXPECT_EQ(e.toString(), "OfficePasswordException: This Office file is password-protected");
    }
    // The missing password is noticed before the document stage is reported.
    EXPECT_EQ(r.stages, kArchive);
    // With its password it opens.
    auto result = decodeOfficeOpen(bytes, u"Password1234_", "word", {}, systemEnvironment);
    EXPECT_TRUE(std::get<WordOpenPayload>(result).document);
}

// An exception thrown by the callback must reach the caller with its type intact, neither
// swallowed nor turned into an opening failure.
TEST(OfficeOpenTest, AFailureOfTheProgressCallbackEndsTheOpeningAtThatStage) {
    kivo::SystemEngineEnvironment systemEnvironment;
    int calls = 0;
    auto stopAtLayout = [&](const OfficeOpenProgress& p) {
        // Counted before the throw, so the call that stops the opening is included.
        ++calls;
        if (p == OfficeOpenProgress::layout) throw std::runtime_error("stop");
    };
    EXPECT_THROW(decodeOfficeOpen(wordBytes(), std::nullopt, "word", stopAtLayout, systemEnvironment),
                 std::runtime_error);
    // Archive, document and layout make three; a fourth call would mean that the opening went on
    // to the apply stage.
    EXPECT_EQ(calls, 3);
}
