#pragma once

// Writes small PDF files for tests from object texts: objects are numbered from 1 in the order
// added, and the classic cross-reference table gets the real offsets, so a test states only the
// objects that show its case. Damage is applied to the returned bytes.

#include "office_engine/io/byte_view.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::testing {

class PdfBuilder {
public:
    // Adds an object body (the text between "N 0 obj" and "endobj") and returns its number.
    int add(std::string body) {
        bodies_.push_back(std::move(body));
        return int(bodies_.size());
    }
    void set(int num, std::string body) { bodies_[size_t(num - 1)] = std::move(body); }
    int next() const { return int(bodies_.size()) + 1; }

    // A stream object body with a direct /Length.
    static std::string stream(std::string_view dictEntries, std::string_view data) {
        return "<< " + std::string(dictEntries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               std::string(data) + "\nendstream";
    }

    // Header, objects, table, trailer (/Size, /Root when set, then `trailerExtra`) and startxref.
    std::vector<uint8_t> build() const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < bodies_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (size_t offset : offsets) {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1);
        if (root > 0) out += " /Root " + std::to_string(root) + " 0 R";
        out += " " + trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::vector<uint8_t>(out.begin(), out.end());
    }

    // A catalog over a flat page tree with `pages` pages carrying `pageEntries`; sets `root`.
    void pageDocument(int pages, std::string_view pageEntries = "/MediaBox [0 0 612 792]") {
        const int catalog = add(""), tree = add("");
        std::string kids;
        for (int i = 0; i < pages; ++i)
            kids += std::to_string(add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " +
                                       std::string(pageEntries) + " >>")) +
                    " 0 R ";
        set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
        set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
        root = catalog;
    }

    int root = 0;
    std::string trailerExtra;

private:
    std::vector<std::string> bodies_;
};

inline ByteView shareBytes(std::vector<uint8_t> bytes) {
    return ByteView(std::make_shared<const ByteBuffer>(std::move(bytes)));
}
inline ByteView shareText(std::string_view text) {
    return shareBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace kivo::testing
