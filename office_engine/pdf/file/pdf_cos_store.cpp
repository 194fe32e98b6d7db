/*
 * Fetches objects on demand and caches them by number and generation. get() either parses at a
 * file offset and decrypts through unlock(), or takes the value from an object stream, which
 * objectStream() itself fetches with get(). Parsing can call back into the store through
 * resolveLength() when a stream's length is a reference, so get() is re-entrant and guards stop
 * the cycles. Even plain lookups change the caches and diagnostics, so use from several threads
 * needs locking outside.
 */
#include "office_engine/pdf/file/pdf_cos_store.h"

#include "office_engine/base/checked.h"

namespace kivo::pdf {

// Members are initialized in declaration order, so bytes_ takes its copy before reader_ receives
// the moved view. The callback holds `this`, which ties the reader to this object's address.
PdfCosStore::PdfCosStore(ByteView bytes, std::shared_ptr<const PdfXrefTable> xref, std::optional<PdfSecurity> security)
    : bytes_(bytes),
      xref_(std::move(xref)),
      reader_(std::move(bytes), [this](const PdfCosRef& ref) { return resolveLength(ref); }),
      security_(std::move(security)) {}

std::optional<int64_t> PdfCosStore::resolveLength(const PdfCosRef& ref) {
    if (resolvingLength_) return std::nullopt;
    resolvingLength_ = true;
    // Clears the flag on every way out, exceptions included; left set, it would make all later
    // indirect lengths unresolvable.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{resolvingLength_};
    try {
        return pdfCosInt(get(ref).get());
    } catch (const PdfOpenException&) {
        return std::nullopt; // the length object is unreadable: the data runs to "endstream"
    }
}

// Lookups that fail return null without being cached, and so does nothing get cached when parsing
// throws: the next call tries again.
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
        const ObjectStream* objects = objectStream(*entry->objStm);
        if (!objects) return nullptr;
        // The header's numbers name the objects; the index of the cross-reference only saves the
        // search when it agrees with them.
        const int64_t index = entry->objStmIndex.value_or(0);
        if (index >= 0 && index < int64_t(objects->nums.size()) && objects->nums[size_t(index)] == num) {
            // No unlock() here: the containing stream was decrypted as a whole when it was
            // fetched, so its objects are already plain.
            value = objects->values[size_t(index)];
        } else {
            auto found = objects->byNum.find(num);
            if (found == objects->byNum.end()) return nullptr;
            value = objects->values[found->second];
        }
    }
    objects_.emplace(key, value);
    return value;
}

// The pointer stays valid while the store lives, because unordered_map keeps its elements in place
// when it grows and entries are not removed.
const PdfCosStore::ObjectStream* PdfCosStore::objectStream(int64_t num) {
    if (auto it = objectStreams_.find(num); it != objectStreams_.end()) return &it->second;
    // Stops a stream that needs itself, directly or through others, and a fifth level of nesting.
    // This null is not cached, so the stream can still be read once the outer reads finish.
    if (openObjectStreams_.count(num) || openObjectStreams_.size() >= kMaxObjectStreamNesting) return nullptr;
    openObjectStreams_.insert(num);
    struct Close {
        std::unordered_set<int64_t>& open;
        int64_t num;
        ~Close() { open.erase(num); }
    } close{openObjectStreams_, num};

    // Object streams have generation 0 by the format's rules.
    auto stream = pdfShare<PdfCosStream>(get(num, 0));
    if (!stream) return nullptr;
    const std::string where = std::to_string(num) + " 0 R";
    const int64_t n = pdfCosInt(stream->dict->get("N")).value_or(0);
    const int64_t first = pdfCosInt(stream->dict->get("First")).value_or(0);
    PdfFilterResult result = PdfFilters::decodeResult(stream->data, *stream->dict);
    if (!result.bytes) {
        diagnostics_.add(PdfDiagnosticCode::streamUndecodable, where, -1, "object stream: " + result.unsupported);
        // An empty entry is cached so that the failed decode is neither repeated nor reported
        // twice.
        return &objectStreams_.emplace(num, ObjectStream{}).first->second;
    }
    if (result.damaged) diagnostics_.add(PdfDiagnosticCode::streamDamaged, where, -1, "object stream cut short");
    auto decoded = std::make_shared<const ByteBuffer>(std::move(*result.bytes));
    PdfCosReader reader{ByteView(decoded)};
    ObjectStream out;
    std::vector<int64_t> offsets;
    // The header holds pairs of object number and offset relative to /First. With /First 10, "12 0
    // 13 40" gives objects 12 and 13 at offsets 10 and 50. An offset that overflows ends the list,
    // keeping the pairs before it.
    for (int64_t i = 0; i < n; ++i) {
        // A count beyond the pairs written: the missing objects are not there.
        reader.skipWsAndComments();
        const int64_t before = reader.pos;
        const int64_t objNum = reader.readIntToken();
        // No progress means no integer was there, which keeps a huge /N from spinning the loop.
        if (reader.pos == before) break;
        auto offset = checkedAdd(first, reader.readIntToken());
        if (!offset) break;
        out.nums.push_back(objNum);
        offsets.push_back(*offset);
    }
    out.values.reserve(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        // An object the data no longer holds (a stream cut short) is missing alone.
        PdfCosPtr value;
        if (offsets[i] >= 0 && offsets[i] < reader.length()) {
            try {
                reader.pos = offsets[i];
                value = reader.parseValue();
            } catch (const PdfOpenException& e) {
                diagnostics_.add(PdfDiagnosticCode::streamDamaged, std::to_string(out.nums[i]) + " 0 R", -1, e.what());
            }
        }
        // The value is pushed even when null, so `nums` and `values` stay aligned by index.
        // emplace leaves the first position of a repeated number in place.
        out.byNum.emplace(out.nums[i], i);
        out.values.push_back(std::move(value));
    }
    return &objectStreams_.emplace(num, std::move(out)).first->second;
}

