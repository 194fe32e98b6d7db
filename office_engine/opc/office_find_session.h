#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One find result. Nothing produces one yet, so a session's hits stay empty.
struct OfficeFindHit {};

// The find-bar state that every editor controller owns.
struct OfficeFindSession {
    std::vector<OfficeFindHit> hits;
    int current = -1; // the current hit, −1 for none
    std::optional<std::u16string> query;
    bool open = false; // the find bar is shown

    // No hits, no current hit, no query, closed.
    void clear() {
        hits.clear();
        current = -1;
        query.reset();
        open = false;
    }
};

// Opens the find bar (Ctrl+F, Cmd+F).
struct OfficeFindIntent {};

// Moves to the next hit (F3) or, with `forward` false, the previous one (Shift+F3).
struct OfficeFindNextIntent {
    bool forward = true;
};

} // namespace kivo
