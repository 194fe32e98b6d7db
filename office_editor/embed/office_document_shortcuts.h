#pragma once

class QKeyEvent;

namespace kivo {

class OfficeController;

// The document keys the three editor views ask before their own: find (Ctrl+F, Ctrl+H), find next
// and previous (F3, Shift+F3), closing the find state (Escape while it is open), the swallowed
// print and spell-check keys (Ctrl+P, F7), and in a Word editor that edits, bold, italic and
// underline (Ctrl+B, Ctrl+I, Ctrl+U). True when the key was consumed; key releases never are.
bool officeHandleDocumentShortcut(OfficeController& controller, const QKeyEvent& event);

} // namespace kivo
