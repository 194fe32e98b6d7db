/*
 * Resolves links, named destinations, outline items, page labels and document properties into
 * plain records. The constructor indexes the pages by dictionary and by object number, and dest()
 * leans on those indexes. Explicit arrays go through pageIndex(), while names go through
 * lookupNamedDest() and back into dest() with the value found. Outline items use the same path for
 * their targets. walkOutline() and nameTreeLookup() draw on one visit counter that is not reset
 * between calls, and outlineSeen_ also persists, so an outline item reached by reference is read
 * once in the life of the object.
 */
#include "office_engine/pdf/file/model/pdf_navigation.h"

#include "office_engine/base/utf8_text.h"
#include "office_engine/pdf/file/model/pdf_file.h"

#include <cstring>
#include <unordered_set>

namespace kivo::pdf {

namespace {

PdfLinkAction ignored() {
    return {};
}

// Keeps a name that leads nowhere apart from a value that is no link at all: the kind is `named`,
// with no page set.
PdfLinkAction namedUnresolved() {
    PdfLinkAction a;
    a.kind = PdfLinkKind::named;
    return a;
}

// Does not follow references, so one passed in gives no text.
std::optional<std::string> keyText(const PdfCos* value) {
    if (const auto* s = pdfAs<PdfCosString>(value)) return s->asText();
    if (const auto* n = pdfAs<PdfCosName>(value)) return n->name;
    return std::nullopt;
}

// The first match of `key`, one or more of > and ", optional white space and a token that
// `accept` measures (0: no match) in the text; the regular expressions of the metadata fields
// written out, with no backtracking over the input.
std::optional<std::string> xmpField(std::string_view text, std::string_view key, size_t (*accept)(std::string_view)) {
    // After a failed match the search resumes one byte further on, so a later occurrence can still
    // succeed. In "pdfaid:part>2<" the mark is skipped, `digits` measures 1 and the result is "2";
    // a closing tag also has the > but no digit after it, so it is passed over.
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        size_t i = at + key.size();
        const size_t marks = i;
        while (i < text.size() && (text[i] == '>' || text[i] == '"')) ++i;
        if (i == marks) continue;
        while (i < text.size() && std::strchr(" \t\n\r\f\v", text[i]) && text[i] != '\0') ++i;
        if (size_t n = accept(text.substr(i))) return std::string(text.substr(i, n));
    }
    return std::nullopt;
}

size_t digits(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    return n;
}
// Takes a single letter however many follow, whereas `digits` takes the whole run.
size_t capital(std::string_view s) {
    return !s.empty() && s[0] >= 'A' && s[0] <= 'Z' ? 1 : 0;
}

} // namespace

std::string pdfLinkKindText(PdfLinkKind kind) {
    switch (kind) {
    case PdfLinkKind::uri: return "PdfLinkKind.uri";
    case PdfLinkKind::goTo: return "PdfLinkKind.goTo";
    case PdfLinkKind::goToR: return "PdfLinkKind.goToR";
    case PdfLinkKind::named: return "PdfLinkKind.named";
    case PdfLinkKind::ignored: return "PdfLinkKind.ignored";
    }
    // Reached only by a value outside the enumeration.
    return "PdfLinkKind.ignored";
}

PdfNavigation::PdfNavigation(PdfCosStore& store, std::shared_ptr<const PdfCosDict> catalog,
                             const std::vector<PdfPageRec>& pages)
    : store_(store), catalog_(std::move(catalog)), pages_(pages) {
    // try_emplace keeps the first entry, so a page dictionary or object number listed twice maps
    // to its lowest page index.
    for (size_t i = 0; i < pages.size(); ++i) {
        pageByDict_.try_emplace(pages[i].dict.get(), int64_t(i));
        if (pages[i].objNum) pageByObject_.try_emplace(*pages[i].objNum, int64_t(i));
    }
}

bool PdfNavigation::spend() {
    return ++visits_ <= kMaxVisits;
}

