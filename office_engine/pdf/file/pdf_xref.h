#pragma once

#include "office_engine/pdf/file/cos/pdf_cos.h"
#include "office_engine/pdf/file/cos/pdf_cos_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kivo::pdf {

struct PdfXrefEntry {
    int64_t num = 0;
    int64_t offset = 0; // of the object's header; 0 when the object is not stored at an offset
    int64_t gen = 0;
    bool inUse = false;
    std::optional<int64_t> objStm;      // the object stream holding a compressed object
    std::optional<int64_t> objStmIndex; // its position among that stream's objects
};

// Entries by object number in insertion order: entries of older sections first, and a number that
// a newer section lists again keeps the place of its first listing.
class PdfXrefTable {
public:
    const std::vector<PdfXrefEntry>& entries() const noexcept { return entries_; }
    const PdfXrefEntry* find(int64_t num) const;
    // Adds the entry, or replaces the one with its number in place.
    void put(const PdfXrefEntry& entry);
    size_t size() const noexcept { return entries_.size(); }

    std::shared_ptr<const PdfCosDict> trailer = std::make_shared<const PdfCosDict>();

private:
    // Object numbers are mostly dense from 0: those near the range already held are indexed by a
    // plain array (position + 1, 0 for none), the rest by hash, so a table of millions of entries
    // does not pay a hash node for each.
    std::optional<size_t> position(int64_t num) const;
    std::vector<PdfXrefEntry> entries_;
    std::vector<uint32_t> dense_;
    std::unordered_map<int64_t, size_t> sparse_;
};

// Reading the cross-reference: classic tables and cross-reference streams along the /Prev chain,
// and a scan of the whole file for object headers when they cannot be read.
class PdfXref {
public:
    // More entries than this (in one table or all sections together) fail with `limit`.
    static constexpr size_t kMaxEntries = 8'388'607;

    static PdfXrefTable parse(const ByteView& bytes, PdfCosReader& reader);
    // Entries from every object header in the file, the last definition of a number winning. The
    // trailer is the last `trailer` dictionary in the file, else the dictionary of the last
    // cross-reference stream, else empty, so that /Root, /Encrypt, /ID and /Info survive damage.
    static PdfXrefTable repair(const ByteView& bytes);
};

} // namespace kivo::pdf
