#pragma once

#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/wml_section.h"

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

using LaidOutPageList = std::vector<std::shared_ptr<LaidOutPage>>;

// The text flow of one section while it is laid out: the lines and boxes of the page being filled,
// the column and the vertical cursor. Pages leave the flow only through the page maker it is given,
// so everything a finished page carries besides its body (header, footer, notes) is added in one
// place.
class LayoutFlow {
public:
    // Turns the pending lines and boxes into a page; it may take their contents.
    using MakePage = std::function<std::shared_ptr<LaidOutPage>(
        const WmlSection& section, int pageIndex, std::vector<LaidOutLine>& lines, std::vector<LaidOutBox>& boxes,
        int sectionIndex, bool firstInSection, int firstSectionIndex)>;

    const WmlSection& section;
    const int sectionIndex;
    LaidOutPageList& pages; // the layout's page list, shared with every block operation
    std::vector<LaidOutLine> lines;
    std::vector<LaidOutBox> boxes;
    int pageIndex;  // the index the page being filled will get
    int column = 0; // 0-based text column being filled
    double y;
    double columnTop; // where a new column starts on the current page
    // Something stands on the page being filled that makes it a page even without lines or boxes:
    // a paragraph carrying a page break, or the earlier page a continuous section took over.
    bool holdsPage = false;
    // The section whose text began the page being filled (earlier than `sectionIndex` on a page a
    // continuous section took over).
    int firstSectionIndex;

    LayoutFlow(const WmlSection& section, int sectionIndex, LaidOutPageList& pages, MakePage makePage);

    bool hasContent() const { return !lines.empty() || !boxes.empty() || holdsPage; }
    int columnCount() const;
    // The page-bottom limit of every line and block of the section.
    double bottomLimit() const { return section.pageSize.height - section.margins.bottom; }

    // On to the next column at its top, or to a new page after the last column.
    void nextColumn();
    // Ends the page being filled, whatever it holds, and starts the next at the top margin.
    void flushPage();
    // Makes the last page when it holds anything, or when the document would otherwise have none.
    void finish();
    // Vertical rules centred in the column gaps, when the section asks for them.
    void addSeparators();

private:
    std::shared_ptr<LaidOutPage> make();

    MakePage makePage_;
};

} // namespace kivo
