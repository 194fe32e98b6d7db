/*
 * Decides, one key press at a time, whether a document shortcut applies and passes it to the
 * controller. The tests run in order: find, swallowed keys and Escape work in every editor and
 * mode, and formatting comes last, for the Word editor in editing mode. A true result means the
 * key is used up, even when nothing visible happens.
 */
#include "office_editor/embed/office_document_shortcuts.h"

#include "office_editor/embed/word_editor_controller.h"

#include <QKeyEvent>

namespace kivo {

bool officeHandleDocumentShortcut(OfficeController& controller, const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return false; // presses and their auto-repeats only
    // On macOS, Qt reports Command as Control and the Control key as Meta, so either one counts
    // here.
    const bool primary = event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const int key = event.key();
    if (primary && (key == Qt::Key_F || key == Qt::Key_H)) {
        controller.requestFind();
        return true;
    }
    // The editors neither print nor check spelling; the keys are swallowed so the host never
    // acts on them either.
    if (primary && key == Qt::Key_P) return true;
    if (key == Qt::Key_F3) {
        // Without hits there is nothing to step through, so F3 opens the search instead.
        if (controller.findSession().hits.empty())
            controller.requestFind();
        else if (event.modifiers() & Qt::ShiftModifier)
            controller.findPrevious();
        else
            controller.findNext();
        return true;
    }
    if (key == Qt::Key_F7) return true;
    // With no open find state, Escape stays unconsumed and the view can use it.
    if (key == Qt::Key_Escape && controller.findSession().open) {
        controller.closeFind();
        return true;
    }
    auto* word = qobject_cast<WordEditorController*>(&controller);
    if (!primary || !word || controller.config()->mode != OfficeInteractionMode::editing) return false;
    switch (key) {
    case Qt::Key_B: word->applyRunFormat([](WmlRunProps& p) { p.bold = !p.bold; }); return true;
    case Qt::Key_I: word->applyRunFormat([](WmlRunProps& p) { p.italic = !p.italic; }); return true;
    case Qt::Key_U:
        word->applyRunFormat([](WmlRunProps& p) {
            p.underline = p.underline == WmlUnderline::none ? WmlUnderline::single : WmlUnderline::none;
        });
        return true;
    default: return false;
    }
}

} // namespace kivo
