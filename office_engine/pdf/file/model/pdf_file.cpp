/*
 * Opens a PDF from its bytes and fills a PdfFile with what is read up front. The cross-reference
 * table and trailer come first, then decryption if the trailer asks for it, then the object store
 * that resolves the rest. The catalog leads to the page tree, which PageWalker flattens into a
 * list while Inherit carries values downwards. Labels, outline, form, layers and annotations
 * follow, since their readers are given that finished list.
 */
#include "office_engine/pdf/file/model/pdf_file.h"

#include "office_engine/pdf/file/crypto/pdf_security.h"
#include "office_engine/pdf/file/pdf_xref.h"

#include <unordered_set>

namespace kivo::pdf {

namespace {

// The attributes handed down the page tree.
struct Inherit {
    std::optional<PdfBox> mediaBox, cropBox, bleedBox, trimBox, artBox;
    int64_t rotate = 0;
    PdfCosPtr resources;

    static std::optional<PdfBox> box(const PdfCos* value) {
        auto rect = pdfCosRect(value);
        if (!rect) return std::nullopt;
        return PdfBox{(*rect)[0], (*rect)[3]};
    }

    // Works on a copy, so siblings do not see one another's values. A missing or unreadable key
    // leaves the ancestor's value in place, and /Resources replaces the inherited entry whole,
    // without merging.
    Inherit child(const PdfCosDict& dict) const {
        Inherit out = *this;
        auto take = [&](const char* key, std::optional<PdfBox>& slot) {
            if (auto b = box(dict.get(key))) slot = b;
        };
        take("MediaBox", out.mediaBox);
        take("CropBox", out.cropBox);
        take("BleedBox", out.bleedBox);
        take("TrimBox", out.trimBox);
        take("ArtBox", out.artBox);
        if (auto r = pdfCosInt(dict.get("Rotate"))) out.rotate = *r;
        if (auto res = dict["Resources"]) out.resources = std::move(res);
        return out;
    }
};

// Goes depth first, so pages are appended in /Kids order. path_ holds just the nodes from the root
// to the current one: a node shared by two parents is no loop and is read under both.
class PageWalker {
public:
    PageWalker(PdfCosStore& store, std::vector<PdfPageRec>& pages) : store_(store), pages_(pages) {}

