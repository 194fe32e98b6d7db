#pragma once

#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_host_fonts.h"

#include <memory>

namespace kivo {

// What every office preview and editor of the process shares: the bundled fonts, registered
// once; the clipboard, whose kept payload a paste in any document reads; and the run-text
// painter with its cache of measured character widths. The composition root makes one and shares
// it with each page, so an opening that outlives its page still finds them.
class OfficeSharedServices {
public:
    // Without a platform the desktop's clipboard; without a loader the bundled font files.
    explicit OfficeSharedServices(std::unique_ptr<OfficeClipboardPlatform> platform = nullptr,
                                  OfficeHostFonts::LoadAsset loadAsset = {});
    OfficeSharedServices(const OfficeSharedServices&) = delete;
    OfficeSharedServices& operator=(const OfficeSharedServices&) = delete;

    OfficeHostFonts& fonts() { return fonts_; }
    OfficeClipboard& clipboard() { return clipboard_; }
    PaintRunText& runs() { return runs_; }

private:
    OfficeHostFonts fonts_;
    std::unique_ptr<OfficeClipboardPlatform> platform_;
    OfficeClipboard clipboard_;
    PaintRunText runs_;
};

} // namespace kivo
