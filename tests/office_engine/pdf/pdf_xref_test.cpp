// Cross-reference reading (tables, streams, the /Prev chain, repair) and the object store on top
// of it: caching by reference, reference chains, object streams and the stream size limit.

#include "office_engine/pdf/file/pdf_cos_store.h"
#include "office_engine/pdf/file/pdf_xref.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <set>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

PdfXrefTable parseXref(const ByteView& bytes) {
    PdfCosReader reader(bytes);
    return PdfXref::parse(bytes, reader);
}

// "num:offset:gen:n|f" per entry in table order, with "@stm.index" for compressed ones.
std::string listing(const PdfXrefTable& table) {
    std::string out;
    for (const auto& e : table.entries()) {
        if (!out.empty()) out += " ";
        out += std::to_string(e.num) + ":" + std::to_string(e.offset) + ":" + std::to_string(e.gen) + ":" +
               (e.inUse ? "n" : "f");
        if (e.objStm) out += "@" + std::to_string(*e.objStm) + "." + std::to_string(e.objStmIndex.value_or(-1));
    }
    return out;
}

// A file whose only cross-reference is one stream object at offset 9 with the given dictionary
// entries and binary records.
std::vector<uint8_t> xrefStreamFile(const std::string& entries, const std::vector<uint8_t>& records) {
    std::string out =
        "%PDF-1.7\n1 0 obj << /Type /XRef " + entries + " /Length " + std::to_string(records.size()) + " >> stream\n";
    out.append(records.begin(), records.end());
    out += "\nendstream endobj\nstartxref\n9\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(PdfXrefTest, ClassicTables) {
    const std::string body = "%PDF-1.7\n"; // 9 bytes
    auto file = [&](const std::string& sections, int64_t startxref) {
        return shareText(body + sections + "startxref\n" + std::to_string(startxref) + "\n%%EOF");
    };
    // Subsections 0 3 and 5 1; a missing type byte or f means not in use.
    auto two = parseXref(
        file("xref\n0 3\n0000000000 65535 f \n0000000100 00000 n \n0000000200 00001 \n5 1\n0000000300 00000 n \n"
             "trailer << /Size 6 /Root 1 0 R >>\n",
             9));
    EXPECT_EQ(listing(two), "0:0:65535:f 1:100:0:n 2:200:1:f 5:300:0:n");
    EXPECT_TRUE(two.trailer->get("Root"));

    // A newer section replaces object 4 in its old place; older-only objects keep their order.
    const std::string older = "xref\n3 2\n0000000030 00000 n \n0000000040 00000 n \ntrailer << /Size 5 >>\n";
    const int64_t newerAt = 9 + int64_t(older.size());
    const std::string newer =
        "xref\n4 2\n0000000444 00000 n \n0000000050 00000 n \ntrailer << /Size 6 /Prev 9 /New true >>\n";
    auto chained = parseXref(file(older + newer, newerAt));
    EXPECT_EQ(listing(chained), "3:30:0:n 4:444:0:n 5:50:0:n");
    EXPECT_TRUE(chained.trailer->get("New"));

    // A count beyond the lines written reads only the lines there.
    auto overlong =
        parseXref(file("xref\n0 2000000000\n0000000000 65535 f \n0000000100 00000 n \ntrailer << /Size 2 >>\n", 9));
    EXPECT_EQ(listing(overlong), "0:0:65535:f 1:100:0:n");
}

