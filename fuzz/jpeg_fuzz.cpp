// LoadPicture on JPEG files: libjpeg-turbo behind our source manager, error
// manager, scan limit and size checks.

#include "QivFuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qivfuzz::LoadAndCheck(data, size, ".jpg");
    return 0;
}
