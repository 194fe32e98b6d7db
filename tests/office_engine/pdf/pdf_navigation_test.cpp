// Destinations and actions, named destinations in dictionaries and name trees, the outline with its
// bounds and loop guard, page labels, the information dictionary with PDF/A identification, and
// viewer preferences; outlines of the corpus compared with qpdf's.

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

// Parses one value from PDF syntax. The reader sees only this text, so a reference such as 3 0 R
// gets its meaning from the document behind the PdfNavigation that receives it.
PdfCosPtr valueOf(const std::string& text) {
    PdfCosReader reader(shareText(text));
    return reader.parseValue();
}

// Prints the kind and then just the fields that are set, so an expected string also asserts that
// the others are absent. Page indexes count from zero, and the top coordinate is cut to a whole
// number.
std::string describe(const PdfLinkAction& a) {
    std::string out = pdfLinkKindText(a.kind);
    if (a.uri) out += " uri=" + *a.uri;
    if (a.pageIndex) out += " page=" + std::to_string(*a.pageIndex);
    if (a.top) out += " top=" + std::to_string(int(*a.top));
    if (a.remoteFile) out += " file=" + *a.remoteFile;
    return out;
}

// Four pages (objects 3 to 6) and named destinations in the catalog's /Dests.
std::unique_ptr<PdfFile> destinationsDocument(int pages) {
    PdfBuilder pdf;
    pdf.pageDocument(pages);
    // The entries cover both forms of a named destination, a dictionary with /D and a bare array,
    // and two names that lead to each other. Object 5 is the third page, so chapter1 is page index
    // 2.
    const int dests =
        pdf.add("<< /chapter1 << /D [5 0 R /Fit] >> /loopA (loopB) /loopB (loopA) /slashed [3 0 R /Fit] >>");
    // Replaces the catalog as a whole, so /Pages has to be named again. The destinations are added
    // first because their object number is needed here.
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Dests " + std::to_string(dests) + " 0 R >>");
    return PdfFile::open(shareBytes(pdf.build()));
}

