// LoadPicture on BMP files: our own header checks and row reader.

#include "QivFuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qivfuzz::LoadAndCheck(data, size, ".bmp");
    return 0;
}
