// The JPEG header reader behind a picture's companions: libjpeg's marker
// reader over our pread source, the ICC profile joined from its APP2 chunks
// and the chroma sampling. It shares the descriptor with the pixel reader,
// so it must leave the descriptor's position where it found it.

#include <unistd.h>

#include "QivFuzzMemory.h"
#include "picture/QivJpegHeader.h"

namespace {
volatile std::size_t gSink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QivPictureFile file = qivfuzz::MemoryFile(data, size);
    const off_t position = static_cast<off_t>(size / 2);
    lseek(file.Descriptor(), position, SEEK_SET);

    QivPictureCompanions companions;
    companions.iccProfile = {1, 2, 3};
    const bool read = QivReadJpegCompanions(file.Descriptor(), companions);
    if (lseek(file.Descriptor(), 0, SEEK_CUR) != position) {
        qivfuzz::Promise("the descriptor's position is left alone");
    }
    if (!read && companions.iccProfile != std::vector<std::uint8_t>{1, 2, 3}) {
        qivfuzz::Promise("companions kept as they were when the header cannot be read");
    }
    if (companions.chroma != QivChroma::k444 && companions.chroma != QivChroma::k422 &&
        companions.chroma != QivChroma::k420) {
        qivfuzz::Promise("one of the three samplings");
    }
    if (read) {
        gSink = QivIccProfileName(companions.iccProfile).size() + companions.ProfileNote().size();
    }
    return 0;
}
