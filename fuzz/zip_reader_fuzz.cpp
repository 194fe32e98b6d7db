// Feeds arbitrary bytes to the ZIP reader as an archive: the directory is read, then every member
// strictly and tolerantly, within a small decompression budget.
#include "tests/office_engine/support/container_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivo::testing::exerciseZipReader(data, size);
    return 0;
}
