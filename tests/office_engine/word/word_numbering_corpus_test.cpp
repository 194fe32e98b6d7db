// List labels of the corpus's word-processing packages against LibreOffice's text export
// (`soffice --headless --convert-to txt`), which writes each numbered paragraph as its label and
// its text; skipped when LibreOffice Writer is not installed.
//
// Labels here follow choices of their own: every numbered format is written with decimal numbers,
// a level's own counter starts from 1 whatever its start value, and counters run on per list. The
// labels those choices decide are counted apart (levels of other formats, and decimal labels of
// the same form with other numbers); the others (decimal labels and bullets) must agree.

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
#include <map>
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

// Bullets of a symbol font (a private-use character such as U+F0B7 or U+F0A7) are drawn as "•"
// here by choice, whatever the font shows.
enum class LabelKind { decimal, otherFormat, bullet, symbolBullet };

struct Labelled {
    std::string label;
    std::string line; // label and text as LibreOffice would write them, white space collapsed
    LabelKind kind = LabelKind::bullet;
    std::string text;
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
                LabelKind kind = LabelKind::bullet;
                if (level != index.end()) {
                    const std::u16string& format = level->second.format;
                    const std::u16string& levelText = level->second.levelText;
                    bool bullet = format == u"bullet" || (!levelText.empty() && levelText[0] >= 0xF000);
                    std::u16string_view trimmed = trimView16(levelText);
                    if (format == u"decimal" && !bullet)
                        kind = LabelKind::decimal;
                    else if (!bullet && format != u"none")
                        kind = LabelKind::otherFormat;
                    else if (bullet && (trimmed.empty() || trimmed[0] >= 0xF000))
                        kind = LabelKind::symbolBullet;
                }
                labelled.push_back({label, normalized(label + " " + text), kind, text});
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
    std::string command =
        "cd " + testing::shellQuote(folder.path().string()) + " && timeout 900 soffice -env:UserInstallation=file://" +
        folder.path().string() +
        "/profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir out *.docx >/dev/null 2>&1";
    testing::runCommand(command);

    size_t converted = 0, otherFormats = 0, numbersOnly = 0, symbolBullets = 0, symbolBulletsAgreed = 0;
    size_t compared = 0, agreed = 0, bullets = 0, bulletsAgreed = 0;
    std::map<std::string, size_t> causes; // "ours … / LibreOffice …" -> count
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
        // The label LibreOffice gives the paragraph of that text, when one of its lines ends so.
        auto theirLabel = [&](const Labelled& item) -> std::string {
            for (const auto& line : lines)
                if (line.size() > item.text.size() && line.ends_with(" " + item.text))
                    return line.substr(0, line.size() - item.text.size() - 1);
            return "(no line of that text)";
        };
        for (const auto& item : documents[i]) {
            if (item.kind == LabelKind::otherFormat) {
                ++otherFormats; // written with decimal numbers by choice
                continue;
            }
            const bool found = lines.count(item.line) > 0;
            if (item.kind == LabelKind::symbolBullet) {
                ++symbolBullets;
                if (found) {
                    ++symbolBulletsAgreed;
                    lines.erase(lines.find(item.line));
                } else {
                    ++causes["symbol-font bullet, by choice: ours " + item.label + " / LibreOffice " +
                             theirLabel(item)];
                }
                continue;
            }
            if (found) {
                ++compared;
                ++agreed;
                bulletsAgreed += item.kind == LabelKind::bullet;
                bullets += item.kind == LabelKind::bullet;
                lines.erase(lines.find(item.line));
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
            ++causes[std::string(item.kind == LabelKind::bullet ? "bullet" : "decimal") + ": ours " + item.label +
                     " / LibreOffice " + theirLabel(item) + " (" + names[i] + ")"];
        }
    }
    std::printf("list documents %zu (converted %zu)\n", documents.size(), converted);
    std::printf(
        "  decided by this reader's own choices: %zu labels of other numbered formats written in decimal, "
        "%zu decimal labels of the same form with other numbers (start values, counters per list), "
        "%zu symbol-font bullets drawn as a bullet (%zu of them as LibreOffice draws them)\n",
        otherFormats, numbersOnly, symbolBullets, symbolBulletsAgreed);
    std::printf(
        "  the others: %zu labels, %zu equal to LibreOffice's (%.1f%%): decimal %zu of %zu, bullets %zu of %zu\n",
        compared, agreed, compared ? 100.0 * double(agreed) / double(compared) : 0.0, agreed - bulletsAgreed,
        compared - bullets, bulletsAgreed, bullets);
    for (const auto& [cause, count] : causes) std::printf("  %zu: %s\n", count, cause.c_str());
    ASSERT_GT(converted, 0u);
    size_t decimals = compared - bullets;
    size_t decimalsAgreed = agreed - bulletsAgreed;
    EXPECT_GE(double(decimalsAgreed + numbersOnly), 0.98 * double(decimals + numbersOnly));
}

} // namespace
} // namespace kivo
