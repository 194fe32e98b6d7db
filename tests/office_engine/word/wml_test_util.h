#pragma once

// Small builders and dumps of Word model fragments shared by the model's tests.

#include "office_engine/base/utf8_text.h"
#include "office_engine/word/wml_document.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

using Inlines = std::vector<std::shared_ptr<WmlInline>>;

inline std::shared_ptr<WmlRun> run(std::u16string text, bool bold = false) {
    auto props = std::make_shared<WmlRunProps>();
    props->bold = bold;
    return std::make_shared<WmlRun>(std::move(text), props);
}

inline std::shared_ptr<WmlParagraph> paragraphOf(Inlines inlines) {
    return std::make_shared<WmlParagraph>(std::move(inlines));
}

inline std::shared_ptr<WmlParagraph> para(std::u16string text) {
    return paragraphOf({run(std::move(text))});
}

inline std::shared_ptr<WmlTableCell> cellOf(WmlBlockList blocks) {
    return std::make_shared<WmlTableCell>(std::move(blocks));
}

inline std::shared_ptr<WmlTable> tableOf(std::vector<std::vector<std::shared_ptr<WmlTableCell>>> rows) {
    auto table = std::make_shared<WmlTable>();
    for (auto& cells : rows) table->rows.push_back(std::make_shared<WmlTableRow>(WalkedList(std::move(cells))));
    return table;
}

inline std::shared_ptr<WmlDocument> documentOf(WmlBlockList blocks) {
    return std::make_shared<WmlDocument>(
        WalkedList<std::shared_ptr<WmlSection>>{std::make_shared<WmlSection>(std::move(blocks))});
}

// "text" for a plain run, "*text*" for a bold one, "[link text]" for a linked one, "{ids text}"
// with comment ids, "|" for a break, "#" for an object; runs separated by "/".
inline std::string dump(const WmlParagraph& paragraph) {
    std::string out;
    for (const auto& item : paragraph.inlines) {
        if (!out.empty()) out += "/";
        if (auto r = wmlAs<WmlRun>(item)) {
            std::string text = utf16ToUtf8(r->text);
            if (r->properties->bold) text = "*" + text + "*";
            if (r->hyperlink) text = "[" + text + "]";
            if (!r->commentIds.empty()) {
                std::string ids;
                for (int id : r->commentIds) ids += std::to_string(id);
                text = "{" + ids + " " + text + "}";
            }
            out += text;
        } else if (wmlAs<WmlBreak>(item)) {
            out += "|";
        } else {
            out += "#";
        }
    }
    return out;
}

} // namespace kivo::testing