TEST(PdfXrefTest, Streams) {
    struct Case {
        std::string name;
        std::string entries;
        std::vector<uint8_t> records;
        std::string expected;
    };
    const Case cases[] = {
        {"default widths 1 4 2", "/Size 2",
         fromHex("00000000000000"
                 "01000000090003"),
         "0:0:0:f 1:9:3:n"},
        {"W [0 2 0]: every record type 1", "/Size 2 /W [0 2 0]",
         fromHex("0010"
                 "0020"),
         "0:16:0:n 1:32:0:n"},
        {"type 2", "/Size 1 /Index [7 1] /W [1 1 1]", fromHex("020903"), "7:0:0:n@9.3"},
        {"Index pairs", "/Size 9 /Index [2 1 5 1] /W [1 1 1]",
         fromHex("010a00"
                 "010b00"),
         "2:10:0:n 5:11:0:n"},
        {"cut-off record", "/Size 3 /W [1 2 1]",
         fromHex("01000100"
                 "0101"),
         "0:1:0:n 1:1:0:n"},
        {"count beyond the data", "/Size 100000000 /W [1 1 1]", fromHex("010900"), "0:9:0:n"},
        {"other types", "/Size 1 /W [1 1 1]", fromHex("070900"), "0:0:0:f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listing(parseXref(shareBytes(xrefStreamFile(c.entries, c.records)))), c.expected);
    }
}

TEST(PdfXrefTest, EntryBudget) {
    // One record more than the budget: refused before any is stored, and the file is repaired.
    const std::vector<uint8_t> records(PdfXref::kMaxEntries + 1, 0);
    auto table = parseXref(shareBytes(xrefStreamFile("/Size 8388608 /W [1 0 0]", records)));
    EXPECT_EQ(listing(table), "1:9:0:n");
    EXPECT_EQ(table.trailer->nameOf("Type"), "XRef");
}

TEST(PdfXrefTest, RepairScansObjectHeaders) {
    const std::pair<std::string, std::string> cases[] = {
        {"xx 12 0 obj", "12:3:0:n"},
        {"7\t0 obj ", "7:0:0:n"},
        {"7 0\nobj ", ""},
        {"7\r0 obj ", ""},
        {"1 0 obj 2 0 obj 1 3 obj ", "1:16:3:n 2:8:0:n"},
        {"123456789012345678901234 0 obj ", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        if (expected.empty()) {
            EXPECT_EQ(failure([&] { PdfXref::repair(shareText(text)); }),
                      "PdfOpenException.PdfOpenError.badXref: Repair found no objects");
        } else {
            EXPECT_EQ(listing(PdfXref::repair(shareText(text))), expected);
        }
    }
}

TEST(PdfXrefTest, DamagedTablesFallBackToRepairKeepingTheTrailer) {
    PdfBuilder pdf;
    pdf.pageDocument(2);
    pdf.trailerExtra = "/Info 1 0 R";
    const std::vector<uint8_t> sound = pdf.build();
    const std::string text(sound.begin(), sound.end());
    const size_t xrefAt = text.find("xref\n");
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::string noStartxref = text.substr(0, text.rfind("startxref"));
    std::string pastEnd = text.substr(0, text.rfind("startxref")) + "startxref\n99999\n%%EOF";
    std::string badTable = text;
    badTable.replace(xrefAt + 5, 3, "x y");
    std::string selfPrev = text;
    selfPrev.replace(selfPrev.find("trailer\n<<") + 10, 0, " /Prev " + std::to_string(xrefAt));
    const Case cases[] = {{"no startxref", noStartxref},
                          {"startxref past the end", pastEnd},
                          {"broken table", badTable},
                          {"cyclic /Prev", selfPrev}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = parseXref(shareText(c.bytes));
        EXPECT_EQ(table.size(), 4u);
        EXPECT_TRUE(table.trailer->get("Root"));
        EXPECT_TRUE(table.trailer->get("Info"));
    }
}

class PdfCosStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<PdfCosStore> open(const std::vector<uint8_t>& bytes) {
        ByteView view = shareBytes(bytes);
        return std::make_unique<PdfCosStore>(view, std::make_shared<const PdfXrefTable>(parseXref(view)));
    }
};

TEST_F(PdfCosStoreTest, ResolvesAndCachesByReference) {
    PdfBuilder pdf;
    const int number = pdf.add("42");
    const int dict = pdf.add("<< /A (text) /B 1 0 R >>");
    // A chain of 40 references, each naming the next.
    const int chainStart = pdf.next();
    for (int i = 0; i < 40; ++i) pdf.add(std::to_string(chainStart + i + 1) + " 0 R");
    pdf.add("(end)");
    auto store = open(pdf.build());

    auto a = store->get(dict, 0), b = store->get(dict, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, store->get(dict, 0)); // the same instance every time
    EXPECT_NE(a, b);                   // 5 0 R and 5 1 R share the entry but are cached apart
    EXPECT_EQ(pdfCosInt(store->deref(pdfAs<PdfCosDict>(a)->operator[]("B"))), 42);
    EXPECT_FALSE(store->get(999, 0));
    EXPECT_FALSE(store->get(0, 65535)); // the free head of the table

    auto end = store->deref(std::make_shared<const PdfCosRef>(chainStart, 0));
    const auto* ref = pdfAs<PdfCosRef>(end);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->num, chainStart + 32);

    EXPECT_EQ(store->streamResult(store->get(number, 0)).unsupported, "NotAStream");
    EXPECT_FALSE(store->streamBytes(store->get(dict, 0)));
    EXPECT_TRUE(store->asDict(std::make_shared<const PdfCosRef>(dict, 0)));
    EXPECT_FALSE(store->asArray(std::make_shared<const PdfCosRef>(dict, 0)));
}

