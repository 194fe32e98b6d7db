/*
 * Sets a paragraph's right-to-left direction from typed text and takes it back once the paragraph
 * is empty, remembering by weak pointer which paragraphs it changed.
 */
#include "office_editor/editor_word/word_typed_direction.h"

#include "office_engine/base/text_trim.h"
#include "office_engine/word/office_typeface.h"

#include <algorithm>

namespace kivo {

void WordTypedDirection::sync(const std::shared_ptr<WmlParagraph>& paragraph, std::u16string_view incoming) {
    WmlParagraphProps& props = *paragraph->properties;
    const std::u16string text = paragraph->text();
    auto setByText = std::find_if(fromText_.begin(), fromText_.end(),
                                  [&](const std::weak_ptr<WmlParagraph>& p) { return p.lock() == paragraph; });
    const bool typed = setByText != fromText_.end();
    auto remember = [&] {
        if (typed) return;
        // Forget paragraphs that are gone, so the list stays as short as the live ones.
        std::erase_if(fromText_, [](const std::weak_ptr<WmlParagraph>& p) { return p.expired(); });
        fromText_.push_back(paragraph);
    };
    // Text of nothing but white space counts as empty.
    if (trimView16(text).empty()) {
        if (OfficeTypeface::isRtlText(incoming)) {
            props.rightToLeft = true;
            props.justification = WmlJustification::right;
            remember();
            return;
        }
        // A paragraph not in the list got its direction elsewhere and keeps it.
        if (!typed) return;
        props.rightToLeft.reset();
        // Only right alignment goes back to left; one changed since, such as centred, stays.
        if (props.justification == WmlJustification::right) props.justification = WmlJustification::left;
        // The iterator is still valid because `remember`, which changes the list, has not run on
        // this path.
        fromText_.erase(setByText);
        return;
    }
    if (props.rightToLeft) return;
    if ((OfficeTypeface::isRtlText(trimView16(text)) || OfficeTypeface::isRtlText(incoming)) &&
        props.justification == WmlJustification::left) {
        props.rightToLeft = true;
        props.justification = WmlJustification::right;
        remember();
    }
}

} // namespace kivo