// The depth counts name lookups, not array or dictionary steps. Names that lead to each other
// therefore end as `ignored` once the depth passes kMaxDestDepth.
PdfLinkAction PdfNavigation::dest(const PdfCosPtr& value, int depth) {
    if (depth > kMaxDestDepth) return ignored();
    PdfCosPtr v = store_.deref(value);
    if (const auto* dict = pdfAs<PdfCosDict>(v)) {
        const std::string_view s = dict->nameOf("S");
        if (s == "URI") {
            PdfLinkAction a;
            a.kind = PdfLinkKind::uri;
            a.uri = pdfCosText(dict->get("URI"));
            return a;
        }
        if (s == "GoToR") {
            PdfLinkAction a;
            a.kind = PdfLinkKind::goToR;
            a.remoteFile = pdfCosText(dict->get("F"));
            return a;
        }
        if (s == "Launch" || s == "JavaScript" || s == "SubmitForm") return ignored();
        // A dictionary without /S but with /D is the form a named destination may take, so it is
        // unwrapped like a GoTo action. Other action types leave `v` a dictionary, which matches
        // nothing below and ends as `ignored`.
        if (s == "GoTo" || (s.empty() && dict->get("D"))) v = store_.deref((*dict)["D"]);
    }
    if (const auto* array = pdfAs<PdfCosArray>(v)) {
        if (array->items.empty()) return ignored();
        PdfLinkAction a;
        a.kind = PdfLinkKind::goTo;
        // The item is passed without deref because pageOf() can also match the object number of a
        // reference.
        a.pageIndex = pageIndex(array->items[0]);
        // Index 3 is the top coordinate of the /XYZ form: [4 0 R /XYZ 72 700 0] gives 700. A
        // three-item array such as [4 0 R /FitH 700] leaves `top` absent.
        if (array->items.size() >= 4) a.top = pdfCosNumber(array->items[3].get());
        return a;
    }
    std::optional<std::string> name;
    if (const auto* s = pdfAs<PdfCosString>(v))
        name = s->asText();
    else if (const auto* n = pdfAs<PdfCosName>(v))
        name = n->name;
    if (name) {
        PdfCosPtr found = lookupNamedDest(*name);
        return found ? dest(found, depth + 1) : namedUnresolved();
    }
    return ignored();
}

std::optional<int64_t> PdfNavigation::pageIndex(const PdfCosPtr& value) {
    if (!value || pdfAs<PdfCosNull>(value)) return std::nullopt;
    // Page identity is tried before the number. A plain integer counts from zero, so with 10 pages
    // 9 is accepted and 10 gives no page.
    if (auto page = pageOf(value)) return page;
    if (const auto* i = pdfAs<PdfCosInt>(value); i && i->value >= 0 && i->value < int64_t(pages_.size()))
        return i->value;
    return std::nullopt;
}

std::optional<int64_t> PdfNavigation::pageOf(const PdfCosPtr& value) {
    PdfCosPtr d = store_.deref(value);
    std::optional<int64_t> best;
    if (const auto* dict = pdfAs<PdfCosDict>(d))
        if (auto it = pageByDict_.find(dict); it != pageByDict_.end()) best = it->second;
    // The dictionary and the object number can point to different pages; the smaller index wins.
    if (const auto* ref = pdfAs<PdfCosRef>(value))
        if (auto it = pageByObject_.find(ref->num); it != pageByObject_.end())
            best = best ? std::min(*best, it->second) : it->second;
    return best;
}

PdfCosPtr PdfNavigation::lookupNamedDest(const std::string& name) {
    // The name tree reads an unusable key as empty text, so an empty name would match such a key.
    if (name.empty()) return nullptr;
    // A /Dests dictionary settles the lookup: a miss in it returns null without trying the name
    // tree.
    if (auto dests = store_.asDict((*catalog_)["Dests"])) {
        PdfCosPtr hit = (*dests)[name];
        // Second try for keys that were stored with their leading slash.
        if (!hit) hit = (*dests)["/" + name];
        return hit ? store_.deref(hit) : nullptr;
    }
    if (auto names = store_.asDict((*catalog_)["Names"]))
        if (store_.asDict((*names)["Dests"])) return nameTreeLookup((*names)["Dests"], utf8ToUtf16(name), 0);
    return nullptr;
}

// Gives null both for a name not found and for an exhausted depth or visit budget; callers can't
// tell these apart.
PdfCosPtr PdfNavigation::nameTreeLookup(const PdfCosPtr& node, const std::u16string& name, int depth) {
    if (depth > kMaxNameTreeDepth || !spend()) return nullptr;
    auto dict = store_.asDict(node);
    if (!dict) return nullptr;
    if (auto names = store_.asArray((*dict)["Names"])) {
        // Keys and values alternate, so a last key without a value is ignored.
        for (size_t i = 0; i + 1 < names->items.size(); i += 2)
            if (utf8ToUtf16(keyText(names->items[i].get()).value_or("")) == name)
                return store_.deref(names->items[i + 1]);
    }
    if (auto kids = store_.asArray((*dict)["Kids"])) {
        // A kid shared by several parents is searched once.
        std::unordered_set<const PdfCosDict*> searched;
        for (const auto& kid : kids->items) {
            auto kidDict = store_.asDict(kid);
            if (!kidDict || !searched.insert(kidDict.get()).second) continue;
            if (auto limits = store_.asArray((*kidDict)["Limits"]); limits && limits->items.size() >= 2) {
                // Limits only rule a kid out. With limits "a" and "f" the name "m" skips the kid,
                // while an empty or unreadable bound counts as open on that side. The comparison
                // is by UTF-16 code units.
                const std::u16string low = utf8ToUtf16(keyText(store_.deref(limits->items[0]).get()).value_or(""));
                const std::u16string high = utf8ToUtf16(keyText(store_.deref(limits->items[1]).get()).value_or(""));
                if ((!low.empty() && name < low) || (!high.empty() && name > high)) continue;
            }
            // A miss in one kid moves on to the next, as ranges may overlap or be absent.
            if (PdfCosPtr found = nameTreeLookup(kid, name, depth + 1)) return found;
        }
    }
    return nullptr;
}

