// LoadPicture on TIFF files: libtiff behind our reader, our conversion of
// its samples (grey, palette, RGB, 1 to 16 bits, strips and tiles) and the
// size checks made before allocating.

#include "QivFuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qivfuzz::LoadAndCheck(data, size, ".tif");
    return 0;
}
