// Every deck of the shared corpus reads (the encrypted one fails with the password error), with as
// many slides as the slide list names and the manifest counts, and each shape's text is the text
// that libxml2 finds in the DrawingML `a:t` elements of the shape's element in the slide part.
// Strict decks name their layouts and bind their pictures and charts.
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/slide/serial/slide_deserializer.h"
#include "tests/office_engine/slide/slide_corpus_parts.h"
#include "tests/office_engine/support/corpus_manifest.h"
#include "tests/office_engine/support/mutations.h"
#include "tests/office_engine/support/processor_time.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <map>
#include <set>

using namespace kivo;
using namespace kivo::slide;
using kivo::testing::corpusDecks;
using kivo::testing::slideParts;

namespace {

constexpr std::string_view kDrawingml = "http://schemas.openxmlformats.org/drawingml/2006/main";
// Strict decks spell the DrawingML namespace differently, and text has to be found under either
// name.
constexpr std::string_view kDrawingmlStrict = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// Positions in a manifest row, counted from 0. Rows can be shorter, so the size is checked before
// either is used.
constexpr size_t kStrictColumn = 13;
constexpr size_t kSlidesColumn = 16;

// The local name without its prefix. The view points into the libxml2 document and must not
// outlive it.
std::string_view nameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}
std::string_view namespaceOf(const xmlNode* node) {
    return node->ns && node->ns->href ? std::string_view(reinterpret_cast<const char*>(node->ns->href)) : "";
}
bool isDrawingml(const xmlNode* node) {
    return namespaceOf(node) == kDrawingml || namespaceOf(node) == kDrawingmlStrict;
}
// Goes by local name in any namespace. Groups are left out on purpose: the walkers pass through a
// group and find the shapes inside it.
bool isShape(const xmlNode* node) {
    const auto name = nameOf(node);
    return name == "sp" || name == "cxnSp" || name == "pic" || name == "graphicFrame";
}
bool isMarkup(const xmlNode* node, std::string_view name) {
    return nameOf(node) == name && namespaceOf(node) == kMarkupCompatibility;
}
// libxml2 returns a copy that the caller must free, or null for a missing attribute, which becomes
// an empty string here.
std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string result = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return result;
}

// A shape as the slide part spells it: its name and its text, paragraphs separated by one line
// feed and empty ones adding nothing; table text by cell.
struct ExpectedShape {
    // Kept when the shape's element carries no name, and also used as the sign that no name has
    // been taken yet.
    std::string name = "Shape";
    std::string text;
    std::vector<std::vector<std::string>> cells;
    // Once set, text goes to the cells and the shape's own text receives nothing more.
    bool table = false;
};

// Called at the start of a paragraph, so the break comes before its text. An empty paragraph
// between "A" and "B" finds the break already there, and the result is "A\nB" with a single line
// feed.
void breakParagraph(std::string& text) {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
}

// Walks one shape's element and fills in its name, text and cells. The cell argument is null
// outside a table cell and otherwise names the string that receives the text. Nested shapes are
// passed over, because collectShapes lists them separately and their text would be counted twice.
void collectText(const xmlNode* node, ExpectedShape& shape, std::string* cell) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || isShape(child)) continue;
        // Set anew for each child, so a cell's target reaches its descendants but not its
        // siblings.
        std::string* target = cell;
        if (isDrawingml(child) && nameOf(child) == "tbl") shape.table = true;
        if (isDrawingml(child) && nameOf(child) == "tr") shape.cells.emplace_back();
        // The check for an existing row keeps back() from being called on an empty vector when a
        // cell turns up outside a row.
        if (isDrawingml(child) && nameOf(child) == "tc" && !shape.cells.empty()) {
            shape.cells.back().emplace_back();
            // Taken after the cell has been added, since growing the row may move its strings and
            // leave older pointers dangling.
            target = &shape.cells.back().back();
        }
        if (isDrawingml(child) && nameOf(child) == "p") {
            if (target)
                breakParagraph(*target);
            else if (!shape.table)
                breakParagraph(shape.text);
        }
        if (isDrawingml(child) && nameOf(child) == "t") {
            for (const xmlNode* text = child->children; text; text = text->next) {
                if (text->type != XML_TEXT_NODE) continue;
                const char* content = reinterpret_cast<const char*>(text->content);
                if (target)
                    *target += content;
                else if (!shape.table)
                    shape.text += content;
            }
            continue;
        }
        // The first name found wins. Testing for the attribute itself separates name="", which
        // gives an empty name, from a missing one, which keeps the default.
        if (child->type == XML_ELEMENT_NODE && nameOf(child) == "cNvPr" && shape.name == "Shape" &&
            xmlHasProp(child, reinterpret_cast<const xmlChar*>("name")))
            shape.name = attribute(child, "name");
        collectText(child, shape, target);
    }
}

