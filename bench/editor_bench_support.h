#pragma once

// What the editor benchmarks share: the host services a loaded editor uses (the open drivers' own),
// made once per program, and a coroutine run to its end on a local event loop.

#include "tools/office_open_driver/editor_services.h"

namespace bench {

using office_open_driver::EditorServices;
using office_open_driver::runToEnd;

inline EditorServices& editorServices() {
    static EditorServices services;
    return services;
}

} // namespace bench