// An object stream at object 9 holding objects 10 to 12, plus the compressed entries that point
// into it (objects 10, 11, 12 and a fourth, 13, at index 3), in a cross-reference stream.
std::vector<uint8_t> objectStreamFile(const std::string& objStmEntries, const std::string& body,
                                      bool selfCompressed = false) {
    std::string out = "%PDF-1.7\n";
    const size_t at = out.size();
    out += "9 0 obj << /Type /ObjStm " + objStmEntries + " /Length " + std::to_string(body.size()) + " >> stream\n" +
           body + "\nendstream endobj\n";
    const size_t xrefAt = out.size();
    std::vector<uint8_t> records;
    auto record = [&](int type, uint32_t second, int third) {
        records.push_back(uint8_t(type));
        for (int s = 24; s >= 0; s -= 8) records.push_back(uint8_t(second >> s));
        records.push_back(uint8_t(third));
    };
    if (selfCompressed)
        record(2, 9, 0);
    else
        record(1, uint32_t(at), 0);
    for (int i = 0; i < 4; ++i) record(2, 9, i);
    record(1, uint32_t(xrefAt), 0);
    out += "14 0 obj << /Type /XRef /Size 15 /Index [9 6] /W [1 4 1] /Length " + std::to_string(records.size()) +
           " >> stream\n";
    out.append(records.begin(), records.end());
    out += "\nendstream endobj\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST_F(PdfCosStoreTest, ObjectStreams) {
    // N 3, First 20 and the header "10 0 11 5 12 9": values at 20, 25 and 29.
    std::string body = "10 0 11 5 12 9      (one)<<>>[1]";
    ASSERT_EQ(body.substr(20, 5), "(one)");
    auto store = open(objectStreamFile("/N 3 /First 20", body));
    EXPECT_EQ(pdfAs<PdfCosString>(store->get(10, 0))->asText(), "one");
    EXPECT_TRUE(pdfAs<PdfCosDict>(store->get(11, 0)));
    EXPECT_TRUE(pdfAs<PdfCosArray>(store->get(12, 0)));
    EXPECT_FALSE(store->get(13, 0)); // index 3 of three
    EXPECT_EQ(store->get(10, 0), store->get(10, 0));

    // /N beyond the pairs written: the missing objects are absent.
    auto overlong = open(objectStreamFile("/N 1000000000 /First 20", body));
    EXPECT_TRUE(overlong->get(12, 0));
    EXPECT_FALSE(overlong->get(13, 0));

    // An object stream listed as compressed inside itself yields nothing instead of recursing.
    auto self = open(objectStreamFile("/N 3 /First 20", body, true));
    EXPECT_FALSE(self->get(10, 0));
    EXPECT_FALSE(self->get(9, 0));
}

