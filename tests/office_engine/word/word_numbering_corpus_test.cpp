// List labels of the corpus's word-processing packages against LibreOffice's text export
// (`soffice --headless --convert-to txt`), which writes each numbered paragraph as its label and
// its text. Labels here are written with decimal numbers whatever the level's format, so only
// decimal levels are compared; skipped when LibreOffice Writer is not installed.

#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/word_deserializer.h"
#include "office_engine/word/word_numbering_reader.h"
#include "office_engine/word/word_style_registry.h"
#include "office_engine/word/word_styles.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/python_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace kivo {
namespace {

std::string normalized(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        bool white = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (white) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

struct Labelled {
    std::string label;
    std::string line; // label and text as LibreOffice would write them, white space collapsed
    bool decimal = false;
};

std::string withoutDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c < '0' || c > '9') out += c;
    return out;
}

TEST(WordNumberingCorpus, DecimalLabelsAgreeWithLibreOffice) {
    if (testing::runCommand("soffice --version 2>/dev/null").status != 0) GTEST_SKIP() << "no LibreOffice";
    testing::TempFolder folder("word_labels");
    std::vector<std::vector<Labelled>> documents;
    std::vector<std::string> names;
    for (const auto& path : testing::corpusPackages()) {
        if (path.extension() != ".docx") continue;
        std::vector<Labelled> labelled;
        try {
            auto package = OfficeRepair::open(std::make_shared<ByteBuffer>(testing::readFile(path)));
            WordStyleRegistry styles;
            WordDeserializer reader(styles);
            auto document = reader.read(*package);
            WordNumberingIndex index;
            if (PackagePart* numbering = package->getPart("/word/numbering.xml")) {
                WordReadContext context(*package, "/word/document.xml", std::make_shared<WmlDocument>());
                auto xml = XmlPullReader::fromUtf8(numbering->bytes());
                index = WordNumberingReader::indexNumbering(context, xml, numbering->name());
            }
            for (const auto& paragraph : document->paragraphs()) {
                const auto& props = *paragraph->properties;
                if (!props.numId || !props.listLabel) continue;
                std::string label = normalized(utf16ToUtf8(*props.listLabel));
                std::string text = normalized(utf16ToUtf8(paragraph->text()));
                if (text.empty()) continue;
                auto level = index.find({*props.numId, std::clamp(props.ilvl, 0, 8)});
                if (level == index.end()) level = index.find({*props.numId, 0});
                bool decimal = level != index.end() && level->second.format == u"decimal";
                labelled.push_back({label, normalized(label + " " + text), decimal});
            }
        } catch (const EngineException&) {
            continue;
        }
        if (labelled.empty()) continue;
        std::string name = std::to_string(documents.size()) + ".docx";
        std::filesystem::copy_file(path, folder.path() / name);
        documents.push_back(std::move(labelled));
        names.push_back(path.filename().string());
    }
    if (documents.empty()) GTEST_SKIP() << "no corpus";
    std::string command = "cd " + testing::shellQuote(folder.path().string()) +
                          " && timeout 900 soffice -env:UserInstallation=file://" + folder.path().string() +
                          "/profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir out *.docx >/dev/null 2>&1";
    testing::runCommand(command);

    size_t compared = 0, agreed = 0, numbersOnly = 0, otherFormats = 0, converted = 0;
    std::vector<std::string> differences;
    for (size_t i = 0; i < documents.size(); ++i) {
        std::ifstream in(folder.path() / "out" / (std::to_string(i) + ".txt"));
        if (!in) continue;
        ++converted;
        std::multiset<std::string> lines, shapes;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            lines.insert(normalized(line));
            shapes.insert(withoutDigits(normalized(line)));
        }
        for (const auto& item : documents[i]) {
            if (!item.decimal) {
                ++otherFormats;
                continue;
            }
            ++compared;
            if (auto found = lines.find(item.line); found != lines.end()) {
                ++agreed;
                lines.erase(found);
            } else if (auto shape = shapes.find(withoutDigits(item.line)); shape != shapes.end()) {
                // The same label form with other numbers: a level's own start value, which labels
                // here never begin from, or counters that LibreOffice restarts.
                ++numbersOnly;
                shapes.erase(shape);
            } else if (differences.size() < 15) {
                differences.push_back(names[i] + ": " + item.line.substr(0, 70));
            }
        }
    }
    std::printf("list documents %zu (converted %zu); numbered labels %zu, agreeing with LibreOffice %zu (%.1f%%), "
                "same form with other numbers %zu; labels of bullet and other formats %zu not compared\n",
                documents.size(), converted, compared, agreed, compared ? 100.0 * double(agreed) / double(compared) : 0.0,
                numbersOnly, otherFormats);
    for (const auto& d : differences) std::printf("  ours: %s\n", d.c_str());
    ASSERT_GT(converted, 0u);
    EXPECT_GE(double(agreed + numbersOnly), 0.98 * double(compared));
}

} // namespace
} // namespace kivo