// One entry of a part's shape list: a shape, or an alternate-content block with the shapes of its
// choices and of its fallback, one of which the reader keeps.
struct ExpectedEntry {
    // Also holds the shapes of an ordinary entry, whose fallback stays empty.
    std::vector<ExpectedShape> choice;
    std::vector<ExpectedShape> fallback;
    bool alternate = false;
};

// Declared early because collectEntries needs it. The default argument appears only at the
// definition, so the calls in between pass false explicitly.
void collectShapes(const xmlNode* node, std::vector<ExpectedShape>& out, bool inObject);

// Splits a slide into entries in document order. Elements that are neither shapes nor alternate
// content, groups among them, are walked through, which flattens their shapes into the same list.
void collectEntries(const xmlNode* node, std::vector<ExpectedEntry>& out) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (isMarkup(child, "AlternateContent")) {
            ExpectedEntry entry;
            entry.alternate = true;
            // Several choices would all add to the one list, and the whole list is later matched
            // against the shapes that were read.
            for (const xmlNode* branch = child->children; branch; branch = branch->next) {
                if (branch->type != XML_ELEMENT_NODE) continue;
                if (isMarkup(branch, "Choice"))
                    collectShapes(branch, entry.choice, false);
                else if (isMarkup(branch, "Fallback"))
                    collectShapes(branch, entry.fallback, false);
            }
            out.push_back(std::move(entry));
        } else if (isShape(child)) {
            // One entry can hold more than one shape, since shapes nested in this one are appended
            // after it.
            ExpectedEntry entry;
            collectShapes(child, entry.choice, false);
            out.push_back(std::move(entry));
        } else {
            collectEntries(child, out);
        }
    }
}

// The shapes of a subtree in document order; a shape nested in another follows it, except an
// embedded object's picture, which is the object's own face and no shape of its own.
void collectShapes(const xmlNode* node, std::vector<ExpectedShape>& out, bool inObject = false) {
    if (isShape(node) && !(inObject && nameOf(node) == "pic")) {
        ExpectedShape shape;
        collectText(node, shape, nullptr);
        out.push_back(std::move(shape));
    }
    // Changed after the test above, so it affects the object's descendants, at whatever depth the
    // picture lies.
    inObject = inObject || nameOf(node) == "oleObj";
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) collectShapes(child, out, inObject);
}

// Tells whether the shapes read from position at onwards carry the names of the list, one for one.
// An empty list matches, which lets a block with an empty branch contribute no shapes.
bool namesMatch(const std::vector<std::shared_ptr<PmlShape>>& shapes, size_t at,
                const std::vector<ExpectedShape>& list) {
    if (at + list.size() > shapes.size()) return false;
    for (size_t i = 0; i < list.size(); ++i)
        if (utf16ToUtf8(shapes[at + i]->name) != list[i].name) return false;
    return true;
}

// Totals over the whole corpus. The first three separate shapes whose text differs from slides
// whose shapes could not be paired at all.
struct TextTally {
    size_t shapes = 0;
    size_t equal = 0;
    size_t unaligned = 0;
    std::vector<std::string> differences;
};

// For a table the expected text is empty, so the shape's own text must be empty too before its
// cells are compared.
void compareShape(const PmlShape& shape, const ExpectedShape& expected, const std::string& where, TextTally& tally) {
    ++tally.shapes;
    bool same = utf16ToUtf8(shape.text) == expected.text;
    if (same && expected.table && shape.table) {
        // Row and column counts are compared before any cell is read. A mismatch clears the flag,
        // which ends the loops before an index can run past the table.
        same = shape.table->rows.size() == expected.cells.size();
        for (size_t r = 0; same && r < expected.cells.size(); ++r) {
            same = shape.table->rows[r].size() == expected.cells[r].size();
            for (size_t c = 0; same && c < expected.cells[r].size(); ++c)
                same = utf16ToUtf8(shape.table->rows[r][c].text) == expected.cells[r][c];
        }
    }
    if (same)
        ++tally.equal;
    else if (tally.differences.size() < 40)
        tally.differences.push_back(where + " \"" + expected.name + "\": read \"" +
                                    utf16ToUtf8(shape.text).substr(0, 60) + "\", part has \"" +
                                    expected.text.substr(0, 60) + "\"");
}

