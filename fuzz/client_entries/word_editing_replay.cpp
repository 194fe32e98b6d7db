// Replays the Word editing fuzz entry over real documents for a bounded time, in any build (the
// sanitizer preset's gcc build included, where the libFuzzer programs are not built): each round
// takes the next document of the list and a fresh random script of steps, so every document meets
// many scripts. Before each run the input is written to CURRENT, so that an input which aborts
// (a broken invariant or a sanitizer report) is left there, in the entry's own format, to be kept
// in tests/data/regress_client/word_editing/.
//
// Usage: word_editing_replay SECONDS CURRENT SEED DOCX...
#include "fuzz/client_entries/client_fuzz_entries.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SECONDS CURRENT SEED DOCX...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::string current = argv[2];
    std::mt19937 random(uint32_t(std::strtoul(argv[3], nullptr, 10)));
    std::vector<std::vector<uint8_t>> documents;
    for (int i = 4; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        documents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    long runs = 0;
    size_t steps = 0;
    while (elapsed() < seconds) {
        const std::vector<uint8_t>& document = documents[size_t(runs) % documents.size()];
        std::vector<uint8_t> input;
        const uint32_t length = uint32_t(document.size());
        for (int b = 0; b < 4; ++b) input.push_back(uint8_t(length >> (8 * b)));
        input.insert(input.end(), document.begin(), document.end());
        const size_t count = 20 + random() % 131;
        for (size_t s = 0; s < count; ++s) input.push_back(uint8_t(random()));
        {
            std::ofstream out(current, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
        }
        vudozor::fuzz::wordEditing(input.data(), input.size());
        ++runs;
        steps += count;
    }
    std::printf("word editing replay: %ld runs over %zu documents, %zu script bytes, %.0f s\n", runs, documents.size(),
                steps, elapsed());
    return 0;
}
