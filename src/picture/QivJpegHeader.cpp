#include "picture/QivJpegHeader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

struct HeaderReader {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf jump;
    std::FILE* file;
    JOCTET* profile;
    unsigned int profileSize;
    int components;
    int factors[4];  // luminance across and down, then the first colour's
};

void ExitByJump(j_common_ptr info) {
    auto* reader = reinterpret_cast<HeaderReader*>(info->client_data);
    std::longjmp(reader->jump, 1);
}

void Silent(j_common_ptr) {}
void SilentLevel(j_common_ptr, int) {}

// The jump lands here; everything it touches lives in *reader.
bool ReadHeader(HeaderReader* reader) {
    jpeg_decompress_struct* info = &reader->info;
    info->err = jpeg_std_error(&reader->error);
    reader->error.error_exit = ExitByJump;
    reader->error.output_message = Silent;
    reader->error.emit_message = SilentLevel;
    if (setjmp(reader->jump) != 0) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    info->client_data = reader;
    jpeg_stdio_src(info, reader->file);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    jpeg_read_icc_profile(info, &reader->profile, &reader->profileSize);
    reader->components = info->num_components;
    if (info->num_components >= 3) {
        reader->factors[0] = info->comp_info[0].h_samp_factor;
        reader->factors[1] = info->comp_info[0].v_samp_factor;
        reader->factors[2] = info->comp_info[1].h_samp_factor;
        reader->factors[3] = info->comp_info[1].v_samp_factor;
    }
    jpeg_destroy_decompress(info);
    return true;
}

}  // namespace

bool QivReadJpegCompanions(const std::string& fileName, QivPictureCompanions& companions) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    auto reader = std::make_unique<HeaderReader>();
    reader->file = file;
    const bool read = ReadHeader(reader.get());
    std::fclose(file);
    if (!read) {
        std::free(reader->profile);
        return false;
    }
    if (reader->components >= 3) {
        companions.chroma = QivChromaOfFactors(reader->factors[0], reader->factors[1],
                                               reader->factors[2], reader->factors[3]);
    } else {
        companions.chroma = QivChroma::k444;
    }
    if (reader->profile != nullptr) {
        companions.iccProfile.assign(reader->profile, reader->profile + reader->profileSize);
        std::free(reader->profile);
    }
    return true;
}