// Pairs the shapes read with those in the part by position, using names to confirm the pairing. It
// adds at most one unaligned slide per call.
void compareSlideText(const std::vector<std::shared_ptr<PmlShape>>& shapes, const ByteView& bytes,
                      const std::string& where, TextTally& tally) {
    // The huge option lifts the parser's built-in size limits, which a slide with very long text
    // or deep nesting could exceed.
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) return;
    std::vector<ExpectedEntry> entries;
    collectEntries(xmlDocGetRootElement(doc), entries);
    // The entries own copies of their strings, so the document can go before the comparison.
    xmlFreeDoc(doc);
    size_t at = 0;
    for (const auto& entry : entries) {
        const std::vector<ExpectedShape>* list = &entry.choice;
        // The reader keeps one branch, and the names show which. The choice is tried first, and
        // the fallback is taken when the choice's names do not fit at this position.
        if (entry.alternate && !namesMatch(shapes, at, entry.choice)) list = &entry.fallback;
        // After one mismatch the later positions no longer correspond, so the rest of the slide is
        // left out of the text tally instead of being reported as false differences.
        if (!namesMatch(shapes, at, *list)) {
            ++tally.unaligned;
            return;
        }
        for (const auto& expected : *list) compareShape(*shapes[at++], expected, where, tally);
    }
    // Shapes left over here were read by the engine but have no counterpart in the part.
    if (at != shapes.size()) ++tally.unaligned;
}

// The `sldId` children of the presentation's own slide list, counted by libxml2.
size_t slideListLength(const ByteView& bytes) {
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    if (!doc) return 0;
    size_t count = 0;
    // Looks at direct children of the root, so a slide list nested deeper, as in an extension, is
    // not counted.
    for (const xmlNode* list = xmlDocGetRootElement(doc)->children; list; list = list->next) {
        if (list->type != XML_ELEMENT_NODE || nameOf(list) != "sldIdLst") continue;
        for (const xmlNode* id = list->children; id; id = id->next)
            if (id->type == XML_ELEMENT_NODE && nameOf(id) == "sldId") ++count;
    }
    xmlFreeDoc(doc);
    return count;
}

// The name of the slide's layout as its part spells it ("Layout" when it has none), by libxml2.
std::u16string layoutNameOf(OpcPackage& package, const PackagePart& slide) {
    const RelationshipCollection& relationships = package.relationshipsFor(slide.name());
    for (const auto& r : relationships.relationships) {
        // Matching the end of the type accepts both the Transitional and the Strict spelling.
        if (!r.type.ends_with("/slideLayout")) continue;
        PackagePart* layout = package.getPart(relationships.resolve(r));
        if (!layout) return u"";
        const ByteView bytes = layout->bytes();
        xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET);
        std::u16string name = u"Layout";
        for (const xmlNode* node = doc ? xmlDocGetRootElement(doc)->children : nullptr; node; node = node->next)
            if (node->type == XML_ELEMENT_NODE && nameOf(node) == "cSld" && !attribute(node, "name").empty())
                name = utf8ToUtf16(attribute(node, "name"));
        if (doc) xmlFreeDoc(doc);
        return name;
    }
    // Reached when the slide has no layout relationship at all, unlike a layout without a name,
    // which gives "Layout".
    return u"Blank";
}

} // namespace

