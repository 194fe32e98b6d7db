// Small helpers the Word editor controller's source files share: a QString seen as the engine's
// UTF-16 text, offsets kept inside a text and off the middle of a surrogate pair, and the index of
// an item in a list of shared pointers.
#pragma once

#include "office_engine/word/wml_run_edit.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

namespace kivo::word_editor {

inline std::u16string_view view16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// The offset clamped into the text and moved off the middle of a surrogate pair.
inline int clampToText(int offset, std::u16string_view text) {
    const size_t clamped = size_t(std::clamp(offset, 0, int(text.size())));
    return int(WmlRunEdit::snapDown(text, clamped));
}

template <typename List, typename T>
std::optional<size_t> indexIn(const List& list, const std::shared_ptr<T>& item) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item) return i;
    return std::nullopt;
}

} // namespace kivo::word_editor
