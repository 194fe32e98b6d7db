#pragma once

// One-page PDF documents for interpreter tests: the page's content, its resources and any further
// objects (numbered from 5 in the order given), with a compact text form of the display list.

#include "office_engine/pdf/file/model/pdf_file.h"
#include "office_engine/pdf/interp/pdf_display_list.h"
#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "tests/office_engine/support/pdf_builder.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

struct PdfPageFixture {
    PdfPageFixture(std::string content = {}, std::string resources = {}, std::vector<std::string> objects = {})
        : content(std::move(content)), resources(std::move(resources)), objects(std::move(objects)) {}

    std::string content;
    std::string resources;            // entries of the page's /Resources dictionary
    std::vector<std::string> objects; // objects 5, 6, …
    std::string pageExtra;            // further page entries (/Annots …)
    std::string catalogExtra;         // further catalog entries (/OCProperties …)
    std::string mediaBox = "[0 0 612 792]";

    std::vector<uint8_t> bytes() const {
        PdfBuilder pdf;
        pdf.add("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Contents 4 0 R /Resources << " + resources +
                " >> " + pageExtra + " >>");
        pdf.add(PdfBuilder::stream("", content));
        for (const auto& object : objects) pdf.add(object);
        pdf.root = 1;
        return pdf.build();
    }

    std::unique_ptr<pdf::PdfFile> open() const { return pdf::PdfFile::open(shareBytes(bytes())); }

    pdf::PdfDisplayList list() const {
        auto file = open();
        return pdf::PdfDisplayLists::displayList(*file, 0);
    }
};

inline std::string numberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::abs(v) < 1e-9 ? 0.0 : v);
    return text;
}

// "M0 792 L10 792 C… Z"
inline std::string pathText(const pdf::PdfPath& path) {
    std::string out;
    for (const auto& v : path) {
        if (!out.empty()) out += " ";
        switch (v.kind) {
        case pdf::PdfPathKind::move: out += "M" + numberText(v.x1) + " " + numberText(v.y1); break;
        case pdf::PdfPathKind::line: out += "L" + numberText(v.x1) + " " + numberText(v.y1); break;
        case pdf::PdfPathKind::cubic:
            out += "C" + numberText(v.x1) + " " + numberText(v.y1) + " " + numberText(v.x2) + " " + numberText(v.y2) +
                   " " + numberText(v.x3) + " " + numberText(v.y3);
            break;
        case pdf::PdfPathKind::close: out += "Z"; break;
        case pdf::PdfPathKind::rect: out += "R"; break;
        }
    }
    return out;
}

// "save clip fill stroke image text restore"
inline std::string kindsOf(const std::vector<pdf::PdfPaintOp>& ops) {
    static const char* names[] = {"save", "restore", "clip", "fill", "stroke", "image", "text"};
    std::string out;
    for (const auto& op : ops) out += (out.empty() ? "" : " ") + std::string(names[op.index()]);
    return out;
}

template <typename T>
std::vector<const T*> opsOf(const pdf::PdfDisplayList& list) {
    std::vector<const T*> out;
    for (const auto& op : list.ops)
        if (const T* t = std::get_if<T>(&op)) out.push_back(t);
    return out;
}
// The records point into the list: it must outlive them.
template <typename T>
std::vector<const T*> opsOf(const pdf::PdfDisplayList&&) = delete;

} // namespace kivo::testing
