#include "office_editor/core/office_document_shortcuts.h"

#include "office_editor/core/office_controller.h"

#include <QKeyEvent>

namespace kivo {

bool officeHandleDocumentShortcut(OfficeController& controller, const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return false; // presses and their auto-repeats only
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
        if (controller.findSession().hits.empty())
            controller.requestFind();
        else if (event.modifiers() & Qt::ShiftModifier)
            controller.findPrevious();
        else
            controller.findNext();
        return true;
    }
    if (key == Qt::Key_F7) return true;
    if (key == Qt::Key_Escape && controller.findSession().open) {
        controller.closeFind();
        return true;
    }
    return false;
}

} // namespace kivo
