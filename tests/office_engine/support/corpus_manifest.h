#pragma once

// The shared corpus's MANIFEST.tsv as rows of fields (header skipped), for tests and benchmarks
// that pick files by kind, password, damage or hostility.

#include "tests/office_engine/support/corpus_zip.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivo::testing {

// Column positions in the manifest.
enum ManifestColumn : size_t {
    kFile = 0,
    kKind = 1,
    kEncrypted = 6,
    kPassword = 7,
    kDamage = 10,
    kHostile = 12,
    kPages = 15
};

inline std::vector<std::vector<std::string>> manifestRows(const std::string& kind) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(corpusDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        fields.resize(std::max<size_t>(fields.size(), kPages + 1));
        if (fields[kKind] == kind) rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace kivo::testing
