/*
 * Keeps the texts in one flat aggregate of plain QStrings and hands out its two instances through
 * static accessors. Each accessor returns a reference to a shared pointer to const, so a caller
 * can copy the pointer to hold the instance but cannot change a text through it.
 */
#pragma once

#include <QString>

#include <memory>

namespace kivo {

// The user texts of the editor surfaces. Two instances exist, English (the default) and Arabic;
// the sheet view tells them apart by identity to pick the language of its function help.
struct OfficeStrings {
    // No field has an initializer, so a text left out of an instance is a null QString, which
    // draws as nothing instead of failing. Aggregate initialization without names fills the fields
    // in this order: a field inserted in the middle would shift the texts behind it.
    QString wordDocument;
    QString spreadsheet;
    QString slide;
    QString formulaBar;
    QString page;
    QString cell;
    QString shape;
    QString viewing;
    QString editing;
    QString undo;
    QString redo;
    QString speakerNotes;
    QString cut;
    QString copy;
    QString paste;
    QString keepSourceFormatting;
    QString mergeFormatting;
    QString keepTextOnly;
    QString picture;
    QString cropMode;
    QString pictureHelp;
    QString linkHint;
    QString selectAll;
    QString newComment;
    QString reply;
    QString resolve;
    QString reopen;
    QString deleteComment;
    QString insertRowAbove;
    QString insertRowBelow;
    QString insertColumnLeft;
    QString insertColumnRight;
    QString deleteRow;
    QString deleteColumn;
    QString deleteTable;
    QString autoFitContents;
    QString autoFitWindow;
    QString fixedColumnWidth;
    QString mergeCells;
    QString splitCells;
    QString insertSheetRow;
    QString insertSheetColumn;
    QString deleteSheetRow;
    QString deleteSheetColumn;
    QString clearContents;
    QString mergeAndCenter;
    QString unmergeCells;
    QString delete_; // "delete" is a keyword
    QString openLink;
    QString hideSlide;
    QString showSlide;
    QString copySlide;
    QString pasteSlide;
    QString duplicateSlide;
    QString find;
    QString replace;
    QString print;
    QString properties;
    QString wordCount;
    QString pdfViewer;
    QString pdfEditor;
    QString selectAllOnPage;
    QString zoomIn;
    QString zoomOut;
    QString actualSize;
    QString fitWidth;
    QString fitPage;
    QString previousPage;
    QString nextPage;
    QString goToDestination;
    QString highlight;
    QString strikethrough;
    QString underline;
    QString deleteAnnotation;
    QString rotateRight;
    QString rotateLeft;
    QString insertBlankPage;
    QString deletePage;
    QString selectionLabel;
    QString viewLabel;
    QString pageLabel;
    QString markupLabel;

    // Compare these by pointer: a copy with equal texts is a different instance. This one is also
    // the default of OfficeSurfaceConfig::strings.
    static const std::shared_ptr<const OfficeStrings>& english();
    static const std::shared_ptr<const OfficeStrings>& arabic();
};

} // namespace kivo
