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
#include <utility>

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
// Each footnote takes its lines and 2 pt below them; the rule stands 4 pt above the first, and the
// body ends 2 pt above the rule.
constexpr double kFootnoteSpacing = 2;
constexpr double kFootnoteRuleRise = 4;
constexpr double kNoteGap = kFootnoteRuleRise + 2;
constexpr double kMaxCarryShare = 0.5;
constexpr size_t kMaxNoteLines = 400; // a note's lines beyond this are not shown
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
    pendingNotes_.clear();
    noteCarry_.clear();
    noteTexts_.clear();
    flowBottom_ = 0;
    for (const auto& note : document.footnotes)
        if (note) footnotes_.emplace(note->id, note.get()); // the first note of an id wins
}

const std::vector<std::u16string>& WordLayoutEngine::noteText(int id, double width) {
    auto& entry = noteTexts_[id];
    if (entry.first == width && !entry.second.empty()) return entry.second;
    entry.first = width;
    std::vector<std::u16string>& out = entry.second;
    out.clear();
    auto found = footnotes_.find(id);
    const std::u16string text =
        decimal(id) + u". " + (found != footnotes_.end() ? trim16(found->second->text()) : std::u16string());
    // Broken at spaces where the line is full (within a word that alone is wider), at the
    // estimate of the body's characters, each paragraph of the note on lines of its own.
    static const WmlRunProps kNoteRun;
    std::u16string line;
    double lineWidth = 0;
    auto advance = [&](char16_t c) { return advanceOf(c, kNoteRun, kFootnoteSize, advanceFactor); };
    auto push = [&] {
        if (out.size() >= kMaxNoteLines) return;
        out.push_back(trim16(line));
        line.clear();
        lineWidth = 0;
    };
    for (char16_t c : text) {
        if (out.size() >= kMaxNoteLines) break;
        if (c == u'\n') {
            push();
            continue;
        }
        const double a = advance(c);
        if (lineWidth + a > width && !trimView16(line).empty()) {
            const size_t space = line.find_last_of(u' ');
            if (space != std::u16string::npos && space > 0 && c != u' ') {
                std::u16string rest = line.substr(space + 1);
                line.resize(space);
                push();
                line = std::move(rest);
                for (char16_t r : line) lineWidth += advance(r);
            } else {
                push();
            }
        }
        if (line.empty() && c == u' ') continue;
        line.push_back(c);
        lineWidth += a;
    }
    if (!trimView16(line).empty() || out.empty()) push();
    return out;
}

void WordLayoutEngine::notesOfLine(const LaidOutLine& line, std::vector<int>& ids) const {
    if (paragraphNotes_.empty()) return;
    auto it = paragraphNotes_.find(line.paragraphIndex);
    if (it == paragraphNotes_.end()) return;
    int start = -1;
    for (const auto& glyph : line.glyphs)
        start = start < 0 ? glyph.glyph.sourceIndex : std::min(start, glyph.glyph.sourceIndex);
    for (const LineNote& note : it->second)
        if (note.lineStart == start && std::find(ids.begin(), ids.end(), note.id) == ids.end()) ids.push_back(note.id);
}

void WordLayoutEngine::notePending(const LaidOutLine& line) {
    if (!paragraphNotes_.empty()) notesOfLine(line, pendingNotes_);
}

double WordLayoutEngine::noteRoom(const WmlSection& section, const std::vector<int>& more) {
    if (pendingNotes_.empty() && noteCarry_.empty() && more.empty()) return 0;
    const auto& m = section.margins;
    const double width = section.pageSize.width - m.left - m.right;
    double room = kNoteGap;
    // Lines an earlier page could not hold take at most half the text area: the rest goes on.
    const double area = section.pageSize.height - m.top - m.bottom;
    if (!noteCarry_.empty())
        room += std::min(double(noteCarry_.size()) * kFootnoteLine + kFootnoteSpacing, kMaxCarryShare * area);
    auto add = [&](int id) { room += double(noteText(id, width).size()) * kFootnoteLine + kFootnoteSpacing; };
    for (int id : pendingNotes_) add(id);
    for (int id : more)
        if (std::find(pendingNotes_.begin(), pendingNotes_.end(), id) == pendingNotes_.end()) add(id);
    return room;
}

double WordLayoutEngine::noteRoomAlone(const WmlSection& section, const std::vector<int>& ids) {
    const auto& m = section.margins;
    const double width = section.pageSize.width - m.left - m.right;
    double room = ids.empty() ? 0 : kNoteGap;
    for (int id : ids) room += double(noteText(id, width).size()) * kFootnoteLine + kFootnoteSpacing;
    return room;
}

