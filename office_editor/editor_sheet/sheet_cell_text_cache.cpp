/*
 * Finds and stores laid-out texts in two hash maps; only an insertion turns the maps over, so an
 * entry in the older one survives the next turn only if it is looked up first.
 */
#include "office_editor/editor_sheet/sheet_cell_text_cache.h"

#include <functional>

namespace kivo {

size_t SheetCellTextCache::KeyHash::operator()(const Key& key) const noexcept {
    size_t h = std::hash<std::u16string>()(key.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(key.fontSize));
    mix(std::hash<double>()(key.width));
    mix(size_t(key.color));
    mix(size_t(key.horizontal) * 4 + (key.bold ? 2 : 0) + (key.rtl ? 1 : 0));
    return h;
}

std::shared_ptr<const RunTextPainter> SheetCellTextCache::find(const Key& key) {
    if (auto it = current_.find(key); it != current_.end()) return it->second;
    auto it = previous_.find(key);
    if (it == previous_.end()) return nullptr;
    // The pointer is copied out because erase invalidates the iterator, and insert may replace
    // previous_ altogether.
    auto painter = it->second;
    previous_.erase(it);
    insert(key, painter);
    return painter;
}

void SheetCellTextCache::insert(Key key, std::shared_ptr<const RunTextPainter> painter) {
    if (current_.size() >= kGenerationLimit) {
        previous_ = std::move(current_);
        // A moved-from map has unspecified contents, so it is emptied explicitly.
        current_.clear();
    }
    current_.insert_or_assign(std::move(key), std::move(painter));
}

} // namespace kivo
