// Annotations, form fields, optional-content groups, embedded files and the structure tree, with
// their loop guards and budgets; form field names and attachments of the corpus against qpdf.

#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Call pageDocument and add the extra objects first: the entries refer to them by number, and the
// catalog written here points at object 2 as the page tree. The document is built right after
// object 1 is set, so anything added to the builder later is not in the opened file.
std::unique_ptr<PdfFile> openWithCatalog(PdfBuilder& pdf, const std::string& catalogEntries) {
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>");
    return PdfFile::open(shareBytes(pdf.build()));
}

// Annotation ids run on across pages and skip an entry without /Rect: page one yields 1 and 2 from
// three entries, and page two goes on with 3.
TEST(PdfInteractiveTest, Annotations) {
    PdfBuilder pdf;
    pdf.pageDocument(2, "/MediaBox [0 0 612 792]");
    // The rectangle gives its y values in reverse, 700 before 650. Bounds are measured from the
    // top of the page, so top is 792 - 700 = 92 and height is 700 - 650 = 50.
    const int a = pdf.add(
        "<< /Subtype /Link /Rect [100 700 200 650] /C [1 0 0] /A << /S /URI /URI (http://a/) >> /Contents (c) >>");
    const int noRect = pdf.add("<< /Subtype /Text >>");
    // Colour components are clamped to 0 to 1, so 2, -1 and 0.5 give FF, 00 and 80, the last from
    // 127.5 rounded up. The destination is object 4, the second page, hence page index 1; its 500
    // is kept as written and not flipped like the bounds.
    const int b = pdf.add("<< /Subtype /Link /Rect [0 0 10 10] /C [2 -1 0.5] /Dest [4 0 R /XYZ 0 500 0] >>");
    // A single /C component leaves the colour unset, in contrast to the three-component arrays
    // above.
    const int c = pdf.add("<< /Subtype /Square /Rect [1 2 3 4] /C [0.5] >>");
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    // With two pages, pageDocument puts the page dictionaries at objects 3 and 4. They are
    // rewritten here because /Annots needs numbers that exist only once the annotations are added.
    pdf.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + ref(a) + " " + ref(noRect) + " " +
                   ref(b) + "] >>");
    pdf.set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + ref(c) + "] >>");
    auto file = PdfFile::open(shareBytes(pdf.build()));
    const auto& first = file->pages()[0].annots;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, 1);
    EXPECT_EQ(first[0].bounds.left, 100);
    EXPECT_EQ(first[0].bounds.top, 92);
    EXPECT_EQ(first[0].bounds.width, 100);
    EXPECT_EQ(first[0].bounds.height, 50);
    EXPECT_EQ(first[0].color, 0xFFFF0000u);
    EXPECT_EQ(first[0].uri, "http://a/");
    EXPECT_EQ(first[0].contents, "c");
    EXPECT_EQ(first[1].id, 2);
    EXPECT_EQ(first[1].color, 0xFFFF0080u);
    EXPECT_EQ(first[1].pageIndex, 1);
    EXPECT_EQ(first[1].destTop, 500);
    ASSERT_EQ(file->pages()[1].annots.size(), 1u);
    EXPECT_EQ(file->pages()[1].annots[0].id, 3);
    EXPECT_EQ(file->pages()[1].annots[0].subtype, "Square");
    EXPECT_FALSE(file->pages()[1].annots[0].color);
}

