#include "office_engine/pdf/file/pdf_cos_store.h"

#include "office_engine/base/checked.h"

namespace kivo::pdf {

PdfCosStore::PdfCosStore(ByteView bytes, std::shared_ptr<const PdfXrefTable> xref, std::optional<PdfSecurity> security)
    : bytes_(bytes), xref_(std::move(xref)), reader_(std::move(bytes)), security_(std::move(security)) {}

PdfCosPtr PdfCosStore::get(int64_t num, int64_t gen) {
    const auto key = std::make_pair(num, gen);
    if (auto it = objects_.find(key); it != objects_.end()) return it->second;
    const PdfXrefEntry* entry = xref_->find(num);
    if (!entry || !entry->inUse) return nullptr;
    PdfCosPtr value;
    if (!entry->objStm) {
        if (entry->offset <= 0 || entry->offset >= reader_.length()) return nullptr;
        value = unlock(reader_.parseObjectAt(entry->offset), num, gen, 0);
    } else {
        const auto* objects = objectStream(*entry->objStm);
        const int64_t index = entry->objStmIndex.value_or(0);
        if (!objects || index < 0 || index >= int64_t(objects->size())) return nullptr;
        value = (*objects)[size_t(index)];
    }
    objects_.emplace(key, value);
    return value;
}

const std::vector<PdfCosPtr>* PdfCosStore::objectStream(int64_t num) {
    if (auto it = objectStreams_.find(num); it != objectStreams_.end()) return &it->second;
    if (openObjectStreams_.count(num) || openObjectStreams_.size() >= kMaxObjectStreamNesting) return nullptr;
    openObjectStreams_.insert(num);
    struct Close {
        std::unordered_set<int64_t>& open;
        int64_t num;
        ~Close() { open.erase(num); }
    } close{openObjectStreams_, num};

    auto stream = pdfShare<PdfCosStream>(get(num, 0));
    if (!stream) return nullptr;
    const int64_t n = pdfCosInt(stream->dict->get("N")).value_or(0);
    const int64_t first = pdfCosInt(stream->dict->get("First")).value_or(0);
    auto decoded = std::make_shared<const ByteBuffer>(PdfFilters::decode(stream->data, *stream->dict));
    PdfCosReader reader{ByteView(decoded)};
    std::vector<int64_t> offsets;
    for (int64_t i = 0; i < n; ++i) {
        // A count beyond the pairs written: the missing objects are not there.
        reader.skipWsAndComments();
        const int64_t before = reader.pos;
        reader.readIntToken();
        if (reader.pos == before) break;
        auto offset = checkedAdd(first, reader.readIntToken());
        if (!offset) break;
        offsets.push_back(*offset);
    }
    std::vector<PdfCosPtr> objects;
    objects.reserve(offsets.size());
    for (int64_t offset : offsets) {
        reader.pos = offset;
        objects.push_back(reader.parseValue());
    }
    return &objectStreams_.emplace(num, std::move(objects)).first->second;
}

PdfCosPtr PdfCosStore::deref(PdfCosPtr value) {
    for (int steps = 0; steps < kMaxDerefSteps; ++steps) {
        const auto* ref = pdfAs<PdfCosRef>(value);
        if (!ref) return value;
        value = get(*ref);
    }
    return value;
}

std::shared_ptr<const PdfCosDict> PdfCosStore::asDict(const PdfCosPtr& value) {
    PdfCosPtr target = deref(value);
    if (auto dict = pdfShare<PdfCosDict>(target)) return dict;
    if (const auto* stream = pdfAs<PdfCosStream>(target)) return stream->dict;
    return nullptr;
}

std::shared_ptr<const PdfCosArray> PdfCosStore::asArray(const PdfCosPtr& value) { return pdfShare<PdfCosArray>(deref(value)); }

std::optional<ByteBuffer> PdfCosStore::streamBytes(const PdfCosPtr& value) {
    PdfCosPtr target = deref(value);
    const auto* stream = pdfAs<PdfCosStream>(target);
    if (!stream) return std::nullopt;
    if (int64_t(stream->data.size()) > kMaxStreamBytes) throw PdfOpenException(PdfOpenError::limit, "Stream too large");
    return PdfFilters::decodeResult(stream->data, *stream->dict).bytes;
}

PdfFilterResult PdfCosStore::streamResult(const PdfCosPtr& value) {
    PdfCosPtr target = deref(value);
    const auto* stream = pdfAs<PdfCosStream>(target);
    if (!stream) return PdfFilterResult::failed("NotAStream");
    return PdfFilters::decodeResult(stream->data, *stream->dict);
}

PdfCosPtr PdfCosStore::unlock(const PdfCosPtr& value, int64_t num, int64_t gen, int depth) const {
    if (!security_ || !value) return value;
    // With strings stored in the clear only a stream can need decrypting.
    if (security_->stringMethod() == PdfSecurity::Method::identity && value->kind() != PdfCosKind::stream) return value;
    // Parsed values nest at most PdfCosReader::kMaxNesting deep, so this recursion is bounded too.
    switch (value->kind()) {
    case PdfCosKind::stream: {
        const auto& stream = static_cast<const PdfCosStream&>(*value);
        if (security_->streamInClear(*stream.dict)) return value;
        auto plain = std::make_shared<const ByteBuffer>(security_->decryptStream(stream.data, *stream.dict, num, gen));
        return std::make_shared<const PdfCosStream>(stream.dict, ByteView(plain));
    }
    case PdfCosKind::string: {
        const auto& string = static_cast<const PdfCosString&>(*value);
        return std::make_shared<const PdfCosString>(security_->decrypt(string.bytes, num, gen), string.isHex);
    }
    case PdfCosKind::array: {
        const auto& array = static_cast<const PdfCosArray&>(*value);
        auto out = std::make_shared<PdfCosArray>();
        out->items.reserve(array.items.size());
        for (const auto& item : array.items) out->items.push_back(unlock(item, num, gen, depth + 1));
        return out;
    }
    case PdfCosKind::dict: {
        const auto& dict = static_cast<const PdfCosDict&>(*value);
        auto out = std::make_shared<PdfCosDict>();
        for (const auto& [key, item] : dict.entries()) out->set(key, unlock(item, num, gen, depth + 1));
        return out;
    }
    default: return value;
    }
}

} // namespace kivo::pdf
