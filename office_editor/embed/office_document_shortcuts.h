#pragma once

class QKeyEvent;

namespace kivo {

class OfficeController;

// The document keys every editor view asks before its own: find and replace, find next and
// previous, closing the find state, the swallowed print and spelling keys, and the Word
// editor's bold, italic and underline. Gives whether the key was consumed; releases never are.
bool officeHandleDocumentShortcut(OfficeController& controller, const QKeyEvent& event);

} // namespace kivo