std::optional<PdfOutlineNode> PdfNavigation::readOutline(const PdfCosPtr& outlines) {
    auto dict = store_.asDict(outlines);
    if (!dict) return std::nullopt;
    PdfOutlineNode root;
    walkOutline((*dict)["First"], root, 0);
    // An outline with no readable item is reported as no outline.
    if (root.children.empty()) return std::nullopt;
    return root;
}

void PdfNavigation::walkOutline(const PdfCosPtr& first, PdfOutlineNode& parent, int depth) {
    if (depth > kMaxOutlineDepth) return;
    PdfCosPtr item = first;
    // Only items given by reference are remembered as seen; items written directly are bounded by
    // these counts and the depth limit.
    for (size_t count = 0; count < kMaxOutlineLevelItems && spend(); ++count) {
        // An item already read (a loop through /Next or /First) ends the level.
        if (const auto* ref = pdfAs<PdfCosRef>(item); ref && !outlineSeen_.emplace(ref->num, true).second) return;
        auto dict = store_.asDict(item);
        if (!dict) return;
        PdfOutlineNode node;
        if (const auto* title = pdfAs<PdfCosString>(dict->get("Title"))) node.title = title->asText();
        // /Dest takes precedence over /A when an item has both.
        node.action = dict->get("Dest") ? dest((*dict)["Dest"]) : dict->get("A") ? dest((*dict)["A"]) : ignored();
        parent.children.push_back(std::move(node));
        // The recursion appends to the new node's own children, not to `parent.children`, so the
        // reference from back() stays valid throughout.
        walkOutline((*dict)["First"], parent.children.back(), depth + 1);
        item = (*dict)["Next"];
    }
}

std::vector<std::optional<std::string>> PdfNavigation::labels() {
    std::vector<std::optional<std::string>> out(pages_.size());
    auto labelsDict = store_.asDict((*catalog_)["PageLabels"]);
    auto nums = labelsDict ? store_.asArray((*labelsDict)["Nums"]) : nullptr;
    if (!nums) return out;
    std::string prefix;
    int64_t startNumber = 1;
    // Each range labels through to the last page and the next one overwrites its tail. With 5
    // pages, a range at 0 and one at 3 with prefix "A-", the first writes 1 to 5, then the second
    // turns the last two into A-1 and A-2.
    for (size_t i = 0; i + 1 < nums->items.size(); i += 2) {
        const int64_t start = pdfCosInt(nums->items[i]).value_or(0);
        if (auto range = store_.asDict(nums->items[i + 1])) {
            if (const auto* p = pdfAs<PdfCosString>(range->get("P"))) prefix = p->asText();
            startNumber = pdfCosInt(range->get("St")).value_or(1);
        }
        // A negative start labels from the first page, numbered as if the range began there.
        for (int64_t page = std::max<int64_t>(start, 0); page < int64_t(pages_.size()); ++page)
            out[size_t(page)] = prefix + std::to_string(page - start + startNumber);
    }
    return out;
}

PdfDocInfo PdfNavigation::readInfo(const PdfCosDict& trailer) {
    PdfDocInfo info;
    auto dict = store_.asDict(trailer["Info"]);
    if (auto root = store_.asDict(trailer["Root"])) {
        // `text` only views the decoded buffer, so both fields are copied out inside this block.
        if (auto metadata = store_.streamBytes((*root)["Metadata"])) {
            const std::string_view text(reinterpret_cast<const char*>(metadata->data()), metadata->size());
            info.pdfaPart = xmpField(text, "pdfaid:part", digits);
            info.pdfaConformance = xmpField(text, "pdfaid:conformance", capital);
        }
    }
    if (dict) {
        info.title = pdfCosText(dict->get("Title"));
        info.author = pdfCosText(dict->get("Author"));
        info.subject = pdfCosText(dict->get("Subject"));
        info.keywords = pdfCosText(dict->get("Keywords"));
        info.creator = pdfCosText(dict->get("Creator"));
        info.producer = pdfCosText(dict->get("Producer"));
    }
    return info;
}

PdfViewerPrefs PdfNavigation::readViewerPrefs() {
    PdfViewerPrefs prefs;
    auto dict = store_.asDict((*catalog_)["ViewerPreferences"]);
    if (!dict) return prefs;
    if (const auto* d = pdfAs<PdfCosName>(dict->get("Direction"))) prefs.direction = d->name;
    // The flags are stored without deref, so a flag written as a reference reaches the caller as a
    // reference.
    prefs.fitWindow = (*dict)["FitWindow"];
    prefs.centerWindow = (*dict)["CenterWindow"];
    prefs.hideToolbar = (*dict)["HideToolbar"];
    prefs.hideMenubar = (*dict)["HideMenubar"];
    prefs.hideWindowUI = (*dict)["HideWindowUI"];
    prefs.displayDocTitle = (*dict)["DisplayDocTitle"];
    return prefs;
}

} // namespace kivo::pdf
