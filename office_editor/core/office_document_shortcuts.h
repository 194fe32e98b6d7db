#pragma once

class QKeyEvent;

namespace kivo {

class OfficeController;

// The document keys every editor view asks before its own: find and replace, find next and
// previous, closing the find state and the swallowed print and spelling keys. Gives whether the
// key was consumed; releases never are.
bool officeHandleDocumentShortcut(OfficeController& controller, const QKeyEvent& event);

} // namespace kivo
