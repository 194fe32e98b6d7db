/*
 * Reads a document's annotations, form fields, layers, embedded files and structure tree from the
 * object store into plain records. The readers start from the catalog, except readAnnots(), which
 * is given a page dictionary, and they mostly pass over entries of the wrong kind instead of
 * failing. Link targets and page indexes are left to the navigation object. The form and structure
 * walks draw on spend() as they go and remember dictionaries they have met, so loops in the file
 * cannot keep them running.
 */
#include "office_engine/pdf/file/model/pdf_interactive.h"

#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/model/pdf_file.h"

#include <algorithm>
#include <cmath>

namespace kivo::pdf {

PdfInteractive::PdfInteractive(PdfCosStore& store, std::shared_ptr<const PdfCosDict> catalog,
                               const std::vector<PdfPageRec>& pages, PdfNavigation& navigation)
    : store_(store), catalog_(std::move(catalog)), pages_(pages), navigation_(navigation) {}

std::vector<PdfAnnot> PdfInteractive::readAnnots(const PdfCosDict& page, double cropTop, int& nextId) {
    std::vector<PdfAnnot> out;
    auto annots = store_.asArray(page["Annots"]);
    if (!annots) return out;
    for (const auto& item : annots->items) {
        auto dict = store_.asDict(item);
        if (!dict) continue;
        auto rect = pdfCosRect(dict->get("Rect"));
        if (!rect) continue;
        // /A wins whenever it is present, even if it yields no target; the annotation's /Dest is
        // then not consulted.
        const PdfLinkAction action =
            dict->get("A") ? navigation_.dest((*dict)["A"]) : navigation_.dest((*dict)["Dest"]);
        PdfAnnot annot;
        annot.id = nextId++;
        const auto [x0, y0, x1, y1] = *rect;
        // Corners may come in any order, and y is turned to run downwards from the crop top. With
        // cropTop 842, [100 700 50 650] gives left 50, top 842 - 700 = 142, width 50 and height
        // 50.
        annot.bounds = {std::min(x0, x1), cropTop - std::max(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
        if (const auto* s = pdfAs<PdfCosName>(dict->get("Subtype"))) annot.subtype = s->name;
        if (const auto* c = pdfAs<PdfCosString>(dict->get("Contents"))) annot.contents = c->asText();
        annot.color = annotRgb(store_, *dict);
        annot.uri = action.uri;
        annot.pageIndex = action.pageIndex;
        annot.destTop = action.top;
        out.push_back(std::move(annot));
    }
    return out;
}

std::optional<uint32_t> PdfInteractive::annotRgb(PdfCosStore& store, const PdfCosDict& annot) {
    auto c = store.asArray(annot["C"]);
    if (!c || c->items.size() < 3) return std::nullopt;
    uint32_t argb = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        // A component that is not a number counts as 0. [1 0.5 0] gives 255, 128 and 0 at shifts
        // 16, 8 and 0, which with the opaque alpha makes 0xFFFF8000.
        const double v = std::clamp(pdfCosNumber(c->items[size_t(i)].get()).value_or(0.0), 0.0, 1.0);
        argb |= uint32_t(std::llround(v * 255.0)) << (16 - 8 * i);
    }
    return argb;
}

PdfAcroForm PdfInteractive::readForm() {
    PdfAcroForm form;
    auto dict = store_.asDict((*catalog_)["AcroForm"]);
    if (!dict) return form;
    if (const auto* b = pdfAs<PdfCosBool>(dict->get("NeedAppearances"))) form.needAppearances = b->value;
    form.xfa = (*dict)["XFA"];
    walkFields((*dict)["Fields"], form, "", 0);
    return form;
}

// Collects fields depth first, passing the dotted name down: /T "city" below "address" becomes
// "address.city", and an entry without /T keeps its parent's name.
void PdfInteractive::walkFields(const PdfCosPtr& value, PdfAcroForm& form, const std::string& parent, int depth) {
    auto array = store_.asArray(value);
    if (!array) return;
    for (const auto& item : array->items) {
        auto dict = store_.asDict(item);
        if (!dict || !spend()) continue;
        std::string name = parent;
        if (const auto* t = pdfAs<PdfCosString>(dict->get("T")))
            name = parent.empty() ? t->asText() : parent + "." + t->asText();
        auto kids = pdfShare<PdfCosArray>(store_.deref((*dict)["Kids"]));
        // A field with its own /FT is recorded even when it has /Kids, and those kids are not
        // visited; with /Kids but no /FT the dictionary is just a naming level.
        if (kids && !dict->get("FT")) {
            // Kids leading back to a field on the current path, or a tree deeper than the bound,
            // are cut off.
            if (depth >= kMaxFieldDepth || !fieldPath_.insert(dict.get()).second) continue;
            walkFields(kids, form, name, depth + 1);
            // Erasing it lets the same dictionary be read again under another branch, where it is
            // no loop.
            fieldPath_.erase(dict.get());
            continue;
        }
        PdfFormField field;
        field.fullName = name;
        if (const auto* ft = pdfAs<PdfCosName>(dict->get("FT"))) field.fieldType = ft->name;
        if (const auto* v = pdfAs<PdfCosString>(dict->get("V")))
            field.value = v->asText();
        else if (const auto* n = pdfAs<PdfCosName>(dict->get("V")))
            field.value = n->name;
        if (auto opt = pdfShare<PdfCosArray>(store_.deref((*dict)["Opt"])))
            for (const auto& o : opt->items)
                if (const auto* s = pdfAs<PdfCosString>(o)) field.options.push_back(s->asText());
        field.flags = pdfCosInt(dict->get("Ff"));
        form.fields.push_back(std::move(field));
    }
}

std::vector<PdfLayer> PdfInteractive::readLayers() {
    std::vector<PdfLayer> out;
    auto properties = store_.asDict((*catalog_)["OCProperties"]);
    if (!properties) return out;
    std::unordered_set<int64_t> hidden;
    if (auto config = store_.asDict((*properties)["D"]))
        if (auto off = store_.asArray((*config)["OFF"]))
            for (const auto& item : off->items)
                if (const auto* ref = pdfAs<PdfCosRef>(item)) hidden.insert(ref->num);
    auto groups = store_.asArray((*properties)["OCGs"]);
    if (!groups) return out;
    for (const auto& item : groups->items) {
        auto dict = store_.asDict(item);
        if (!dict) continue;
        PdfLayer layer;
        if (const auto* ref = pdfAs<PdfCosRef>(item)) layer.objNum = ref->num;
        if (const auto* n = pdfAs<PdfCosString>(dict->get("Name"))) layer.name = n->asText();
        // /OFF is matched by object number, so a group written directly in the array has nothing
        // to match and counts as visible.
        layer.visible = !layer.objNum || !hidden.count(*layer.objNum);
        out.push_back(std::move(layer));
    }
    return out;
}

std::vector<PdfEmbeddedFile> PdfInteractive::readEmbedded() {
    std::vector<PdfEmbeddedFile> out;
    auto names = store_.asDict((*catalog_)["Names"]);
    auto tree = names ? store_.asDict((*names)["EmbeddedFiles"]) : nullptr;
    auto pairs = tree ? store_.asArray((*tree)["Names"]) : nullptr;
    if (!pairs) return out;
    uint64_t decodedTotal = 0;
    // The array alternates name and file specification. The i + 1 bound drops a last name without
    // a partner: five items give two pairs.
    for (size_t i = 0; i + 1 < pairs->items.size(); i += 2) {
        auto spec = store_.asDict(pairs->items[i + 1]);
        auto ef = spec ? store_.asDict((*spec)["EF"]) : nullptr;
        auto stream = ef ? pdfShare<PdfCosStream>(store_.deref((*ef)["F"])) : nullptr;
        if (!stream) continue;
        // Too many stored bytes end the whole reading with an exception, whereas a stream that
        // comes back without decoded bytes costs just that one file.
        if (int64_t(stream->data.size()) > PdfCosStore::kMaxStreamBytes)
            throw PdfOpenException(PdfOpenError::limit, "Stream too large");
        // Many small bombs together cannot exhaust memory: past the budget files are left out.
        if (decodedTotal >= kEmbeddedBudget) break;
        // The break above leaves a positive remainder, so the subtraction cannot wrap. A result
        // marked as damaged is still kept, with the bytes that were recovered.
        auto result = PdfFilters::decodeResult(stream->data, *stream->dict,
                                               std::min(PdfFilters::kOutputLimit, kEmbeddedBudget - decodedTotal));
        if (!result.bytes) continue;
        decodedTotal += result.bytes->size();
        PdfEmbeddedFile file;
        if (const auto* key = pdfAs<PdfCosString>(pairs->items[i])) file.name = key->asText();
        file.data = std::move(*result.bytes);
        out.push_back(std::move(file));
    }
    return out;
}

std::optional<PdfStructNode> PdfInteractive::readStruct() {
    auto root = store_.asDict((*catalog_)["StructTreeRoot"]);
    if (!root) return std::nullopt;
    // The root is marked first so that a descendant pointing back to it is not read as an element.
    structSeen_.insert(root.get());
    return structNode(*root, 0);
}

PdfStructNode PdfInteractive::structNode(const PdfCosDict& dict, int depth) {
    PdfStructNode node;
    if (const auto* s = pdfAs<PdfCosName>(dict.get("S")))
        node.role = s->name;
    else
        node.isRoot = dict.nameOf("Type") == "StructTreeRoot";
    // At the depth bound the node keeps its role but gets no children, and its texts, page and
    // mcid stay unset as well.
    if (depth >= kMaxStructDepth) return node;
    PdfCosPtr k = store_.deref(dict["K"]);
    if (const auto* array = pdfAs<PdfCosArray>(k)) {
        for (const auto& kid : array->items) addStructKid(kid, node.children, depth);
    } else if (k) {
        addStructKid(dict["K"], node.children, depth);
    }
    node.alt = pdfCosText(dict.get("Alt"));
    node.actualText = pdfCosText(dict.get("ActualText"));
    node.pageIndex = structPage(dict["Pg"]);
    node.mcid = pdfCosInt(dict.get("MCID"));
    return node;
}

// A kid takes one of three forms: a bare integer becomes a leaf with an mcid and no page of its
// own, an MCR dictionary becomes a leaf that may name its page, and another dictionary is an
// element read recursively.
void PdfInteractive::addStructKid(const PdfCosPtr& kid, std::vector<PdfStructNode>& children, int depth) {
    if (!spend()) return;
    if (const auto* i = pdfAs<PdfCosInt>(kid)) {
        PdfStructNode leaf;
        leaf.mcid = i->value;
        children.push_back(std::move(leaf));
        return;
    }
    auto dict = store_.asDict(kid);
    if (!dict) return;
    if (dict->nameOf("Type") == "MCR") {
        PdfStructNode leaf;
        leaf.mcid = pdfCosInt(dict->get("MCID"));
        leaf.pageIndex = structPage((*dict)["Pg"]);
        children.push_back(std::move(leaf));
        return;
    }
    // An element already read (shared, or leading back up the tree) is not read again.
    if (!structSeen_.insert(dict.get()).second) return;
    children.push_back(structNode(*dict, depth + 1));
}

std::optional<int64_t> PdfInteractive::structPage(const PdfCosPtr& value) {
    return navigation_.pageOf(value);
}

} // namespace kivo::pdf
