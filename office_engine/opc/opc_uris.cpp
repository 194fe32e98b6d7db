/*
 * Brings part names to one absolute form by splitting them into segments, so that different
 * spellings of a name compare equal. The other methods build on `normalize`: they join or cut
 * strings first and leave stray slashes and ".." to it.
 */
#include "office_engine/opc/opc_uris.h"

#include <vector>

namespace kivo {

std::string OpcUris::normalize(std::string_view name) {
    // These views point into `slashed`, which must stay unchanged until the result is joined. For
    // "a/b/../c" the list goes a, then a and b, then a, then a and c, giving "/a/c".
    std::vector<std::string_view> kept;
    std::string slashed(name);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    std::string_view rest = slashed;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        // Without the npos case, `slash + 1` would wrap to 0 and the loop would never end.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string out;
    out.reserve(name.size() + 1);
    for (std::string_view segment : kept) {
        out += '/';
        out.append(segment);
    }
    return out.empty() ? "/" : out;
}

std::string OpcUris::resolve(std::string_view base, std::string_view target) {
    if (!target.empty() && target[0] == '/') return normalize(target);
    std::string normalBase = normalize(base);
    if (normalBase == "/") return normalize("/" + std::string(target));
    // Keeps the base's folder, not its file: "/xl/workbook.xml" is cut to "/xl/", so
    // "worksheets/sheet1.xml" gives "/xl/worksheets/sheet1.xml".
    return normalize(normalBase.substr(0, normalBase.rfind('/') + 1) + std::string(target));
}

std::string OpcUris::toZipName(std::string_view name) {
    // A normal name has at least its "/", so the cut is in range; the root gives an empty string.
    return normalize(name).substr(1);
}

std::optional<std::string> OpcUris::sourcePartForRelationships(std::string_view relsName) {
    std::string name = normalize(relsName);
    if (name == "/_rels/.rels") return std::string("/");
    constexpr std::string_view marker = "/_rels/";
    constexpr std::string_view suffix = ".rels";
    // The last marker counts, so the file name is taken from the deepest "_rels" folder.
    size_t at = name.rfind(marker);
    if (at == std::string::npos || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    std::string file = name.substr(at + marker.size());
    file.resize(file.size() >= suffix.size() ? file.size() - suffix.size() : 0);
    return normalize(name.substr(0, at) + "/" + file);
}

} // namespace kivo