// A full name joins the /T values on the way down with dots. The parent named a has kids but no
// /FT, so it adds a prefix and no entry of its own; r has /FT and a kid without /T, so it is the
// field itself.
TEST(PdfInteractiveTest, FormFields) {
    PdfBuilder pdf;
    pdf.pageDocument(1);
    const int b = pdf.add("<< /T (b) /FT /Tx /V (hello) /Ff 4096 >>");
    // The options mix plain strings with an [export, display] pair, and the pair is expected to be
    // left out. The value is a name, /Off, and reads as the text "Off".
    const int c = pdf.add("<< /T (c) /FT /Ch /Opt [(x) [(e) (d)] (y)] /V /Off >>");
    const int parent = pdf.add("<< /T (a) /Kids [" + std::to_string(b) + " 0 R " + std::to_string(c) + " 0 R] >>");
    const int widgetA = pdf.add("<< /Subtype /Widget >>");
    const int radio = pdf.add("<< /T (r) /FT /Btn /Kids [" + std::to_string(widgetA) + " 0 R] >>");
    // A field whose kids lead back to itself and to the root array's first field.
    const int loop = pdf.add("");
    // The object was added empty to reserve its number, since its body has to contain that number.
    pdf.set(loop, "<< /T (loop) /Kids [" + std::to_string(loop) + " 0 R " + std::to_string(parent) + " 0 R] >>");
    auto file = openWithCatalog(pdf, "/AcroForm << /NeedAppearances true /Fields [" + std::to_string(parent) + " 0 R " +
                                         std::to_string(radio) + " 0 R " + std::to_string(loop) + " 0 R] >>");
    std::vector<std::string> names;
    for (const auto& f : file->acroForm().fields) names.push_back(f.fullName);
    // The loop guard works along the current path and not over the whole walk: loop's kid that is
    // loop again is skipped, while the parent, already visited from the root array, is walked a
    // second time and gives loop.a.b and loop.a.c.
    EXPECT_EQ(names, (std::vector<std::string>{"a.b", "a.c", "r", "loop.a.b", "loop.a.c"}));
    const auto& fields = file->acroForm().fields;
    EXPECT_EQ(fields[0].value, "hello");
    EXPECT_EQ(fields[0].flags, 4096);
    EXPECT_EQ(fields[1].options, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(fields[1].value, "Off");
    EXPECT_EQ(fields[2].fieldType, "Btn");
    EXPECT_EQ(file->acroForm().needAppearances, true);
}

// These three catalog trees are read when the document is opened, so one document covers them
// together.
TEST(PdfInteractiveTest, LayersEmbeddedFilesAndStructure) {
    PdfBuilder pdf;
    pdf.pageDocument(2);
    const int hidden = pdf.add("<< /Type /OCG /Name (Hidden) >>");
    const int shown = pdf.add("<< /Type /OCG /Name (Shown) >>");
    const int file1 = pdf.add(PdfBuilder::stream("/Type /EmbeddedFile", "attached"));
    // The contents of this stream cannot be decoded, so its entry b.jp2 is dropped from the
    // attachments without failing the opening.
    const int jpx = pdf.add(PdfBuilder::stream("/Type /EmbeddedFile /Filter /JPXDecode", "x"));
    const int leaf = pdf.add("<< /S /Span /K 5 /Alt (alt) >>");
    // The four kids cover the forms a kid can take: a marked-content dictionary with a page of its
    // own, an element named twice, and a bare number. The dictionary's /Pg overrides the
    // element's, so its content is on page index 1 while the element stays on 0.
    const int element = pdf.add("<< /S /P /K [<< /Type /MCR /MCID 2 /Pg 4 0 R >> " + std::to_string(leaf) + " 0 R " +
                                std::to_string(leaf) + " 0 R 7] /Pg 3 0 R >>");
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    // The direct group is listed in both /OCGs and /OFF, yet stays visible: a group is matched by
    // object number, and a direct dictionary has none. In the name tree, (c) is paired with a
    // string where a file specification belongs and gives no attachment.
    auto file =
        openWithCatalog(pdf, "/OCProperties << /OCGs [" + ref(hidden) + " " + ref(shown) +
                                 " << /Name (Direct) >>] /D << /OFF [" + ref(hidden) + " << /Name (Direct) >>] >> >>" +
                                 " /Names << /EmbeddedFiles << /Names [(a.txt) << /EF << /F " + ref(file1) +
                                 " >> >> (b.jp2) << /EF << /F " + ref(jpx) + " >> >> (c) (not a spec)] >> >>" +
                                 " /StructTreeRoot << /Type /StructTreeRoot /K " + ref(element) + " >>");
    ASSERT_EQ(file->layers().size(), 3u);
    EXPECT_FALSE(file->layers()[0].visible);
    EXPECT_TRUE(file->layers()[1].visible);
    EXPECT_TRUE(file->layers()[2].visible);
    EXPECT_EQ(file->layers()[2].name, "Direct");
    EXPECT_FALSE(file->layers()[2].objNum);

    ASSERT_EQ(file->embeddedFiles().size(), 1u);
    EXPECT_EQ(file->embeddedFiles()[0].name, "a.txt");
    EXPECT_EQ(file->embeddedFiles()[0].data, bytesOf("attached"));

    ASSERT_TRUE(file->structTree());
    EXPECT_TRUE(file->structTree()->isRoot);
    ASSERT_EQ(file->structTree()->children.size(), 1u);
    const auto& p = file->structTree()->children[0];
    EXPECT_EQ(p.role, "P");
    EXPECT_EQ(p.pageIndex, 0);
    ASSERT_EQ(p.children.size(), 3u); // the shared span is read once
    EXPECT_EQ(p.children[0].mcid, 2);
    EXPECT_EQ(p.children[0].pageIndex, 1);
    EXPECT_EQ(p.children[1].role, "Span");
    EXPECT_EQ(p.children[1].alt, "alt");
    ASSERT_EQ(p.children[1].children.size(), 1u);
    EXPECT_EQ(p.children[1].children[0].mcid, 5);
    EXPECT_EQ(p.children[2].mcid, 7);
}

// A stream over the size limit is treated differently from one that cannot be decoded: the error
// leaves PdfFile::open, so there is no document at all.
TEST(PdfInteractiveTest, OversizedEmbeddedFileEndsTheOpening) {
    PdfBuilder pdf;
    pdf.pageDocument(1);
    // One byte over the limit is the smallest size that must fail. The cast comes before the
    // addition, so the sum is made in size_t.
    const int big = pdf.add(PdfBuilder::stream("", std::string(size_t(PdfCosStore::kMaxStreamBytes) + 1, 'x')));
    EXPECT_EQ(failure([&] {
                  openWithCatalog(pdf, "/Names << /EmbeddedFiles << /Names [(big) << /EF << /F " + std::to_string(big) +
                                           " 0 R >> >>] >> >>");
              }),
              "PdfOpenException.PdfOpenError.limit: Stream too large");
}

TEST(PdfInteractiveTest, SharedTreesOpenQuickly) {
    // Structure elements and form fields whose kids are shared at each of 33 levels: 2^33 paths.
    PdfBuilder pdf;
    pdf.pageDocument(1);
    int element = pdf.add("<< /S /Span /K 1 >>"), field = pdf.add("<< /T (f) /FT /Tx >>");
    // Each round wraps the previous object in a new one that names it twice, so 66 small objects
    // are enough for 2^33, about 8.6 billion, paths from the top.
    for (int level = 0; level < 33; ++level) {
        element = pdf.add("<< /S /Div /K [" + std::to_string(element) + " 0 R " + std::to_string(element) + " 0 R] >>");
        field = pdf.add("<< /T (n) /Kids [" + std::to_string(field) + " 0 R " + std::to_string(field) + " 0 R] >>");
    }
    auto file = openWithCatalog(pdf, "/StructTreeRoot << /Type /StructTreeRoot /K " + std::to_string(element) +
                                         " 0 R >> /AcroForm << /Fields [" + std::to_string(field) + " 0 R] >>");
    ASSERT_TRUE(file->structTree());
    // The field walk has to stop at its visit budget. Without one it would follow the paths one by
    // one and this test would not finish in any useful time.
    EXPECT_LE(file->acroForm().fields.size(), PdfInteractive::kMaxVisits);
}

TEST(PdfInteractiveTest, CorpusLinksFieldsAndAttachments) {
    const auto dir = corpusDir() / "pdf/qpdf/qtest";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
    // link-annots.pdf: four pages, each with links 1..4 to the four pages in order.
    auto links = PdfFile::open(shareBytes(readFile(dir / "link-annots.pdf")));
    // The counter is not reset between pages, because ids are unique within the document: the
    // second page starts at 5.
    int expectedId = 1;
    for (const auto& page : links->pages()) {
        ASSERT_EQ(page.annots.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(page.annots[i].id, expectedId++);
            EXPECT_EQ(page.annots[i].pageIndex, int64_t(i));
            EXPECT_FALSE(page.annots[i].uri);
        }
    }
    // The link checks above need no outside tool and have already run when this skips the rest.
    if (runCommand("qpdf --version >/dev/null 2>&1 && echo ok").output.find("ok") == std::string::npos)
        GTEST_SKIP() << "no qpdf";
    // A field with /FT is terminal here even when a kid carries its own /T (qpdf lists "r1.choice1").
    const std::set<std::string> knownFieldDifferences = {"pdf/qpdf/qtest/form-document-defaults.pdf",
                                                         "pdf/qpdf/qtest/form-mod1.pdf"};
    size_t formsCompared = 0, attachmentsCompared = 0;
    for (const auto& row : corpusSample(manifestRows("pdf"))) {
        if (!row[kHostile].empty() || row[kFile].find("qtest/") == std::string::npos) continue;
        const auto path = corpusDir() / row[kFile];
        const std::string password = row[kPassword];
        std::unique_ptr<PdfFile> file;
        // A file that does not open is passed over, because this loop compares contents and not
        // which files can be opened.
        try {
            file = PdfFile::open(shareBytes(readFile(path)),
                                 password.empty() ? std::nullopt : std::optional<std::string>(password));
        } catch (const std::exception&) {
            continue;
        }
        SCOPED_TRACE(row[kFile]);
        // The option carries its own leading space, so it can be joined into a command whether or
        // not there is a password.
        const std::string pw = password.empty() ? "" : " --password=" + shellQuote(password);
        if (!file->acroForm().fields.empty() && !knownFieldDifferences.count(row[kFile])) {
            // qpdf lists a field once per widget; the names, as a set, are the terminal fields.
            const std::string script =
                "import json,sys\nd=json.load(sys.stdin)\nfor f in d.get('acroform',{}).get('fields',[]): print(f.get('fullname',''))";
            auto result = runCommand("qpdf --json=2 --json-key=acroform" + pw + " " + shellQuote(path.string()) +
                                     " 2>/dev/null | python3 -c " + shellQuote(script));
            std::set<std::string> theirs, ours;
            std::istringstream lines(result.output);
            for (std::string line; std::getline(lines, line);) theirs.insert(line);
            for (const auto& f : file->acroForm().fields) ours.insert(f.fullName);
            // No names from qpdf can also mean that the command failed, so such a file is neither
            // compared nor counted.
            if (!theirs.empty()) {
                EXPECT_EQ(ours, theirs);
                ++formsCompared;
            }
        }
        for (const auto& attachment : file->embeddedFiles()) {
            if (!attachment.name) continue;
            auto result = runCommand("qpdf" + pw + " --show-attachment=" + shellQuote(*attachment.name) + " " +
                                     shellQuote(path.string()) + " 2>/dev/null");
            // qpdf exits with 3 when it succeeded with warnings, so its output is still usable
            // then.
            if (result.status != 0 && result.status != 3) continue;
            // A body with an indirect /Length runs to "endstream" here and keeps the end-of-line.
            std::vector<uint8_t> trimmed = attachment.data;
            // The line feed goes before the carriage return, so "abc\r\n" becomes "abc"; in the
            // other order the carriage return would stay.
            if (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
            if (!trimmed.empty() && trimmed.back() == '\r') trimmed.pop_back();
            const std::string theirs = sha256Hex(bytesOf(result.output));
            // The untrimmed data is tried as well, since an attachment may really end in a line
            // break.
            EXPECT_TRUE(sha256Hex(attachment.data) == theirs || sha256Hex(trimmed) == theirs) << *attachment.name;
            ++attachmentsCompared;
        }
    }
    // These floors catch a run in which everything was skipped. They shrink as the sweep step
    // grows, but the strict comparison still demands at least one of each.
    EXPECT_GT(formsCompared, 5u / corpusSweepStep());
    EXPECT_GT(attachmentsCompared, 3u / corpusSweepStep());
}

} // namespace