TEST(PdfNavigationTest, Destinations) {
    auto file = destinationsDocument(4);
    PdfNavigation nav(file->store(), file->catalog(), file->pages());
    // A page is given by reference or by zero-based number, and a null page still gives a goTo,
    // without an index. Of the explicit arrays, the /XYZ one reports a top; the 500 of /FitH does
    // not appear. An unknown name stays "named", whereas names that loop end as "ignored".
    const std::pair<std::string, std::string> cases[] = {
        {"<< /S /URI /URI (http://example.com/) >>", "PdfLinkKind.uri uri=http://example.com/"},
        {"<< /S /GoToR /F (other.pdf) /D [0 /Fit] >>", "PdfLinkKind.goToR file=other.pdf"},
        {"<< /S /GoToR /F << /F (x.pdf) >> >>", "PdfLinkKind.goToR"},
        {"<< /S /Launch /F (run.exe) >>", "PdfLinkKind.ignored"},
        {"<< /S /JavaScript /JS (x) >>", "PdfLinkKind.ignored"},
        {"<< /S /SubmitForm >>", "PdfLinkKind.ignored"},
        {"<< /S /Named /N /NextPage >>", "PdfLinkKind.ignored"},
        {"[]", "PdfLinkKind.ignored"},
        {"<< /Foo 1 >>", "PdfLinkKind.ignored"},
        {"[3 0 R /XYZ 72 720 0]", "PdfLinkKind.goTo page=0 top=720"},
        {"[4 0 R /FitH 500]", "PdfLinkKind.goTo page=1"},
        {"[3 /Fit]", "PdfLinkKind.goTo page=3"},
        {"[null /Fit]", "PdfLinkKind.goTo"},
        {"<< /D [6 0 R /Fit] >>", "PdfLinkKind.goTo page=3"},
        {"<< /S /GoTo /D (chapter1) >>", "PdfLinkKind.goTo page=2"},
        {"(chapter1)", "PdfLinkKind.goTo page=2"},
        {"/slashed", "PdfLinkKind.goTo page=0"},
        {"(missing)", "PdfLinkKind.named"},
        {"(loopA)", "PdfLinkKind.ignored"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(describe(nav.dest(valueOf(text))), expected);
    }
    // With three pages the last index is 2, so the [3 /Fit] that worked above keeps its kind but
    // loses its page.
    auto three = destinationsDocument(3);
    PdfNavigation small(three->store(), three->catalog(), three->pages());
    EXPECT_EQ(describe(small.dest(valueOf("[3 /Fit]"))), "PdfLinkKind.goTo");
}

TEST(PdfNavigationTest, NameTrees) {
    PdfBuilder pdf;
    pdf.pageDocument(2);
    // The key m lies outside the node's own limits of x to z. The lookup must trust the limits and
    // skip the node, so (m) stays unresolved although it is there.
    const int excluded = pdf.add("<< /Limits [(x) (z)] /Names [(m) [3 0 R /Fit]] >>");
    // Limits that are not strings cannot rule a node out, so its names are still searched. The
    // last key, o, has no value after it and must count as not found.
    const int odd = pdf.add("<< /Limits [1 2] /Names [(n) [4 0 R /Fit] (o)] >>");
    // The same child twice: guarding against repeated nodes must not keep (n) from being found on
    // the first visit.
    const int shared = pdf.add("<< /Kids [" + std::to_string(odd) + " 0 R " + std::to_string(odd) + " 0 R] >>");
    const int tree = pdf.add("<< /Kids [" + std::to_string(excluded) + " 0 R " + std::to_string(shared) + " 0 R] >>");
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests " + std::to_string(tree) + " 0 R >> >>");
    auto file = PdfFile::open(shareBytes(pdf.build()));
    PdfNavigation nav(file->store(), file->catalog(), file->pages());
    EXPECT_EQ(describe(nav.dest(valueOf("(m)"))), "PdfLinkKind.named");
    EXPECT_EQ(describe(nav.dest(valueOf("(n)"))), "PdfLinkKind.goTo page=1");
    EXPECT_EQ(describe(nav.dest(valueOf("(o)"))), "PdfLinkKind.named");

    // Kids shared at each of 33 levels: 2^33 paths, each node searched once per parent.
    PdfBuilder deep;
    deep.pageDocument(1);
    int node = deep.add("<< /Names [(leaf) [3 0 R /Fit]] >>");
    // Each pass wraps the previous node in a parent that lists it twice, so the tree grows from
    // the leaf upwards and the last node added is the root.
    for (int level = 0; level < 33; ++level)
        node = deep.add("<< /Kids [" + std::to_string(node) + " 0 R " + std::to_string(node) + " 0 R] >>");
    deep.set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests " + std::to_string(node) + " 0 R >> >>");
    auto deepFile = PdfFile::open(shareBytes(deep.build()));
    PdfNavigation deepNav(deepFile->store(), deepFile->catalog(), deepFile->pages());
    // The name is not in the leaf, so no early hit can end the search. Following every path would
    // mean over eight billion visits, and the test would in effect hang.
    EXPECT_EQ(describe(deepNav.dest(valueOf("(other)"))), "PdfLinkKind.named");
}

// Lists the descendants depth first, one per line, indented by one space per level. The node
// passed in is not printed itself, and an item without a title shows as "?".
std::string outlineText(const PdfOutlineNode& node, int depth = 0) {
    std::string out;
    for (const auto& child : node.children) {
        out += std::string(size_t(depth), ' ') + child.title.value_or("?") + "\n";
        out += outlineText(child, depth + 1);
    }
    return out;
}

TEST(PdfNavigationTest, Outline) {
    PdfBuilder pdf;
    pdf.pageDocument(2);
    // Reserves an object number for the outline root; its content is set below, once the number of
    // the first item is known.
    const int outlines = pdf.add("");
    // The number the next add will get. The links between the three items are worked out from it,
    // so they must be added in exactly this order, with nothing in between.
    const int first = pdf.next();
    pdf.add("<< /Title (One) /Next " + std::to_string(first + 1) + " 0 R /First " + std::to_string(first + 2) +
            " 0 R /Dest [3 0 R /Fit] >>");
    pdf.add("<< /Title (Two) /Next " + std::to_string(first) +
            " 0 R /A << /S /URI /URI (u) >> >>"); // loops back to One
    // UTF-16 with a byte order mark; the title must come out as UTF-8, C3 89.
    pdf.add("<< /Title <FEFF00C9> >>");
    pdf.set(outlines, "<< /First " + std::to_string(first) + " 0 R >>");
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + std::to_string(outlines) + " 0 R >>");
    auto file = PdfFile::open(shareBytes(pdf.build()));
    ASSERT_TRUE(file->outline());
    // Two points back to One, yet One is listed once, with its child indented below it. The two
    // actions checked next come from /Dest and from /A.
    EXPECT_EQ(outlineText(*file->outline()), "One\n \xC3\x89\nTwo\n");
    EXPECT_EQ(describe(file->outline()->children[0].action), "PdfLinkKind.goTo page=0");
    EXPECT_EQ(describe(file->outline()->children[1].action), "PdfLinkKind.uri uri=u");

    // 5,000 items on one level keep the first 4,096; an outline without /First is none.
    PdfBuilder wide;
    wide.pageDocument(1);
    const int root = wide.add("");
    const int start = wide.next();
    // Item i is object start + i and links to the object after it, which makes one long chain of
    // siblings with no loop, so only the bound can cut it short.
    for (int i = 0; i < 5000; ++i) wide.add("<< /Title (i) /Next " + std::to_string(start + i + 1) + " 0 R >>");
    wide.set(root, "<< /First " + std::to_string(start) + " 0 R >>");
    wide.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + std::to_string(root) + " 0 R >>");
    EXPECT_EQ(PdfFile::open(shareBytes(wide.build()))->outline()->children.size(), 4096u);
    PdfBuilder none;
    none.pageDocument(1);
    none.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines << /Count 0 >> >>");
    EXPECT_FALSE(PdfFile::open(shareBytes(none.build()))->outline());
}

