#include "office_engine/word/wml_document.h"

namespace kivo {

WmlDocument::WmlDocument(std::optional<WalkedList<std::shared_ptr<WmlSection>>> sections,
                         OfficeDocumentProperties properties)
    : properties(std::move(properties)) {
    if (sections) this->sections = std::move(*sections);
    else this->sections.push_back(std::make_shared<WmlSection>());
}

std::shared_ptr<WmlDocument> WmlDocument::empty() {
    auto paragraph = std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>()});
    auto section = std::make_shared<WmlSection>(WmlBlockList{paragraph});
    return std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
}

size_t WmlDocument::sectionIndexOf(const WmlParagraph* paragraph) const {
    WmlBlockCursor cursor(*this);
    while (auto block = cursor.next())
        if (block.get() == paragraph) return cursor.sectionIndex();
    return 0;
}

} // namespace kivo
