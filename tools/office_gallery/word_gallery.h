#pragma once

#include <QString>
#include <QStringList>

namespace kivo {

class PaintRunText;

// The gallery's Word mode: opens Word files in a Word editor controller and writes what the Word
// canvas paints to PNG files: pages at zoom 1 (beside a peer's rendering of the same page when
// one is given) and editing scenes: a selection across a table, a footer being edited, a selected
// table with a row band and an insert button, a picture with handles and in crop mode, the page
// readout with a link hint, and the rulers (a hovered marker, an indent and a tab stop dragged, the
// caret in a table cell).
//
// With --window SECONDS the first file opens instead in the Word editor view, in a window, in the
// editing mode with the rulers shown and undo on, for a script to drive, and closes after that time.
//
//   office_gallery --mode word --out DIR [--pages N] [--peer DIR] [--interaction viewing|selecting|editing]
//                  [--window SECONDS] FILE ...
//
// With --peer, page N of FILE is put beside DIR/<stem>-N.png (as `pdftoppm` names its pages).
int runWordGallery(const QStringList& args, const QString& out, PaintRunText& runs);

} // namespace kivo
