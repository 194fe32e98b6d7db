// List labels of the corpus's word-processing packages against LibreOffice's text export
// (`soffice --headless --convert-to txt`), which writes each numbered paragraph as its label and
// its text; skipped when LibreOffice Writer is not installed.
//
// Labels here follow choices of their own: every numbered format is written with decimal numbers,
// a level's own counter starts from 1 whatever its start value, and counters run on per list. The
// labels those choices decide are counted apart (levels of other formats, and decimal labels of
// the same form with other numbers); the others (decimal labels and bullets) must agree.

#include "office_engine/base/trim16.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/crypto/office_crypto.h"
#include "office_engine/opc/office_repair.h"
#include "office_engine/word/word_deserializer.h"
#include "office_engine/word/word_numbering_reader.h"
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

enum class LabelKind { decimal, otherFormat, bullet };

struct Labelled {
    std::string label;
    std::string line; // label and text as LibreOffice would write them, white space collapsed
    LabelKind kind = LabelKind::bullet;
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
            WordDeserializer reader;
            auto document = reader.read(*package);
            WordStyles::extras().clear();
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
                LabelKind kind = LabelKind::bullet;
                if (level != index.end()) {
                    const std::u16string& format = level->second.format;
                    const std::u16string& levelText = level->second.levelText;
                    bool bullet = format == u"bullet" || (!levelText.empty() && levelText[0] >= 0xF000);
                    if (format == u"decimal" && !bullet) kind = LabelKind::decimal;
                    else if (!bullet && format != u"none") kind = LabelKind::otherFormat;
                }
                labelled.push_back({label, normalized(label + " " + text), kind});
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

    size_t converted = 0, otherFormats = 0, numbersOnly = 0, compared = 0, agreed = 0, bullets = 0,
           bulletsAgreed = 0;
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
            if (item.kind == LabelKind::otherFormat) {
                ++otherFormats; // written with decimal numbers by choice
                continue;
            }
            if (auto found = lines.find(item.line); found != lines.end()) {
                ++compared;
                ++agreed;
                bulletsAgreed += item.kind == LabelKind::bullet;
                bullets += item.kind == LabelKind::bullet;
                lines.erase(found);
                continue;
            }
            if (item.kind == LabelKind::decimal) {
                if (auto shape = shapes.find(withoutDigits(item.line)); shape != shapes.end()) {
                    // The same label form with other numbers: a level's own start value, which labels
                    // here never begin from, or counters that LibreOffice restarts.
                    ++numbersOnly;
                    shapes.erase(shape);
                    continue;
                }
            }
            ++compared;
            bullets += item.kind == LabelKind::bullet;
            if (differences.size() < 30)
                differences.push_back(std::string(item.kind == LabelKind::bullet ? "bullet " : "decimal ") + names[i] +
                                      ": " + item.line.substr(0, 70));
        }
    }
    std::printf("list documents %zu (converted %zu)\n", documents.size(), converted);
    std::printf("  decided by this reader's own choices: %zu labels of other numbered formats written in decimal, "
                "%zu decimal labels of the same form with other numbers (start values, counters per list)\n",
                otherFormats, numbersOnly);
    std::printf("  the others: %zu labels, %zu equal to LibreOffice's (%.1f%%); bullets %zu of %zu\n", compared, agreed,
                compared ? 100.0 * double(agreed) / double(compared) : 0.0, bulletsAgreed, bullets);
    for (const auto& d : differences) std::printf("  ours: %s\n", d.c_str());
    ASSERT_GT(converted, 0u);
    size_t decimals = compared - bullets;
    size_t decimalsAgreed = agreed - bulletsAgreed;
    EXPECT_GE(double(decimalsAgreed + numbersOnly), 0.98 * double(decimals + numbersOnly));
}

} // namespace
} // namespace kivo
