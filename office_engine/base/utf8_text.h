#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// Conversions between the engine's UTF-16 texts and the UTF-8 bytes that parsers scan. Lone
// surrogates, legal in UTF-16 texts, travel through UTF-8 as their three-byte form (the
// generalised "WTF-8"), so that a conversion there and back gives the same code units.

// Strict UTF-8 validation: shortest forms only, no surrogates, nothing above U+10FFFF. Gives
// std::string_view::npos when the bytes are valid, else the offset of the first bad sequence.
size_t findInvalidUtf8(std::string_view bytes);

// UTF-8 (or generalised UTF-8) to UTF-16; the bytes must be well formed.
std::u16string utf8ToUtf16(std::string_view bytes);
void appendUtf8AsUtf16(std::string_view bytes, std::u16string& out);

// UTF-16 to UTF-8; a lone surrogate becomes its three-byte form.
std::string utf16ToUtf8(std::u16string_view text);

// The number of UTF-16 code units that the well-formed bytes decode to.
size_t utf16Length(std::string_view bytes);

} // namespace kivo
