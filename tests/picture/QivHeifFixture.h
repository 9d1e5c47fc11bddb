/*
 * Builds HEIF files for the tests with libheif. AnEncoder picks a codec this libheif can both
 * encode and decode. WriteHeif encodes a bitmap with that codec into a file at 8 or 10 bits, with
 * an optional ICC profile, EXIF block and orientation. WriteHeif releases each libheif object it
 * makes, holding in a unique_ptr those that live across an ASSERT.
 */
#pragma once

// HEIF files made in the tests with libheif's own encoder, as a phone would
// make them.

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QivPictureFiles.h"
#include "base/QivBitmap.h"

namespace qivtest {

// Which of libheif's encoders is here: HEVC through x265, or AV1 through aom.
inline heif_compression_format AnEncoder() {
    // HEVC is tried before AV1, and a codec counts only if it has a decoder too, because the tests
    // read back what they write.
    if (heif_have_encoder_for_format(heif_compression_HEVC) &&
        heif_have_decoder_for_format(heif_compression_HEVC)) {
        return heif_compression_HEVC;
    }
    if (heif_have_encoder_for_format(heif_compression_AV1) &&
        heif_have_decoder_for_format(heif_compression_AV1)) {
        return heif_compression_AV1;
    }
    // When neither pair is present, callers compare with this value to skip.
    return heif_compression_undefined;
}

// An empty profile or EXIF block is left out of the file altogether.
struct HeifContent {
    Bytes iccProfile;
    Bytes exif;  // TIFF-structured
    heif_orientation orientation = heif_orientation_normal;
};

// Writes picture as a HEIF file with libheif's own encoder, as a phone would,
// with content. At 10 bits each 8-bit sample v becomes 4 v + 1, so that
// reading it back rounds to v again.
inline void WriteHeif(const std::string& path, const QivBitmap& picture, const HeifContent& content,
                      heif_compression_format compression, int bits = 8) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                         heif_context_free);
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), compression, &encoder).code,
              heif_error_Ok);
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwned(encoder,
                                                                              heif_encoder_release);
    // Quality 95 is lossy, so pixels read back only come close to the source.
    heif_encoder_set_lossy_quality(encoder, 95);

    const bool deep = bits > 8;
    heif_image* made = nullptr;
    ASSERT_EQ(heif_image_create(
                  picture.Width(), picture.Height(), heif_colorspace_RGB,
                  deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &made)
                  .code,
              heif_error_Ok);
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(made, heif_image_release);
    ASSERT_EQ(heif_image_add_plane(made, heif_channel_interleaved, picture.Width(),
                                   picture.Height(), bits)
                  .code,
              heif_error_Ok);
    int stride = 0;
    // Rows are addressed through the returned stride, which can be wider than the row's samples.
    std::uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                // The bitmap's three bytes are taken last first: c = 0, the plane's first channel,
                // reads byte 2 of the pixel.
                const int value = picture.ScanLine(y)[3 * x + 2 - c];
                if (deep) {
                    // For example, 200 becomes 801, stored as low byte 33 then high byte 3 for the
                    // little-endian chroma; 255 becomes 1021, still under 1024.
                    const int wide = 4 * value + 1;
                    // Six bytes per pixel, two per channel.
                    std::uint8_t* sample = plane + y * stride + 6 * x + 2 * c;
                    sample[0] = static_cast<std::uint8_t>(wide & 0xFF);
                    sample[1] = static_cast<std::uint8_t>(wide >> 8);
                } else {
                    plane[y * stride + 3 * x + c] = static_cast<std::uint8_t>(value);
                }
            }
        }
    }
    if (!content.iccProfile.empty()) {
        heif_image_set_raw_color_profile(made, "prof", content.iccProfile.data(),
                                         content.iccProfile.size());
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The turn is stored as the file's transformation; the pixels themselves are encoded as given.
    options->image_orientation = content.orientation;
    heif_image_handle* handle = nullptr;
    const heif_error encoded =
        heif_context_encode_image(context.get(), made, encoder, options, &handle);
    // The options are freed before the result is checked, so a failed ASSERT does not leak them.
    heif_encoding_options_free(options);
    ASSERT_EQ(encoded.code, heif_error_Ok) << encoded.message;
    // The EXIF is attached to the handle that encoding returned, so it can only come after
    // encoding.
    if (!content.exif.empty()) {
        heif_context_add_exif_metadata(context.get(), handle, content.exif.data(),
                                       static_cast<int>(content.exif.size()));
    }
    // The handle is released before writing; the context goes on holding the encoded image.
    heif_image_handle_release(handle);
    ASSERT_EQ(heif_context_write_to_file(context.get(), path.c_str()).code, heif_error_Ok);
}

}  // namespace qivtest