TEST(PdfNavigationTest, PageLabels) {
    // A number is the range's /St, or 1 without one, plus the distance from the range's start:
    // page index 5 in the range at 4 is 10 + 1, hence A-11. A range starting at -2 has already
    // counted two pages, so the first page is 3. Pages ahead of the first range have no label,
    // shown as "-".
    const std::pair<std::string, std::string> cases[] = {
        {"[0 << /S /r >> 4 << /P (A-) /St 10 >> 6 << /S /D >>]", "1 2 3 4 A-10 A-11 A-1 A-2"},
        {"[-2 << /St 1 >>]", "3 4 5 6 7 8 9 10"},
        {"[2 << /P (x) >>]", "- - x1 x2 x3 x4 x5 x6"},
        {"[0 5]", "1 2 3 4 5 6 7 8"},
    };
    for (const auto& [nums, expected] : cases) {
        SCOPED_TRACE(nums);
        PdfBuilder pdf;
        pdf.pageDocument(8);
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums " + nums + " >> >>");
        auto file = PdfFile::open(shareBytes(pdf.build()));
        std::string labels;
        for (const auto& page : file->pages()) labels += (labels.empty() ? "" : " ") + page.info.label.value_or("-");
        EXPECT_EQ(labels, expected);
    }
}

TEST(PdfNavigationTest, InfoAndViewerPreferences) {
    // XMP text, then the expected part and conformance, with "-" for a value that is absent. The
    // third row shows that blanks before the part are dropped and that a lower-case u is not taken
    // as a conformance level.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", "2", "B"},
        {"pdfaid:part=\"2\" pdfaid:conformance=\"A\"", "-", "-"},
        {"<pdfaid:part>\n  3</pdfaid:part> pdfaid:conformance\">u", "3", "-"},
        {"nothing here", "-", "-"},
    };
    for (const auto& [xmp, part, conformance] : cases) {
        SCOPED_TRACE(xmp);
        PdfBuilder pdf;
        pdf.pageDocument(1);
        const int metadata = pdf.add(PdfBuilder::stream("/Type /Metadata /Subtype /XML", xmp));
        // The author is UTF-16 for "A". The producer is a number, not a string, and must be left
        // out without spoiling the other entries.
        const int info = pdf.add("<< /Title (T) /Author <FEFF0041> /Producer 5 >>");
        pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Metadata " + std::to_string(metadata) +
                       " 0 R /ViewerPreferences << /Direction /R2L /FitWindow true /HideToolbar 3 >> >>");
        // Has to be set before build(), which writes the trailer.
        pdf.trailerExtra = "/Info " + std::to_string(info) + " 0 R";
        auto file = PdfFile::open(shareBytes(pdf.build()));
        EXPECT_EQ(file->info().pdfaPart.value_or("-"), part);
        EXPECT_EQ(file->info().pdfaConformance.value_or("-"), conformance);
        EXPECT_EQ(file->info().title, "T");
        EXPECT_EQ(file->info().author, "A");
        EXPECT_FALSE(file->info().producer);
        EXPECT_EQ(file->viewerPrefs().direction, "R2L");
        // Preferences keep the type found in the file: /HideToolbar 3 stays an integer although a
        // boolean belongs there, and an entry that is missing stays empty.
        EXPECT_TRUE(pdfAs<PdfCosBool>(file->viewerPrefs().fitWindow));
        EXPECT_TRUE(pdfAs<PdfCosInt>(file->viewerPrefs().hideToolbar));
        EXPECT_FALSE(file->viewerPrefs().centerWindow);
    }
}