// Reads the whole corpus and compares the engine with two independent sources, libxml2 and the
// manifest. Slide counts are checked deck by deck, while text is tallied and judged at the end, so
// that a single difference is printed without failing the run.
TEST(SlideDeserializerCorpus, EveryDeckReadsWithItsSlidesAndTexts) {
    const auto files = corpusDecks();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::vector<std::string>> manifest;
    for (auto& row : kivo::testing::manifestRows("pptx")) manifest[row[kivo::testing::kFile]] = row;

    size_t read = 0, encrypted = 0, slides = 0;
    size_t strictDecks = 0, strictSlides = 0, strictNamed = 0, strictPictures = 0, strictCharts = 0;
    TextTally tally;
    for (const auto& path : files) {
        const std::string relative = std::filesystem::relative(path, kivo::testing::corpusDir()).generic_string();
        SCOPED_TRACE(relative);
        // A file the manifest does not list gets an empty row here, which is why the later uses
        // check the row's size first.
        const auto& row = manifest[relative];
        const double started = kivo::testing::processorSeconds();
        auto bytes = std::make_shared<ByteBuffer>(kivo::testing::readFile(path));
        if (!row.empty() && !row[kivo::testing::kEncrypted].empty()) {
            // The refusal must be the password exception itself; a general read error would not
            // tell a user to enter a password.
            EXPECT_THROW(OpcPackage::openBytes(bytes), OfficePasswordException);
            ++encrypted;
            continue;
        }
        try {
            auto package = OpcPackage::openBytes(bytes);
            std::vector<OfficeIssue> issues;
            auto presentation = SlideDeserializer::read(*package, &issues);
            ++read;
            slides += presentation->slides.size();
            if (PackagePart* main = package->getPart("/ppt/presentation.xml")) {
                // An assert macro with a fatal failure would leave the whole test, so the per-deck
                // checks use the kind that goes on to the next deck.
                EXPECT_EQ(presentation->slides.size(), slideListLength(main->bytes()));
            }
            if (row.size() > kSlidesColumn && !row[kSlidesColumn].empty()) {
                EXPECT_EQ(std::to_string(presentation->slides.size()), row[kSlidesColumn]);
            }

            const auto parts = slideParts(*package);
            // Stops at the shorter of the two lists, since the counts have already been compared
            // above. A null part stands for an id that names no part, and keeps the later slides
            // aligned.
            for (size_t i = 0; i < parts.size() && i < presentation->slides.size(); ++i)
                if (parts[i])
                    compareSlideText(presentation->slides[i]->shapes, parts[i]->bytes(),
                                     relative + " " + parts[i]->name(), tally);

            if (row.size() > kStrictColumn && row[kStrictColumn] == "yes") {
                ++strictDecks;
                for (size_t i = 0; i < presentation->slides.size(); ++i) {
                    const auto& slide = presentation->slides[i];
                    ++strictSlides;
                    if (i < parts.size() && parts[i] && slide->layoutName == layoutNameOf(*package, *parts[i]))
                        ++strictNamed;
                    for (const auto& shape : slide->shapes) {
                        if (!shape->visual) continue;
                        // A picture counts when its bytes were found, which is what proves its
                        // relationship was followed. Any other kind of visual counts as a chart.
                        if (shape->visual->kind == OfficeVisualKind::picture && shape->visual->imageBytes)
                            ++strictPictures;
                        else if (shape->visual->kind != OfficeVisualKind::picture)
                            ++strictCharts;
                    }
                }
            }
        } catch (const EngineException& e) {
            // The failed deck is not counted as read, so the total below misses it too.
            ADD_FAILURE() << e.toString();
        }
        // A hang guard only: processor time, which a busy machine does not stretch, with a wide margin.
        EXPECT_LT(kivo::testing::processorSeconds() - started, double(kivo::testing::hangGuardSeconds()))
            << "processor-time guard";
    }
    std::printf("%zu decks read, %zu encrypted refused, %zu slides\n", read, encrypted, slides);
    std::printf("text: %zu of %zu shapes equal (%.2f%%), %zu slides not aligned\n", tally.equal, tally.shapes,
                tally.shapes ? 100.0 * double(tally.equal) / double(tally.shapes) : 0.0, tally.unaligned);
    for (const auto& difference : tally.differences) std::printf("  %s\n", difference.c_str());
    std::printf("strict: %zu decks, %zu of %zu slides name their layout, %zu pictures and %zu charts bound\n",
                strictDecks, strictNamed, strictSlides, strictPictures, strictCharts);
    EXPECT_EQ(read + encrypted, files.size());
    EXPECT_EQ(encrypted, 1u);
    // Without this minimum the share below would hold trivially for a corpus in which no shape was
    // compared, as 0 >= 0.
    EXPECT_GT(tally.shapes, 1000u);
    // Allows one differing shape in a hundred, whereas alignment on the next line allows no
    // exception.
    EXPECT_GE(double(tally.equal), 0.99 * double(tally.shapes));
    EXPECT_EQ(tally.unaligned, 0u);
    // An exact count, so adding or removing Strict decks in the corpus means changing this number.
    EXPECT_EQ(strictDecks, 83u);
    EXPECT_EQ(strictNamed, strictSlides);
    EXPECT_GT(strictPictures, 0u);
    EXPECT_GT(strictCharts, 0u);
}