void WordLayoutEngine::attachNotes(LaidOutPage& page, const WmlSection& section) {
    std::vector<LaidOutLine> carried = std::move(noteCarry_);
    noteCarry_.clear();
    pendingNotes_.clear();
    const double flowBottom = std::exchange(flowBottom_, 0.0);
    if (footnotes_.empty()) return;
    std::vector<int> ids;
    for (const auto& line : page.lines) notesOfLine(line, ids);
    std::erase_if(ids, [&](int id) { return !footnotes_.contains(id); });
    if (ids.empty() && carried.empty()) return;
    std::sort(ids.begin(), ids.end());
    const auto& m = section.margins;
    const double textWidth = section.pageSize.width - m.left - m.right;
    const double bottom = section.pageSize.height - m.bottom;

    // The note lines in order, with the room each note takes beyond its lines.
    struct Placed {
        LaidOutLine line;
        double below = 0;
    };
    std::vector<Placed> placed;
    auto lineOf = [&](std::u16string text) {
        LaidOutLine line;
        line.overlayText = std::move(text);
        line.x = m.left;
        line.width = textWidth;
        line.height = kFootnoteLine;
        line.pageIndex = page.index;
        line.justification = WmlJustification::left;
        line.paragraphIndex = 0;
        line.overlaySize = kFootnoteSize;
        return line;
    };
    for (auto& line : carried) placed.push_back({std::move(line), 0});
    if (!placed.empty()) placed.back().below = kFootnoteSpacing;
    for (int id : ids) {
        for (const auto& text : noteText(id, textWidth)) placed.push_back({lineOf(text), 0});
        placed.back().below = kFootnoteSpacing;
    }

    // The notes stand above the bottom margin and below everything the body holds; lines that do
    // not fit there continue on the next page. What runs past the bottom margin anyway (a frame's
    // text, a block taller than the page) does not push them on.
    double bodyBottom = std::max(m.top, flowBottom);
    auto reach = [&](double end) {
        if (end <= bottom + 1e-9) bodyBottom = std::max(bodyBottom, end);
    };
    // A page the flow did not fill (a blank page, a page of frames): below whatever it holds.
    if (flowBottom <= 0)
        for (const auto& line : page.lines) reach(line.y + line.height);
    for (size_t i = 0; flowBottom <= 0 && i < std::min(page.bodyBoxCount, page.boxes.size()); ++i) {
        const LaidOutBox& box = page.boxes[i];
        const bool floating = box.visual && (box.visual->picture.wrap == PictureWrap::behind ||
                                             box.visual->picture.wrap == PictureWrap::inFront);
        if (box.kind == LaidOutBoxKind::columnSep || box.kind == LaidOutBoxKind::frame || floating) continue;
        reach(box.y + box.height);
    }
    const double available = bottom - bodyBottom - kNoteGap;
    double total = 0;
    size_t fit = 0;
    for (; fit < placed.size(); ++fit) {
        const double next = total + placed[fit].line.height + placed[fit].below;
        // A page without body shows at least one line, so lines handed on always come to an end.
        if (next > available + 1e-9 && (fit > 0 || bodyBottom > m.top)) break;
        total = next;
    }
    for (size_t i = fit; i < placed.size(); ++i) page.notesContinued.push_back(std::move(placed[i].line));
    noteCarry_ = page.notesContinued;
    if (fit == 0) return;
    double h = bottom - total;

    LaidOutBox rule;
    rule.x = m.left;
    rule.y = h - kFootnoteRuleRise;
    rule.width = textWidth;
    rule.height = kFootnoteRuleHeight;
    rule.fillColor = kNoteRuleColor;
    rule.borderColor = kNoteRuleColor;
    rule.kind = LaidOutBoxKind::footnote;
    page.boxes.push_back(std::move(rule));
    for (size_t i = 0; i < fit; ++i) {
        LaidOutLine& line = placed[i].line;
        line.y = h;
        line.pageIndex = page.index;
        h += line.height; // the notes' spacing stays below the last one
        page.noteLines.push_back(std::move(line));
    }
    page.footnoteLineCount = page.noteLines.size();
}

void WordLayoutEngine::flushContinuedNotes(const WmlDocument& document, LaidOutPageList& pages) {
    if (noteCarry_.empty() || document.sections.empty()) return;
    const auto& lastSection = document.sections[document.sections.size() - 1];
    const WmlSection fallback;
    const WmlSection& section = lastSection ? *lastSection : fallback;
    // Every page shows at least one line, so this ends; the bound is a guard only.
    for (size_t guard = 0; !noteCarry_.empty() && guard < kMaxNoteLines * 4; ++guard) {
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        pages.push_back(makePage(section, int(pages.size()), lines, boxes, int(document.sections.size()) - 1, false));
    }
    noteCarry_.clear();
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
    // Below the page's footnotes too, never over them.
    for (size_t i = 0; i < std::min(last.footnoteLineCount, last.noteLines.size()); ++i)
        y = std::max(y, last.noteLines[i].y + last.noteLines[i].height + kEndnoteGapBelowBox);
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
