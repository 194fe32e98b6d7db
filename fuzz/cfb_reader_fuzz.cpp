// Feeds arbitrary bytes to the compound-file reader: every stream is read and the encryption test
// runs over the file.
#include "tests/office_engine/support/container_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivo::testing::exerciseCfbReader(data, size);
    return 0;
}