TEST_F(PdfCosStoreTest, StreamSizeLimit) {
    for (int64_t size : {PdfCosStore::kMaxStreamBytes, PdfCosStore::kMaxStreamBytes + 1}) {
        SCOPED_TRACE(size);
        PdfBuilder pdf;
        const int num = pdf.add(PdfBuilder::stream("", std::string(size_t(size), 'x')));
        auto store = open(pdf.build());
        auto stream = store->get(num, 0);
        if (size == PdfCosStore::kMaxStreamBytes) {
            EXPECT_EQ(store->streamBytes(stream)->size(), size_t(size));
        } else {
            EXPECT_EQ(failure([&] { store->streamBytes(stream); }),
                      "PdfOpenException.PdfOpenError.limit: Stream too large");
            EXPECT_EQ(store->streamResult(stream).bytes->size(), size_t(size));
        }
    }
}

// Whether the object streams holding a compressed entry lead back to one already passed.
bool inObjectStreamLoop(const PdfXrefTable& xref, const PdfXrefEntry& entry) {
    std::set<int64_t> passed;
    for (const PdfXrefEntry* e = &entry; e && e->objStm; e = xref.find(*e->objStm))
        if (!passed.insert(*e->objStm).second) return true;
    return false;
}

// Two fixtures of qpdf's own: an object stream whose header lists the stream itself among its
// objects, and two object streams (69 and 81) each listed as compressed inside the other. Every
// object outside a loop comes out as qpdf reads it; every object held in a looping stream is absent
// (qpdf reads them as null); none fails or recurses.
TEST_F(PdfCosStoreTest, CorpusObjectStreamLoopsEndWithoutRecursion) {
    struct Expected {
        const char* name;
        size_t present;
        size_t absent;
        // Kind and /Type of the first objects, as qpdf shows them.
        std::vector<std::pair<PdfCosKind, std::string>> first;
    };
    const Expected files[] = {
        {"object-stream-self-ref.pdf", 8, 0,
         {{PdfCosKind::stream, "ObjStm"}, {PdfCosKind::dict, "Catalog"}, {PdfCosKind::dict, "Pages"},
          {PdfCosKind::dict, "Page"}, {PdfCosKind::array, ""}, {PdfCosKind::dict, "Font"},
          {PdfCosKind::stream, ""}, {PdfCosKind::stream, "XRef"}}},
        {"xref-compressed-in-compressed.pdf", 68, 14, {}},
    };
    for (const Expected& expected : files) {
        SCOPED_TRACE(expected.name);
        auto bytes = readFile(corpusDir() / "pdf/qpdf/qtest" / expected.name);
        if (bytes.empty()) GTEST_SKIP() << "no corpus";
        auto store = open(bytes);
        size_t present = 0, absent = 0;
        for (const auto& entry : store->xref().entries()) {
            if (!entry.inUse) continue;
            SCOPED_TRACE(entry.num);
            PdfCosPtr object;
            EXPECT_NO_THROW(object = store->get(entry.num, entry.gen));
            const bool looped = inObjectStreamLoop(store->xref(), entry);
            EXPECT_EQ(bool(object), !looped);
            ++(object ? present : absent);
        }
        EXPECT_EQ(present, expected.present);
        EXPECT_EQ(absent, expected.absent);
        for (size_t i = 0; i < expected.first.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const PdfCosPtr object = store->get(int64_t(i + 1), 0);
            ASSERT_TRUE(object);
            EXPECT_EQ(object->kind(), expected.first[i].first);
            const PdfCosDict* dict = object->kind() == PdfCosKind::stream ? pdfAs<PdfCosStream>(object)->dict.get()
                                                                            : pdfAs<PdfCosDict>(object);
            EXPECT_EQ(dict ? std::string(dict->nameOf("Type")) : std::string(), expected.first[i].second);
        }
    }
}

} // namespace
