#pragma once

#include "app/ui/markdown_style.h"

#include <QString>
#include <QTextFormat>

class QTextDocument;

namespace vudozor {

// Turns a Markdown text into a rich-text document: GitHub-flavoured Markdown (tables,
// strikethrough, autolinks, task lists) parsed by cmark-gfm, with the Chinese and Japanese bold
// rule ahead of the standard emphasis rules. The document's paragraphs join their lines as the
// standard says (a single line break is a space). Raw HTML is shown as text, images as their
// alt text linked to their address; nothing is ever fetched.
//
// What a text document cannot draw itself (the rounded code-block fill, a quote's left line, a
// rule) is marked with kDecoration on the frame or block, for the view to paint beneath.
class MarkdownRenderer {
public:
    enum class Decoration { none, codeBlock, quote, rule };
    static constexpr int kDecoration = QTextFormat::UserProperty + 1;

    // Longer texts are cut here: a message of several megabytes would otherwise build a
    // document of the same size on the UI thread.
    static constexpr qsizetype kMaxSourceUnits = 200'000;
    // Quotes and lists nested deeper than this stay at this depth (the document's layout walks
    // its frames recursively).
    static constexpr int kMaxNesting = 16;

    static void render(QTextDocument& document, const QString& markdown, const MarkdownStyle& style);
};

} // namespace vudozor