// "depth<TAB>page<TAB>title-hex" per item, as the qpdf helper prints them.
void flatten(const PdfOutlineNode& node, int depth, std::vector<std::string>& out) {
    for (const auto& child : node.children) {
        const std::string title = child.title.value_or("");
        // The cast matters where char is signed: there a byte such as C3 is negative and would
        // pass as ASCII.
        const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return uint8_t(c) < 0x80; });
        const std::string page = child.action.kind == PdfLinkKind::goTo && child.action.pageIndex
                                     ? std::to_string(*child.action.pageIndex + 1)
                                     : "-";
        out.push_back(std::to_string(depth) + "\t" + page + "\t" + (ascii ? hexOf(bytesOf(title)) : "-"));
        flatten(child, depth + 1, out);
    }
}

TEST(PdfNavigationTest, CorpusOutlinesAgreeWithQpdf) {
    if (runCommand("qpdf --version >/dev/null 2>&1 && echo ok").output.find("ok") == std::string::npos)
        GTEST_SKIP() << "no qpdf";
    const auto rows = corpusSample(manifestRows("pdf"));
    if (rows.empty()) GTEST_SKIP() << "no corpus";
    // Files where this reader is specified to differ: outline items that loop are listed once here
    // (qpdf repeats some); after a /Prev loop both rebuild the table and the last trailer here names
    // the catalog with the outline; hybrid files keep their outline in objects only /XRefStm lists,
    // which is not read; a name in the catalog's /Dests dictionary resolves here.
    const std::set<std::string> knownDifferent = {"pdf/qpdf/qtest/outlines-with-loop.pdf",
                                                  "pdf/qpdf/qtest/append-xref-loop.pdf",
                                                  "pdf/qpdf/qtest/good17.pdf",
                                                  "pdf/qpdf/qtest/good18.pdf",
                                                  "pdf/qpdf/qtest/hybrid-xref.pdf",
                                                  "pdf/qpdf/qtest/outlines-with-old-root-dests-dict.pdf"};
    const auto jobs = std::filesystem::temp_directory_path() / "kivo_outline_jobs.tsv";
    {
        // The inner block closes the file, so everything is on disk before the script reads it.
        // Each line is a full path, a tab and the password, which may be empty; rows marked
        // hostile are left out.
        std::ofstream out(jobs);
        for (const auto& row : rows)
            if (row[kHostile].empty()) out << (corpusDir() / row[kFile]).string() << "\t" << row[kPassword] << "\n";
    }
    const std::string script = std::string(VUDOZOR_SOURCE_DIR) + "/tests/office_engine/pdf/qpdf_outlines.py";
    std::istringstream lines(runCommand("python3 " + shellQuote(script) + " < " + shellQuote(jobs.string())).output);
    std::filesystem::remove(jobs);
    std::map<std::string, std::vector<std::string>> reference;
    std::set<std::string> done;
    std::string line;
    // The script gives back full paths. Cutting this prefix leaves them relative to the corpus, as
    // in the manifest and in the set above.
    const std::string prefix = corpusDir().string() + "/";
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        const std::string path = line.substr(prefix.size(), tab - prefix.size());
        // After the path a line holds either the word "done" or one outline item. Only paths with
        // "done" are compared, so a file the script did not finish cannot show up as a difference.
        if (line.substr(tab + 1) == "done")
            done.insert(path);
        else
            reference[path].push_back(line.substr(tab + 1));
    }
    size_t compared = 0;
    for (const auto& path : done) {
        if (knownDifferent.count(path)) continue;
        SCOPED_TRACE(path);
        std::unique_ptr<PdfFile> file;
        std::optional<std::string> password;
        for (const auto& row : rows)
            if (row[kFile] == path && !row[kPassword].empty()) password = row[kPassword];
        // A file that this reader cannot open is passed over: the test is about outlines, and such
        // a file does not count as compared.
        try {
            file = PdfFile::open(shareBytes(readFile(corpusDir() / path)), password);
        } catch (const std::exception&) {
            continue;
        }
        std::vector<std::string> ours;
        if (file->outline()) flatten(*file->outline(), 0, ours);
        // Indexing creates an empty list for a file that is done but has no items. If neither side
        // has an outline the file is skipped before the count, so the total at the end reflects
        // real comparisons.
        auto& theirs = reference[path];
        if (theirs.empty() && ours.empty()) continue;
        ++compared;
        // Titles qpdf could not give as ASCII are compared by position only.
        bool same = ours.size() == theirs.size();
        // Equal sizes are checked first, which keeps both indexes in range, and the loop stops at
        // the first difference. Cutting at the last tab removes the title and leaves depth and
        // page.
        for (size_t i = 0; same && i < ours.size(); ++i)
            same = theirs[i].substr(theirs[i].rfind('\t') + 1) == "-"
                       ? ours[i].substr(0, ours[i].rfind('\t')) == theirs[i].substr(0, theirs[i].rfind('\t'))
                       : ours[i] == theirs[i];
        if (!same) ADD_FAILURE() << path << ": " << ours.size() << " items here, " << theirs.size() << " in qpdf";
    }
    // Guards against a run that passes because nothing was compared. The threshold shrinks with
    // the sampling step: step 1 needs at least six files, and a step above 5 divides down to zero
    // and needs one.
    EXPECT_GT(compared, 5u / corpusSweepStep());
}

// Covers a file that the comparison with qpdf leaves out, and checks it without any reference.
TEST(PdfNavigationTest, LoopingCorpusOutlineListsEachItemOnce) {
    const auto path = corpusDir() / "pdf/qpdf/qtest/outlines-with-loop.pdf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    auto file = PdfFile::open(shareBytes(readFile(path)));
    ASSERT_TRUE(file->outline());
    std::vector<std::string> items;
    flatten(*file->outline(), 0, items);
    std::set<std::string> titles;
    // Inserting a title that is already in the set returns false, so a repeated item fails and is
    // printed. This relies on the file's titles being distinct, since depth and page are cut off
    // before the check.
    for (const auto& item : items) EXPECT_TRUE(titles.insert(item.substr(item.rfind('\t') + 1)).second) << item;
}

} // namespace