PdfCosPtr PdfCosStore::deref(PdfCosPtr value) {
    for (int steps = 0; steps < kMaxDerefSteps; ++steps) {
        const auto* ref = pdfAs<PdfCosRef>(value);
        if (!ref) return value;
        value = get(*ref);
    }
    // After the last step the value may still be a reference, as in a loop of two objects naming
    // each other; asDict() and asArray() then return null.
    return value;
}

std::shared_ptr<const PdfCosDict> PdfCosStore::asDict(const PdfCosPtr& value) {
    PdfCosPtr target = deref(value);
    if (auto dict = pdfShare<PdfCosDict>(target)) return dict;
    if (const auto* stream = pdfAs<PdfCosStream>(target)) return stream->dict;
    return nullptr;
}

std::shared_ptr<const PdfCosArray> PdfCosStore::asArray(const PdfCosPtr& value) {
    return pdfShare<PdfCosArray>(deref(value));
}

std::optional<ByteBuffer> PdfCosStore::streamBytes(const PdfCosPtr& value) {
    PdfCosPtr target = deref(value);
    const auto* stream = pdfAs<PdfCosStream>(target);
    if (!stream) return std::nullopt;
    // Checks the stored size before any decoding work; the decoded size is not limited here.
    if (int64_t(stream->data.size()) > kMaxStreamBytes) throw PdfOpenException(PdfOpenError::limit, "Stream too large");
    PdfFilterResult result = PdfFilters::decodeResult(stream->data, *stream->dict);
    if (result.damaged) diagnostics_.add(PdfDiagnosticCode::streamDamaged, "stream", -1, "data cut short or damaged");
    return std::move(result.bytes);
}

// Unlike streamBytes(), hands the failure reason and damage flag to the caller and records no
// diagnostic.
PdfFilterResult PdfCosStore::streamResult(const PdfCosPtr& value) {
    PdfCosPtr target = deref(value);
    const auto* stream = pdfAs<PdfCosStream>(target);
    if (!stream) return PdfFilterResult::failed("NotAStream");
    return PdfFilters::decodeResult(stream->data, *stream->dict);
}

// Parsed values are shared and constant, so arrays and dictionaries are rebuilt rather than
// changed in place. Nested strings use the number and generation of the outermost object, since
// the key belongs to the indirect object.
PdfCosPtr PdfCosStore::unlock(const PdfCosPtr& value, int64_t num, int64_t gen, int depth) const {
    if (!security_ || !value) return value;
    // With strings stored in the clear only a stream can need decrypting.
    if (security_->stringMethod() == PdfSecurity::Method::identity && value->kind() != PdfCosKind::stream) return value;
    // Parsed values nest at most PdfCosReader::kMaxNesting deep, so this recursion is bounded too.
    switch (value->kind()) {
    case PdfCosKind::stream: {
        const auto& stream = static_cast<const PdfCosStream&>(*value);
        // A stream stored in the clear keeps its original instance.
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
    // Numbers, names, references and the like carry no encrypted bytes.
    default: return value;
    }
}

} // namespace kivo::pdf
