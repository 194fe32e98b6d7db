#pragma once

#include "office_engine/word/word_styles.h"

#include <string_view>
#include <vector>

namespace kivo {

class WmlDocument;

// The styles a read met that are neither built in nor already listed, in file order: what style
// look-ups fall back to after the document's own styles and the built-ins. A reader fills the
// registry it is handed and resolves against it; code handed none uses its thread's default, so a
// reader in another thread never sees another's styles.
class WordStyleRegistry {
public:
    std::vector<WmlStyleRef>& extras() noexcept { return extras_; }
    const std::vector<WmlStyleRef>& extras() const noexcept { return extras_; }

    // The built-ins, then the extras.
    std::vector<WmlStyleRef> all() const;

    // The document's style with that id, else a built-in, else an extra; ids compare exactly.
    WmlStyleRef byId(std::u16string_view id, const WmlDocument* document = nullptr) const;

    // The calling thread's registry.
    static WordStyleRegistry& threadDefault();

private:
    std::vector<WmlStyleRef> extras_;
};

} // namespace kivo