    void walk(const PdfCosPtr& node, const Inherit& inherited, int depth) {
        if (depth > PdfFile::kMaxTreeDepth || pages_.size() > PdfFile::kMaxPages || ++visits_ > PdfFile::kMaxTreeVisits)
            throw PdfOpenException(PdfOpenError::limit);
        auto dict = store_.asDict(node);
        if (!dict) return;
        // A /Kids entry leading back to a node on the current path would loop: it is skipped.
        if (!path_.insert(dict.get()).second) return;
        // Takes the node off the path however walk() is left, by return or by exception; otherwise
        // a later branch sharing it would be mistaken for a loop.
        struct Leave {
            std::unordered_set<const PdfCosDict*>& path;
            const PdfCosDict* node;
            ~Leave() { path.erase(node); }
        } leave{path_, dict.get()};

        const Inherit here = inherited.child(*dict);
        std::string_view type = dict->nameOf("Type");
        // A node without a /Type name still counts as a page if it has no /Kids and has a
        // /MediaBox of its own; an inherited box is not enough.
        const bool isPage =
            type == "Page" || (!pdfAs<PdfCosName>(dict->get("Type")) && !dict->get("Kids") && dict->get("MediaBox"));
        if (isPage) {
            PdfPageRec page;
            page.info.index = int(pages_.size());
            page.info.mediaBox = here.mediaBox.value_or(PdfBox{0, 841.89});
            page.info.cropBox = here.cropBox.value_or(page.info.mediaBox);
            page.info.bleedBox = here.bleedBox;
            page.info.trimBox = here.trimBox;
            page.info.artBox = here.artBox;
            page.info.rotate = here.rotate;
            page.dict = dict;
            page.resources = here.resources;
            if (const auto* ref = pdfAs<PdfCosRef>(node)) page.objNum = ref->num;
            pages_.push_back(std::move(page));
            return;
        }
        auto kids = store_.asArray((*dict)["Kids"]);
        if (!kids) return;
        // The kid is passed as written, not resolved, so that a page reached through a reference
        // can record its object number.
        for (const auto& kid : kids->items) walk(kid, here, depth + 1);
    }

private:
    PdfCosStore& store_;
    std::vector<PdfPageRec>& pages_;
    std::unordered_set<const PdfCosDict*> path_;
    size_t visits_ = 0;
};

// Scans the entries in use when /Root does not lead to a dictionary, and takes the first whose
// /Type is Catalog; a stream is judged by its dictionary. open() reports a null result as badXref.
std::shared_ptr<const PdfCosDict> findCatalog(PdfCosStore& store, const PdfCosDict& trailer) {
    if (auto root = store.asDict(trailer["Root"])) return root;
    for (const auto& entry : store.xref().entries()) {
        if (!entry.inUse) continue;
        PdfCosPtr value = store.deref(std::make_shared<const PdfCosRef>(entry.num, entry.gen));
        std::shared_ptr<const PdfCosDict> dict = pdfShare<PdfCosDict>(value);
        if (const auto* stream = pdfAs<PdfCosStream>(value)) dict = stream->dict;
        if (dict && dict->nameOf("Type") == "Catalog") return dict;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<PdfFile> PdfFile::open(ByteView bytes, const std::optional<std::string>& password) {
    if (int64_t(bytes.size()) > kMaxFileBytes) throw PdfOpenException(PdfOpenError::limit, "File too large");
    // Bytes before the header (a mail or download wrapper's line) are no part of the file: its
    // offsets count from the header.
    if (const std::optional<size_t> header = PdfCosReader::headerOffset(bytes); header && *header > 0)
        bytes = bytes.slice(*header, bytes.size() - *header);
    PdfCosReader reader(bytes);
    reader.readHeaderVersion();
    auto xref = std::make_shared<const PdfXrefTable>(PdfXref::parse(bytes, reader));
    const PdfCosDict& trailer = *xref->trailer;

    std::optional<PdfSecurity> security;
    if (trailer.get("Encrypt")) {
        // The encryption dictionary has to be read before decryption can be set up, so a temporary
        // store without security resolves it.
        PdfCosStore plain(bytes, xref);
        if (auto encrypt = plain.asDict(trailer["Encrypt"])) {
            const PdfCos* firstId = nullptr;
            if (const auto* ids = pdfAs<PdfCosArray>(trailer.get("ID")); ids && !ids->items.empty())
                firstId = ids->items[0].get();
            security = PdfSecurity::open(*encrypt, firstId, password);
        }
    }

    std::unique_ptr<PdfFile> file(new PdfFile(std::make_unique<PdfCosStore>(bytes, xref, std::move(security))));
    file->catalog_ = findCatalog(*file->store_, trailer);
    if (!file->catalog_) throw PdfOpenException(PdfOpenError::badXref, "Missing catalog");

    PageWalker walker(*file->store_, file->pages_);
    walker.walk((*file->catalog_)["Pages"], Inherit{}, 0);
    // walk() checks the count on entering a node, so a 10,001st page that is the last node visited
    // gets past it and is caught here.
    if (file->pages_.size() > kMaxPages) throw PdfOpenException(PdfOpenError::limit, "Too many pages");

    PdfNavigation navigation(*file->store_, file->catalog_, file->pages_);
    auto labels = navigation.labels();
    for (size_t i = 0; i < labels.size(); ++i) file->pages_[i].info.label = std::move(labels[i]);
    file->info_ = navigation.readInfo(trailer);
    file->outline_ = navigation.readOutline((*file->catalog_)["Outlines"]);
    PdfInteractive interactive(*file->store_, file->catalog_, file->pages_, navigation);
    file->acroForm_ = interactive.readForm();
    file->layers_ = interactive.readLayers();
    file->embeddedFiles_ = interactive.readEmbedded();
    file->structTree_ = interactive.readStruct();
    file->viewerPrefs_ = navigation.readViewerPrefs();
    // The id counter is passed by reference and runs on across pages: if the first page's
    // annotations take 1 to 3, the next page starts at 4.
    for (auto& page : file->pages_)
        page.annots = interactive.readAnnots(*page.dict, page.info.cropBox.top, file->nextAnnotId);
    return file;
}

} // namespace kivo::pdf
