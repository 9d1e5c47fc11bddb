// LoadPicture on PNG files: libpng behind our reader, its transformations to
// 8-bit BGR rows and the size checks made before allocating.

#include "QivFuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qivfuzz::LoadAndCheck(data, size, ".png");
    return 0;
}
