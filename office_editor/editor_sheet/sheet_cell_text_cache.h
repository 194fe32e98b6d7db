#pragma once

#include "office_editor/core/run_text_painter.h"

#include <QRgb>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace kivo {

// Laid-out cell texts kept from frame to frame, so scrolling shapes only the texts that come into
// view. Held by the grid for as long as it lives; two generations bound it: a frame's texts go to
// the current one, which, once full, becomes the previous one (the one before is dropped), and a
// text found in the previous one moves back. UI thread only.
class SheetCellTextCache {
public:
    static constexpr size_t kGenerationLimit = 4096;

    // Everything the laid-out text depends on.
    struct Key {
        std::u16string text;
        double fontSize = 11;
        bool bold = false;
        QRgb color = 0;
        int horizontal = 0;
        bool rtl = false;
        double width = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::shared_ptr<const RunTextPainter> find(const Key& key);
    void insert(Key key, std::shared_ptr<const RunTextPainter> painter);
    size_t size() const { return current_.size() + previous_.size(); }
    void clear() {
        current_.clear();
        previous_.clear();
    }

private:
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };
    using Map = std::unordered_map<Key, std::shared_ptr<const RunTextPainter>, KeyHash>;
    Map current_;
    Map previous_;
};

} // namespace kivo
