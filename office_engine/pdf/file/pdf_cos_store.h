#pragma once

#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/file/cos/pdf_cos_reader.h"
#include "office_engine/pdf/file/crypto/pdf_security.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/pdf_diagnostic.h"
#include "office_engine/pdf/file/pdf_xref.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kivo::pdf {

// The one way to reach a document's objects: resolves references through the cross-reference,
// parses on first use, takes compressed objects out of object streams, decrypts, and caches, so
// that every fetch of an object returns the same instance.
class PdfCosStore {
public:
    // Stored stream bodies above this many bytes are refused by streamBytes.
    static constexpr int64_t kMaxStreamBytes = 67'108'864;
    // Reference chains are followed this many steps.
    static constexpr int kMaxDerefSteps = 32;
    // Object streams found inside object streams are followed this deep; real files never nest them.
    static constexpr size_t kMaxObjectStreamNesting = 4;

    PdfCosStore(ByteView bytes, std::shared_ptr<const PdfXrefTable> xref,
                std::optional<PdfSecurity> security = std::nullopt);
    // The reader resolves stream lengths through this store.
    PdfCosStore(const PdfCosStore&) = delete;
    PdfCosStore& operator=(const PdfCosStore&) = delete;

    const ByteView& bytes() const noexcept { return bytes_; }
    const PdfXrefTable& xref() const noexcept { return *xref_; }
    const std::optional<PdfSecurity>& security() const noexcept { return security_; }

    // The object the reference names, decrypted; null when the cross-reference has no usable entry.
    PdfCosPtr get(int64_t num, int64_t gen);
    PdfCosPtr get(const PdfCosRef& ref) { return get(ref.num, ref.gen); }
    // Follows references up to kMaxDerefSteps; null for a reference to nothing.
    PdfCosPtr deref(PdfCosPtr value);
    // A dictionary, or a stream's dictionary, after deref.
    std::shared_ptr<const PdfCosDict> asDict(const PdfCosPtr& value);
    std::shared_ptr<const PdfCosArray> asArray(const PdfCosPtr& value);
    // A stream's decoded bytes: none for no stream or an unsupported filter; `limit` "Stream too
    // large" for a stored body over kMaxStreamBytes. Damaged data gives what decoded before the
    // damage, with a diagnostic.
    std::optional<ByteBuffer> streamBytes(const PdfCosPtr& value);
    // A stream's decode result without the size check; "NotAStream" for anything else.
    PdfFilterResult streamResult(const PdfCosPtr& value);

    // What reading skipped or repaired: damaged streams, unreadable object streams and the
    // objects in them. Grows as objects are fetched.
    const PdfDiagnostics& diagnostics() const noexcept { return diagnostics_; }

private:
    // The objects of one object stream in header order, with their numbers as the header gives them.
    struct ObjectStream {
        std::vector<int64_t> nums;
        std::vector<PdfCosPtr> values;
        std::unordered_map<int64_t, size_t> byNum; // the first entry of each number
    };

    std::optional<int64_t> resolveLength(const PdfCosRef& ref);
    PdfCosPtr unlock(const PdfCosPtr& value, int64_t num, int64_t gen, int depth) const;
    const ObjectStream* objectStream(int64_t num);

    struct KeyHash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const noexcept { return PdfCosRefHash()(k); }
    };

    ByteView bytes_;
    std::shared_ptr<const PdfXrefTable> xref_;
    PdfCosReader reader_;
    std::optional<PdfSecurity> security_;
    std::unordered_map<std::pair<int64_t, int64_t>, PdfCosPtr, KeyHash> objects_;
    std::unordered_map<int64_t, ObjectStream> objectStreams_;
    // Object streams being read right now: reaching one again yields no value instead of recursing.
    std::unordered_set<int64_t> openObjectStreams_;
    // A length being resolved: a length that needs another stream's length is not followed.
    bool resolvingLength_ = false;
    PdfDiagnostics diagnostics_;
};

} // namespace kivo::pdf
