/*
 * Builds, reads, rewrites and copies comments whose content is a list of paragraphs, and reads the
 * text of notes. Plain text becomes one paragraph with one run, both when a comment is created
 * without paragraphs and when setText() replaces the old ones. Reading joins paragraphs into
 * lines, but comments leave empty paragraphs out, while notes join them in and trim the result.
 */
#include "office_engine/word/wml_comment.h"

#include "office_engine/base/text_trim.h"

namespace kivo {

std::string toString(WmlRevisionKind value) {
    // Indexed by the enum's value, so the order must follow WmlRevisionKind and a new value needs
    // a name here. delete_ prints as "WmlRevisionKind.delete", without the underscore.
    static constexpr const char* names[] = {"insert", "delete"};
    return std::string("WmlRevisionKind.") + names[static_cast<int>(value)];
}

namespace {

std::shared_ptr<WmlParagraph> paragraphOf(std::u16string_view text, std::shared_ptr<WmlRunProps> runProps) {
    return std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(std::u16string(text), std::move(runProps))});
}

} // namespace

WmlComment::WmlComment(int id, std::u16string author, std::u16string date, std::u16string initials,
                       std::optional<std::vector<std::shared_ptr<WmlParagraph>>> paragraphs,
                       std::vector<std::shared_ptr<WmlVisual>> visuals, std::optional<int> parentId, bool resolved,
                       std::u16string_view text)
    : id(id),
      author(std::move(author)),
      initials(std::move(initials)),
      date(std::move(date)),
      visuals(std::move(visuals)),
      parentId(parentId),
      resolved(resolved) {
    // Not given and given but empty differ: an empty vector leaves the comment without paragraphs
    // and `text` is ignored. copy() depends on this to keep such a comment empty.
    if (paragraphs)
        this->paragraphs = std::move(*paragraphs);
    else
        this->paragraphs.push_back(paragraphOf(text, nullptr));
}

std::u16string WmlComment::text() const {
    std::u16string result;
    bool first = true;
    for (const auto& paragraph : paragraphs) {
        std::u16string line = paragraph->text();
        // Paragraphs "", "a", "", "b" give two lines, "a" and "b", with no blank line between
        // them.
        if (line.empty()) continue;
        if (!first) result += u'\n';
        result += line;
        first = false;
    }
    return result;
}

void WmlComment::setText(std::u16string_view text) {
    std::shared_ptr<WmlRunProps> runProps;
    if (!paragraphs.empty()) {
        for (const auto& item : paragraphs.front()->inlines) {
            if (auto run = wmlAs<WmlRun>(item)) {
                // Copied before the clear below, which may destroy the run. Breaks and objects
                // ahead of the first run are passed over; later paragraphs are not searched.
                runProps = run->properties->copy();
                break;
            }
        }
    }
    if (!runProps) {
        runProps = std::make_shared<WmlRunProps>();
        runProps->halfPoints = 20;
    }
    paragraphs.clear();
    paragraphs.push_back(paragraphOf(text, std::move(runProps)));
}

std::shared_ptr<WmlComment> WmlComment::copy() const {
    std::vector<std::shared_ptr<WmlParagraph>> newParagraphs;
    newParagraphs.reserve(paragraphs.size());
    for (const auto& paragraph : paragraphs) {
        std::vector<std::shared_ptr<WmlInline>> newInlines;
        newInlines.reserve(paragraph->inlines.size());
        for (const auto& item : paragraph->inlines) {
            if (auto run = wmlAs<WmlRun>(item))
                newInlines.push_back(
                    std::make_shared<WmlRun>(run->text, run->properties->copy(), run->hyperlink, run->commentIds));
            else
                newInlines.push_back(item);
        }
        // With the properties shared, changing them in place shows in both comments. setText() on
        // one leaves the other's text alone, since it replaces the list rather than editing runs.
        newParagraphs.push_back(std::make_shared<WmlParagraph>(std::move(newInlines), paragraph->properties));
    }
    std::vector<std::shared_ptr<WmlVisual>> newVisuals;
    newVisuals.reserve(visuals.size());
    for (const auto& visual : visuals)
        newVisuals.push_back(std::make_shared<WmlVisual>(visual->visual ? visual->visual->copy() : nullptr));
    return std::make_shared<WmlComment>(id, author, date, initials, std::move(newParagraphs), std::move(newVisuals),
                                        parentId, resolved);
}

std::u16string WmlNote::text() const {
    std::u16string joined;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        // Placed by index, so an empty paragraph still takes a line, and an empty first one puts a
        // line break at the front before the trim.
        if (i > 0) joined += u'\n';
        joined += paragraphs[i]->text();
    }
    return trim16(joined);
}

} // namespace kivo
