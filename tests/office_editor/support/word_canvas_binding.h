#pragma once

#include "office_editor/editor_word/word_canvas_props.h"
#include "office_editor/editor_word/word_editor_controller.h"

namespace kivo::test {

// The props a Word editor view pushes into its canvas, from the controller's state: enough of the
// view's binding for tests and benchmarks that drive a canvas with a real controller.
inline WordCanvasProps wordCanvasProps(WordEditorController& c, bool focused = false) {
    WordCanvasProps p;
    p.document = c.document();
    p.layout = c.documentLaidOut();
    p.caret = &c.caret();
    p.viewport = &c.viewport();
    p.config = c.config();
    p.focused = focused;
    p.semanticsLabel = c.semanticsLabel();
    p.semanticsValue = c.semanticsValue();
    p.selectedVisual = c.pictures().visual();
    p.selectedFrame = c.pictures().frame();
    p.editingFrame = c.pictures().editingFrameText();
    p.selectedEquation = c.equationEdit().equation();
    p.equationSlot = c.equationEdit().slot();
    p.equationCaret = c.equationEdit().caret();
    p.pictureCropMode = c.pictures().cropMode();
    p.selectedCommentId = c.comments().selectedId();
    p.selectedTable = c.tables().selected();
    p.selectedTableBand = c.tables().band();
    if (c.headerFooter().editing()) {
        p.storyParagraphs = c.ensureHeaderFooterParagraphs();
        p.editingFooter = c.headerFooter().footer();
        p.editingHeader = !c.headerFooter().footer();
    }
    p.onChanged = [&c] { c.notifyListeners(); };
    p.onFollowLink = [&c](const WmlHyperlink& link) { c.followLink(link); };
    return p;
}

} // namespace kivo::test