// Truncated and bit-flipped decks end in a presentation or one of the engine's exceptions.
TEST(SlideDeserializerCorpus, DamagedDecksEndInAPresentationOrAnException) {
    const auto files = corpusDecks();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    // A few small decks with layouts, tables, pictures and notes.
    size_t decks = 0, presentations = 0, failures = 0;
    for (const auto& path : files) {
        // Takes the first six small decks in sorted order, which keeps the number of variants
        // bounded and the choice the same from run to run.
        if (std::filesystem::file_size(path) > 60000 || decks >= 6) continue;
        if (path.extension() != ".pptx") continue;
        ++decks;
        const auto sound = kivo::testing::readFile(path);
        kivo::testing::forEachMutation(sound, 40, 60, [&](const std::vector<uint8_t>& damaged) {
            // Only the engine's own exceptions are caught. Anything else, such as a standard
            // library exception, escapes the lambda and fails the test.
            try {
                auto package = OpcPackage::openBytes(std::make_shared<ByteBuffer>(damaged));
                SlideDeserializer::read(*package);
                ++presentations;
            } catch (const EngineException&) {
                ++failures;
            }
        });
    }
    std::printf("%zu damaged variants of %zu decks: %zu presentations, %zu exceptions\n", presentations + failures,
                decks, presentations, failures);
    // Guards against passing without having tried a single variant.
    EXPECT_GT(presentations + failures, 0u);
}

// Alternate content gives its shapes once: a 3-D model by its choice's picture, a chart of a kind
// the reader cannot draw and an embedded object by their fallback pictures.
TEST(SlideDeserializerCorpus, AlternateContentKeepsOneBranch) {
    // One deck whose block must come out as a single picture.
    struct Case {
        const char* file;
        // Counted from 0, as is the picture's position: the last case looks at the third slide and
        // the thirteenth of its 16 shapes.
        size_t slide;
        size_t shapes;
        size_t picture; // the shape that shows the block's picture
        // Null where the name is not part of the expectation.
        const char16_t* name;
    };
    const Case cases[] = {
        {"pptx/openxml-sdk/TestFiles/3dtestdot.pptx", 0, 1, 0, u"3D Model 3"},
        {"pptx/openxml-sdk/TestFiles/3dtestdash.pptx", 0, 1, 0, u"3D Model 3"},
        {"pptx/openxml-sdk/TestFiles/Of16-01.pptx", 0, 1, 0, nullptr},
        {"pptx/openxml-sdk/TestFiles/Of16-02.pptx", 0, 1, 0, u"Chart 5"},
        {"pptx/openxml-sdk/TestFiles/Of16-03.pptx", 0, 1, 0, nullptr},
        // An embedded object's fallback picture takes the object frame's place and name.
        {"pptx/python-pptx/features/shp-access-ole-object.pptx", 0, 1, 0, u"Object 1"},
        {"pptx/python-pptx/features/act-props.pptm", 2, 16, 12, u"Object 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = kivo::testing::corpusDir() / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
        auto package = OpcPackage::openBytes(std::make_shared<ByteBuffer>(kivo::testing::readFile(path)));
        auto presentation = SlideDeserializer::read(*package);
        ASSERT_GT(presentation->slides.size(), c.slide);
        const auto& shapes = presentation->slides[c.slide]->shapes;
        // The exact count shows that one branch was kept: shapes from both branches would raise
        // it, and a dropped block would lower it. It also makes the picture's index valid.
        ASSERT_EQ(shapes.size(), c.shapes);
        const PmlShape& shape = *shapes[c.picture];
        if (c.name) {
            EXPECT_EQ(shape.name, c.name);
        }
        ASSERT_NE(shape.visual, nullptr);
        EXPECT_EQ(shape.visual->kind, OfficeVisualKind::picture);
        ASSERT_NE(shape.visual->imageBytes, nullptr);
        // Asks for real image content, which a buffer that merely exists would not show.
        EXPECT_GT(shape.visual->imageBytes->size(), 1000u);
    }
}
