#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

namespace vudozor::fake {

// Small files of every kind the file viewer shows, made in code so that no outside file is
// copied into the project: a PNG picture, an SVG drawing, a one-page PDF, Markdown, JSON and a
// word-processing document, workbook and presentation.
struct FileFixtures {
    // A width × height picture in two colour bands.
    static QByteArray png(int width = 800, int height = 400);
    static QByteArray svg();
    static QByteArray pdf();
    static QByteArray markdown();
    static QByteArray json();
    // A report of three pages: headings, paragraphs, a bulleted list, a picture, a table, a
    // header and a footer with the page number.
    static QByteArray docx();
    // A deck of `slides` slides cycling through four kinds (text, a table, a picture, text), each
    // with speaker notes and a transition.
    static QByteArray pptx(int slides = 4);
    // A small workbook: a budget sheet with a total formula (its cached value stored, as a
    // spreadsheet program saves it) and a second sheet of notes.
    static QByteArray xlsx();
    // A ZIP archive of stored (uncompressed) entries, in the order given.
    static QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries);
    // The CRC-32 of ZIP and PNG.
    static quint32 crc32(const QByteArray& data, quint32 seed = 0);
};

} // namespace vudozor::fake
