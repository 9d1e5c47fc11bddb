/*
 * Reads HEIF and AVIF files through libheif. The whole file is read into memory and opened in
 * place, and its primary image is used. Decode turns that image into 24-bit BGR rows for a row
 * sink, reporting progress after each row. Both the whole-bitmap reader (through a bitmap sink)
 * and the row reader use Decode. The companions and metadata readers each open the primary image
 * on their own and read only its properties or metadata blocks.
 */
#include "picture/QivHeifFile.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "picture/QivWholeFile.h"

namespace {

// Deleters that return libheif objects to their libheif release functions when the smart pointers
// below let go.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// A file read into memory and its primary image: libheif keeps pointers into
// the bytes, which therefore live as long as it.
struct Primary {
    // Members are destroyed in reverse order, so the handle goes before the context, and the
    // context goes before the bytes it points into.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<heif_image_handle, HandleRelease> handle;
    std::string error;  // libheif's words when it could not be read
};

bool OpenPrimary(int fd, Primary& primary) {
    if (!QivReadWholeFile(fd, primary.bytes)) {
        return false;
    }
    primary.context.reset(heif_context_alloc());
    if (!primary.context) {
        return false;
    }
    heif_error error = heif_context_read_from_memory_without_copy(
        primary.context.get(), primary.bytes.data(), primary.bytes.size(), nullptr);
    if (error.code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        error = heif_context_get_primary_image_handle(primary.context.get(), &handle);
        primary.handle.reset(handle);
    }
    // A failure to read the file or find the primary image keeps libheif's message and drops any
    // handle.
    if (error.code != heif_error_Ok) {
        primary.error = error.message != nullptr ? error.message : "";
        primary.handle.reset();
        return false;
    }
    return true;
}

QivReadStatus CannotRead(const Primary& primary) {
    // Without a message from libheif (the file could not be read, or no context was made), the
    // failure carries no damage; with one, it is reported as layout damage with that text.
    if (primary.error.empty()) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    return {kQivLoadFailed, primary.error, QivDamage::kLayout};
}

// Samples of bits bits (9 to 16) to 8, to the nearest.
std::uint8_t To8(std::uint32_t value, std::uint32_t most) {
    // value * 255 fits in 32 bits even for 16-bit samples, and adding half of most rounds to
    // nearest: with 10 bits most is 1023, and 512 gives (130560 + 511) / 1023 = 128.
    return static_cast<std::uint8_t>((value * 255 + most / 2) / most);
}

QivReadStatus Decode(int fd, QivRowSink& sink, QivReadProgress& progress) {
    Primary primary;
    if (!OpenPrimary(fd, primary)) {
        return CannotRead(primary);
    }
    heif_image_handle* handle = primary.handle.get();
    // The size is checked on the handle before decoding and again on the decoded image, since the
    // transformations applied in decoding can change it.
    if (std::string refusal = QivSizeRefusal(heif_image_handle_get_width(handle),
                                             heif_image_handle_get_height(handle));
        !refusal.empty()) {
        return {kQivLoadFailed, refusal, QivDamage::kNone};
    }
    // A false Report ends the read as failed with no message; this first call lets it end before
    // decoding starts.
    if (!progress.Report(0)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    // More than 8 bits decodes to 16-bit little-endian samples, which To8 reduces below; otherwise
    // the image decodes as plain 8-bit RGB.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    heif_image* decoded = nullptr;
    // The default decoding options apply the file's transformations.
    const heif_error error = heif_decode_image(
        handle, &decoded, heif_colorspace_RGB,
        deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, nullptr);
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok || !image) {
        primary.error = error.message != nullptr ? error.message : "";
        return CannotRead(primary);
    }
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (std::string refusal = QivSizeRefusal(width, height); !refusal.empty()) {
        return {kQivLoadFailed, refusal, QivDamage::kNone};
    }
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || width <= 0 || height <= 0) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    const int bits =
        deep ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    // most is the largest sample value: 10 bits give 1023, 8 bits give 255.
    const std::uint32_t most = (std::uint32_t{1} << bits) - 1;
    if (!sink.Begin(width, height)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = sink.Row(y);
        if (out == nullptr) {
            return {kQivLoadFailed, {}, QivDamage::kNone};
        }
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, out += 3) {
            if (deep) {
                const std::uint8_t* p = in + 6 * x;
                // Each deep pixel is six bytes: R, G and B, each low byte first. They are written
                // in reverse order as BGR.
                out[0] = To8(p[4] | (p[5] << 8), most);
                out[1] = To8(p[2] | (p[3] << 8), most);
                out[2] = To8(p[0] | (p[1] << 8), most);
            } else {
                const std::uint8_t* p = in + 3 * x;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
        }
        // The sink learns how many rows are done before progress is reported from 0 to 100: row
        // 1499 of 3000 reports 50.
        sink.Decoded(y + 1);
        if (!progress.Report(100 * (std::int64_t{y} + 1) / height)) {
            return {kQivLoadFailed, {}, QivDamage::kNone};
        }
    }
    return {kQivLoaded, {}, QivDamage::kNone};
}

}  // namespace

QivReadStatus QivReadHeif(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    QivBitmapRowSink sink(bitmap);
    return Decode(fd, sink, progress);
}

QivReadStatus QivReadHeifRows(int fd, QivRowSink& sink, QivReadProgress& progress) {
    return Decode(fd, sink, progress);
}

bool QivReadHeifCompanions(int fd, QivPictureCompanions& companions) {
    Primary primary;
    if (!OpenPrimary(fd, primary)) {
        return false;
    }
    heif_image_handle* handle = primary.handle.get();
    // These are noted because Decode rounds to 8 bits and asks for RGB without alpha.
    companions.roundedFrom16Bits = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    companions.alphaDropped = heif_image_handle_has_alpha_channel(handle) != 0;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Only an embedded ICC profile is copied. Other colour descriptions are ignored, and a profile
    // that cannot be read leaves iccProfile as it was.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
        if (!profile.empty() &&
            heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok) {
            companions.iccProfile = std::move(profile);
        }
    }
    return true;
}

bool QivReadHeifMetadata(int fd, QivHeifMetadataBlocks& blocks) {
    Primary primary;
    if (!OpenPrimary(fd, primary)) {
        return false;
    }
    heif_image_handle* handle = primary.handle.get();
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count > 0 ? count : 0));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
        if (block.empty() ||
            heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) {
            continue;
        }
        const char* type = heif_image_handle_get_metadata_type(handle, id);
        const char* content = heif_image_handle_get_metadata_content_type(handle, id);
        // Only the first Exif block and the first XMP block are kept; later blocks and other types
        // are skipped.
        if (type != nullptr && std::strcmp(type, "Exif") == 0 && blocks.exif.empty()) {
            // The block begins with the offset, big-endian, of the TIFF header
            // after these four bytes.
            if (block.size() < 4) {
                continue;
            }
            // The skip includes the four offset bytes themselves: an offset of 6 gives a skip of
            // 10, and a skip at or past the end keeps nothing.
            const std::size_t skip =
                4 + ((std::size_t{block[0]} << 24) | (std::size_t{block[1]} << 16) |
                     (std::size_t{block[2]} << 8) | block[3]);
            if (skip < block.size()) {
                blocks.exif.assign(block.begin() + static_cast<std::ptrdiff_t>(skip), block.end());
            }
        } else if (type != nullptr && std::strcmp(type, "mime") == 0 && content != nullptr &&
                   std::strcmp(content, "application/rdf+xml") == 0 && blocks.xmp.empty()) {
            blocks.xmp.assign(block.begin(), block.end());
        }
    }
    return true;
}
