/*
 * Reads the metadata beside a JPEG's pixels through libjpeg without moving the descriptor's file
 * position. QivReadJpegCompanions puts a HeaderReader on the heap and hands it to ReadHeader.
 * ReadHeader points libjpeg's fatal error handler at a longjmp back into itself and feeds libjpeg
 * with pread. It keeps the APP2 and COM markers, copies the profile, comments, density and
 * sampling factors into the reader, and destroys the decompressor. Only then are these turned into
 * companions, so a failed read leaves companions untouched.
 */
#include "picture/QivJpegHeader.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

// The header is read with pread from its own offset: the descriptor is the
// pixel reader's too, and its position is left where that reader has it.
struct HeaderSource {
    // manager must stay first: FillInput and SkipInput cast libjpeg's source pointer, which points
    // at it, back to the whole HeaderSource.
    jpeg_source_mgr manager;
    int fd;
    // File offset of the next byte to be read into buffer, not of next_input_byte.
    off_t offset;
    JOCTET buffer[4096];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The end of the file (or an error) gives libjpeg an end-of-image marker,
// after which it complains as of any file cut short.
boolean FillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<HeaderSource*>(info->src);
    ssize_t got;
    do {
        got = pread(source->fd, source->buffer, sizeof source->buffer, source->offset);
    } while (got < 0 && errno == EINTR);
    // A read error counts as the end of the file.
    if (got <= 0) {
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    } else {
        source->offset += got;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

// A skip within the buffer just moves the pointer. A longer one moves offset past the rest and
// empties the buffer, so libjpeg's next read calls FillInput there. For example, 100 bytes
// buffered and a skip of 300 add 200 to offset.
void SkipInput(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<HeaderSource*>(info->src);
    if (count <= 0) {
        return;
    }
    const auto skip = static_cast<std::size_t>(count);
    if (skip <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += skip;
        source->manager.bytes_in_buffer -= skip;
        return;
    }
    source->offset += static_cast<off_t>(skip - source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
}

// Filled by ReadHeader and read back by QivReadJpegCompanions once the decompressor is gone.
struct HeaderReader {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf jump;
    HeaderSource source;
    // Allocated by libjpeg with malloc; freed by QivReadJpegCompanions on both of its paths.
    JOCTET* profile;
    unsigned int profileSize;
    int components;
    int factors[4];  // luminance across and down, then the first colour's
    bool jfif;
    int densityUnit;
    unsigned int density[2];
    std::vector<std::string> comments;
};

// libjpeg's error_exit must not return; this jumps to the setjmp in ReadHeader, found through
// client_data.
void ExitByJump(j_common_ptr info) {
    auto* reader = reinterpret_cast<HeaderReader*>(info->client_data);
    std::longjmp(reader->jump, 1);
}

// Warnings and messages are dropped, so corrupt-data warnings never end the read.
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
    HeaderSource& source = reader->source;
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillInput;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
    // An empty buffer makes libjpeg's first read call FillInput at offset 0.
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    info->src = &source.manager;
    // Markers must be asked for before jpeg_read_header; 0xFFFF keeps each body whole, and the
    // APP2 chunks are what jpeg_read_icc_profile joins.
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(info, JPEG_COM, 0xFFFF);
    jpeg_read_header(info, TRUE);
    jpeg_read_icc_profile(info, &reader->profile, &reader->profileSize);
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker == JPEG_COM) {
            // The explicit length keeps any NUL bytes and needs no terminator.
            reader->comments.emplace_back(reinterpret_cast<const char*>(marker->data),
                                          marker->data_length);
        }
    }
    reader->jfif = info->saw_JFIF_marker != 0;
    reader->densityUnit = info->density_unit;
    reader->density[0] = info->X_density;
    reader->density[1] = info->Y_density;
    reader->components = info->num_components;
    if (info->num_components >= 3) {
        reader->factors[0] = info->comp_info[0].h_samp_factor;
        reader->factors[1] = info->comp_info[0].v_samp_factor;
        reader->factors[2] = info->comp_info[1].h_samp_factor;
        reader->factors[3] = info->comp_info[1].v_samp_factor;
    }
    // The saved markers go with the decompressor, which is why their contents were copied above.
    jpeg_destroy_decompress(info);
    return true;
}

}  // namespace

bool QivReadJpegCompanions(int fd, QivPictureCompanions& companions) {
    // make_unique value-initialises the reader, so profile starts null and free is harmless when
    // no profile was read.
    auto reader = std::make_unique<HeaderReader>();
    reader->source.fd = fd;
    reader->source.offset = 0;
    const bool read = ReadHeader(reader.get());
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
    // A JFIF density of 1:1 without a unit is what libjpeg writes when told
    // nothing: it says nothing of the picture.
    const bool stated = reader->density[0] > 0 && reader->density[1] > 0 &&
                        reader->densityUnit >= 0 && reader->densityUnit <= 2 &&
                        !(reader->densityUnit == 0 && reader->density[0] == reader->density[1]);
    if (reader->jfif && stated) {
        constexpr QivResolution::Unit kUnits[] = {QivResolution::Unit::kNone,
                                                  QivResolution::Unit::kInch,
                                                  QivResolution::Unit::kCentimetre};
        companions.resolution =
            QivResolution{static_cast<double>(reader->density[0]),
                          static_cast<double>(reader->density[1]), kUnits[reader->densityUnit]};
    }
    // Each COM marker becomes a "Comment" text, in file order, after the texts companions already
    // had.
    for (std::string& comment : reader->comments) {
        QivPictureText text;
        text.keyword = "Comment";
        text.text = std::move(comment);
        companions.texts.push_back(std::move(text));
    }
    return true;
}
