// Page chrome of the Word layout: header and footer lines, bands and pictures, the footnotes of a
// page, line numbers, and the endnotes after the last page.

#include "office_engine/base/checked.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/word/layout/paragraph_runs.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/word_fields.h"
#include "office_engine/word/word_link.h"

#include <algorithm>
#include <unordered_set>

namespace kivo {

namespace {

constexpr double kMinChromeSize = 8;
constexpr double kMaxChromeSize = 16;
constexpr double kChromeLineExtra = 3;       // line height = size + 3
constexpr double kChromeAdvanceExtra = 4;    // the next paragraph starts size + 4 lower
constexpr double kChromeWidthPerUnit = 0.52; // estimated width of a UTF-16 unit per point of size
constexpr double kMinBand = 28;
constexpr double kMaxBandShare = 0.35;
constexpr double kBandPadding = 6;
constexpr double kHeaderTextMinTop = 8;
constexpr double kFooterTextMinRise = 22;
constexpr double kFooterTextMarginShare = 0.45;
constexpr double kFooterPictureMarginShare = 0.55;
constexpr double kChromePictureMinWidth = 16;
constexpr double kChromePictureMinHeight = 12;
constexpr double kChromePictureMaxHeight = 120;
constexpr double kChromePictureGap = 8;
constexpr double kFootnoteRoom = 16;
constexpr double kFootnoteRuleRise = 4;
constexpr double kFootnoteRuleHeight = 0.6;
constexpr double kFootnoteLine = 14;
constexpr double kFootnoteSize = 9;
constexpr double kEndnoteGapBelowLine = 16;
constexpr double kEndnoteGapBelowBox = 12;
constexpr double kEndnoteBottomRoom = 20;
constexpr double kEndnoteHeading = 16;
constexpr double kEndnoteHeadingAdvance = 18;
constexpr double kEndnoteHeadingSize = 12;
constexpr double kEndnoteLine = 14;
constexpr double kEndnoteSize = 10;
constexpr double kLineNumberWidth = 16;
constexpr double kLineNumberGap = 18;
constexpr double kLineNumberMinX = 4;

const char16_t* const kHeaderColor = u"6B7280";
const char16_t* const kFooterColor = u"222222";
const char16_t* const kNoteRuleColor = u"888888";

bool allAsciiDigits(std::u16string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

std::u16string decimal(int value) {
    return utf8ToUtf16(std::to_string(value));
}

bool anyShowsPageCount(const WmlStory& story) {
    return std::any_of(story.begin(), story.end(), [](const auto& p) { return p && WordFields::showsPageCount(*p); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Header and footer

std::vector<LaidOutLine> WordLayoutEngine::chromeLines(const WmlSection& section, int pageNumber,
                                                       const WmlStory& paragraphs, bool isFooter, int pageCount) const {
    std::vector<LaidOutLine> result;
    if (paragraphs.empty()) return result;
    const auto& m = section.margins;
    const double pageWidth = section.pageSize.width, pageHeight = section.pageSize.height;
    const double textWidth = pageWidth - m.left - m.right;
    const double start = isFooter
                             ? pageHeight - std::max({m.footer, kFooterTextMarginShare * m.bottom, kFooterTextMinRise})
                             : std::max(m.header, kHeaderTextMinTop);
    const std::u16string number = decimal(pageNumber);
    double offset = 0;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const auto& paragraph = paragraphs[i];
        if (!paragraph) continue;
        const WmlParagraphProps& props = *paragraph->properties;
        const ParagraphRuns runs(*paragraph);
        const WmlRunProps& base = runs.propsAt(0);
        const std::u16string text = trim16(paragraph->text());

        // Fields whose places the reader kept show their values there ("Page 3 of 12"); without
        // them a stored page number shows the current page and a paragraph's one field is
        // evaluated for this page.
        std::u16string shown;
        bool placed = false;
        if (auto withFields =
                WordFields::textWithFields(*paragraph, *document_, pageCount, pageNumber, environment())) {
            shown = trim16(*withFields);
            placed = true;
        } else if (!props.pageNumberField && !props.fieldInstruction) {
            shown = allAsciiDigits(text) ? number : text;
        } else {
            shown = WordFields::chromeText(*paragraph, *document_, pageCount, pageNumber, environment());
            if (shown.empty()) shown = text;
        }
        const double size = std::clamp(base.halfPoints / 2.0, kMinChromeSize, kMaxChromeSize);
        const std::u16string color = base.color.empty() ? (isFooter ? kFooterColor : kHeaderColor) : base.color;
        const auto link = WordLink::firstIn(*paragraph);

        auto addLine = [&](std::u16string part, double width, WmlJustification alignment) {
            LaidOutLine line;
            if (alignment == WmlJustification::center)
                line.x = (pageWidth - width) / 2;
            else if (alignment == WmlJustification::right)
                line.x = pageWidth - m.right - width;
            else
                line.x = m.left;
            line.y = start + offset;
            line.width = width;
            line.height = size + kChromeLineExtra;
            line.pageIndex = pageNumber - 1;
            line.justification = alignment;
            line.paragraphIndex = int(i);
            line.overlayText = std::move(part);
            line.overlayColor = color;
            line.overlaySize = size;
            line.overlayBold = base.bold;
            line.hyperlink = link;
            line.spaceStretch = 0;
            line.originX = m.left;
            line.maxWidth = textWidth;
            result.push_back(std::move(line));
        };
        auto estimated = [&](std::u16string_view part) { return double(part.size()) * size * kChromeWidthPerUnit; };

        std::vector<std::u16string_view> parts;
        {
            std::u16string_view rest = shown;
            for (size_t tab; (tab = rest.find(u'\t')) != std::u16string_view::npos; rest.remove_prefix(tab + 1))
                parts.push_back(rest.substr(0, tab));
            parts.push_back(rest);
        }
        if (parts.size() == 1) {
            addLine(shown, shown.empty() ? textWidth : estimated(shown), props.justification);
        } else {
            // Tab-separated parts stand left, centre and right; a part of digits is the page number,
            // unless the fields were placed (a page count stands alone in its part).
            auto clean = [&](std::u16string_view part) {
                std::u16string t = trim16(part);
                return allAsciiDigits(t) && !placed ? number : t;
            };
            std::u16string left = clean(parts[0]);
            std::u16string centre = parts.size() >= 3 ? clean(parts[1]) : std::u16string();
            std::u16string right;
            if (parts.size() == 2) {
                right = clean(parts[1]);
            } else {
                for (size_t k = 2; k < parts.size(); ++k) {
                    if (k > 2) right += u' ';
                    right += clean(parts[k]);
                }
            }
            for (auto [part, alignment] :
                 {std::pair{&left, WmlJustification::left}, std::pair{&centre, WmlJustification::center},
                  std::pair{&right, WmlJustification::right}})
                if (!part->empty()) addLine(*part, estimated(*part), alignment);
        }
        offset += size + kChromeAdvanceExtra;
    }
    return result;
}

double WordLayoutEngine::chromeBandHeight(bool isFooter, const std::vector<LaidOutLine>& lines, double minimum,
                                          double pageHeight) {
    double c = std::max(minimum, kMinBand);
    for (const auto& line : lines)
        c = std::max(c, isFooter ? pageHeight - line.y + kBandPadding : line.y + line.height + kBandPadding);
    // On a page too small for the band's share the 28 pt floor wins.
    return clampSafe(c, kMinBand, kMaxBandShare * pageHeight);
}

std::vector<LaidOutBox> WordLayoutEngine::chromeVisualFrames(const WmlSection& section, int pageNumber,
                                                             bool firstInSection, bool isFooter) {
    std::vector<LaidOutBox> result;
    const WmlVisualList& visuals = isFooter ? section.footerVisualsForPage(pageNumber, firstInSection)
                                            : section.headerVisualsForPage(pageNumber, firstInSection);
    if (visuals.empty()) return result;
    const auto& m = section.margins;
    const double pageWidth = section.pageSize.width, pageHeight = section.pageSize.height;
    const double baseY = isFooter ? pageHeight - std::max(m.footer, kFooterPictureMarginShare * m.bottom) : m.header;
    double runningX = m.left;
    for (const auto& item : visuals) {
        if (!item || !item->visual) continue;
        const OfficeVisual& visual = *item->visual;
        const double w = clampSafe(visual.width, kChromePictureMinWidth, pageWidth);
        const double h = clampSafe(visual.height, kChromePictureMinHeight, kChromePictureMaxHeight);
        const double x = visual.offsetX != 0 ? clampSafe(visual.offsetX, 0.0, pageWidth - w) : runningX;
        double y = baseY;
        if (visual.offsetY != 0) y = isFooter ? pageHeight - m.bottom + visual.offsetY : visual.offsetY;
        LaidOutBox box;
        box.x = x;
        box.y = y;
        box.width = w;
        box.height = h;
        box.fillColor = std::nullopt;
        box.borderColor = u"00000000";
        box.kind = LaidOutBoxKind::picture;
        box.visual = item->visual;
        box.strokeBottom = false;
        result.push_back(std::move(box));
        runningX = x + w + kChromePictureGap;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Notes and line numbers

void WordLayoutEngine::prepareRun(const WmlDocument& document) {
    footnotes_.clear();
    paragraphNotes_.clear();
    for (const auto& note : document.footnotes)
        if (note) footnotes_.emplace(note->id, note.get()); // the first note of an id wins
}

void WordLayoutEngine::attachNotes(LaidOutPage& page, const WmlSection& section) const {
    if (footnotes_.empty()) return;
    std::vector<int> ids;
    std::unordered_set<int> seen;
    for (const auto& line : page.lines) {
        auto it = paragraphNotes_.find(line.paragraphIndex);
        if (it != paragraphNotes_.end() && seen.insert(it->second).second) ids.push_back(it->second);
    }
    if (ids.empty()) return;
    std::sort(ids.begin(), ids.end());
    const auto& m = section.margins;
    const double textWidth = section.pageSize.width - m.left - m.right;
    double h = section.pageSize.height - m.bottom - double(ids.size()) * kFootnoteRoom;

    LaidOutBox rule;
    rule.x = m.left;
    rule.y = h - kFootnoteRuleRise;
    rule.width = textWidth;
    rule.height = kFootnoteRuleHeight;
    rule.fillColor = kNoteRuleColor;
    rule.borderColor = kNoteRuleColor;
    rule.kind = LaidOutBoxKind::footnote;
    page.boxes.push_back(std::move(rule));

    for (int id : ids) {
        auto it = footnotes_.find(id);
        if (it == footnotes_.end()) continue;
        LaidOutLine line;
        line.overlayText = decimal(id) + u". " + trim16(it->second->text());
        line.x = m.left;
        line.y = h;
        line.width = textWidth;
        line.height = kFootnoteLine;
        line.pageIndex = page.index;
        line.justification = WmlJustification::left;
        line.paragraphIndex = 0;
        line.overlaySize = kFootnoteSize;
        page.noteLines.push_back(std::move(line));
        h += kFootnoteLine;
    }
    page.footnoteLineCount = page.noteLines.size();
}

void WordLayoutEngine::attachLineNumbers(LaidOutPage& page, const WmlSection& section) {
    if (!section.lineNumbers) return;
    const double x = std::max(section.margins.left - kLineNumberGap, kLineNumberMinX);
    int number = 0;
    page.boxes.reserve(page.boxes.size() + page.lines.size());
    for (const auto& line : page.lines) {
        LaidOutBox box;
        box.x = x;
        box.y = line.y;
        box.width = kLineNumberWidth;
        box.height = line.height;
        box.fillColor = u"";
        box.borderColor = u"";
        box.paragraphIndex = ++number;
        box.kind = LaidOutBoxKind::lineNumber;
        page.boxes.push_back(std::move(box));
    }
}

namespace {

// A page of an earlier layout is shared with it and never changes: the layout works on a copy.
LaidOutPage& ownPage(LaidOutPageList& pages, size_t index, const LaidOutDocument* reuse) {
    auto& page = pages[index];
    if (reuse && index < reuse->pages.size() && reuse->pages[index] == page)
        page = std::make_shared<LaidOutPage>(*page);
    return *page;
}

} // namespace

void WordLayoutEngine::appendEndnotes(const WmlDocument& document, LaidOutPageList& pages,
                                      const LaidOutDocument* reuse) {
    if (pages.empty() || document.sections.empty()) return;
    // A page reused from the earlier layout may carry that layout's endnotes (it was its last page):
    // they go, on a copy, so that the endnotes stand once, below what the last page holds now.
    for (size_t p = 0; p < pages.size(); ++p) {
        const LaidOutPage& page = *pages[p];
        if (page.noteLines.size() > page.footnoteLineCount) {
            LaidOutPage& own = ownPage(pages, p, reuse);
            own.noteLines.resize(own.footnoteLineCount);
        }
    }
    std::vector<std::pair<int, std::u16string>> notes;
    for (const auto& note : document.endnotes) {
        if (!note || note->id <= 0) continue;
        std::u16string text = trim16(note->text());
        if (!text.empty()) notes.emplace_back(note->id, std::move(text));
    }
    if (notes.empty()) return;

    const auto& lastSectionPtr = document.sections[document.sections.size() - 1];
    const WmlSection fallback;
    const WmlSection& section = lastSectionPtr ? *lastSectionPtr : fallback;
    const auto& m = section.margins;
    const double textWidth = section.pageSize.width - m.left - m.right;

    const LaidOutPage& last = *pages.back();
    double y = last.lines.empty() ? m.top : last.lines.back().y + last.lines.back().height + kEndnoteGapBelowLine;
    for (const auto& box : last.boxes) y = std::max(y, box.y + box.height + kEndnoteGapBelowBox);
    if (y > section.pageSize.height - m.bottom - kEndnoteBottomRoom) {
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        pages.push_back(makePage(section, int(pages.size()), lines, boxes, int(document.sections.size()) - 1, false));
        y = m.top;
    }
    LaidOutPage& page = ownPage(pages, pages.size() - 1, reuse);
    auto add = [&](std::u16string text, double height, double size, bool bold) {
        LaidOutLine line;
        line.overlayText = std::move(text);
        line.x = m.left;
        line.y = y;
        line.width = textWidth;
        line.height = height;
        line.pageIndex = page.index;
        line.justification = WmlJustification::left;
        line.paragraphIndex = 0;
        line.overlaySize = size;
        line.overlayBold = bold;
        page.noteLines.push_back(std::move(line));
    };
    add(u"Endnotes", kEndnoteHeading, kEndnoteHeadingSize, true);
    y += kEndnoteHeadingAdvance;
    for (auto& [id, text] : notes) {
        add(decimal(id) + u". " + text, kEndnoteLine, kEndnoteSize, false);
        y += kEndnoteLine;
    }
}

void WordLayoutEngine::refreshPageCounts(const WmlDocument& document, LaidOutPageList& pages,
                                         const LaidOutDocument* reuse) const {
    // Which sections have a header or footer paragraph showing the page count: only their pages
    // are looked at again.
    std::vector<char> counts(document.sections.size(), 0);
    bool any = false;
    for (size_t s = 0; s < document.sections.size(); ++s) {
        const auto& section = document.sections[s];
        if (!section) continue;
        for (const WmlStory* story : {&section->header, &section->footer, &section->firstHeader, &section->firstFooter,
                                      &section->evenHeader, &section->evenFooter})
            if (anyShowsPageCount(*story)) counts[s] = 1;
        any = any || counts[s];
    }
    if (!any) return;
    const int total = int(pages.size());
    auto same = [](const std::vector<LaidOutLine>& a, const std::vector<LaidOutLine>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].overlayText != b[i].overlayText || a[i].x != b[i].x || a[i].width != b[i].width) return false;
        return true;
    };
    // Pages of an earlier layout that ended with the same count already show it.
    const bool sameCount = reuse && int(reuse->pages.size()) == total;
    for (size_t p = 0; p < pages.size(); ++p) {
        const LaidOutPage& page = *pages[p];
        if (sameCount && p < reuse->pages.size() && reuse->pages[p] == pages[p]) continue;
        size_t s = size_t(page.sectionIndex);
        if (s >= counts.size() || !counts[s] || !document.sections[s]) continue;
        const WmlSection& section = *document.sections[s];
        const int number = page.index + 1;
        // The page is its section's first exactly when the page before belongs to another one.
        const bool firstInSection = p == 0 || pages[p - 1]->sectionIndex != page.sectionIndex;
        auto header = chromeLines(section, number, section.headerForPage(number, firstInSection), false, total);
        auto footer = chromeLines(section, number, section.footerForPage(number, firstInSection), true, total);
        if (same(header, page.headerLines) && same(footer, page.footerLines)) continue;
        LaidOutPage& own = ownPage(pages, p, reuse);
        own.headerLines = std::move(header);
        own.footerLines = std::move(footer);
    }
}

} // namespace kivo
