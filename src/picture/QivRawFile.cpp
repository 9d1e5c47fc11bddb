/*
 * Reads a camera raw file whole into memory, has LibRaw open, unpack and develop it with fixed
 * output settings, then copies the developed image row by row into a row sink as 24-bit BGR. Both
 * public readers go through Develop: the bitmap reader wraps its bitmap in a QivBitmapRowSink, and
 * the rows reader passes its own sink on. Progress is reported at 0, 30 and 80 percent between
 * LibRaw's stages, then spread over the copied rows, and a false report ends the read.
 */
#include "picture/QivRawFile.h"

#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "picture/QivWholeFile.h"

namespace {

// Lets a unique_ptr give the developed image back through LibRaw's own release call.
struct ImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// LibRaw's words on a code, for a file it cannot read.
QivReadStatus Refused(int code) {
    const char* words = libraw_strerror(code);
    // An unsupported file gets the "is not a raw file" wording and no damage kind. Any other code
    // counts as layout damage, with an empty message when LibRaw has no words for it.
    if (code == LIBRAW_FILE_UNSUPPORTED) {
        return {kQivLoadFailed, std::string("is not a raw file Qiv Color can read (") + words + ")",
                QivDamage::kNone};
    }
    return {kQivLoadFailed, words != nullptr ? words : "", QivDamage::kLayout};
}

QivReadStatus Develop(int fd, QivRowSink& sink, QivReadProgress& progress) {
    std::vector<std::uint8_t> bytes;
    // An empty file is refused before LibRaw sees it.
    if (!QivReadWholeFile(fd, bytes) || bytes.empty()) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    // Too large for the stack: its tables take a good part of a megabyte.
    const auto raw = std::make_unique<LibRaw>(0);
    libraw_output_params_t& params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.no_auto_bright = 1;
    params.output_color = 1;  // sRGB
    // Sixteen-bit output means the rounding to 8 bits happens once, in the copy loop below.
    params.output_bps = 16;
    if (const int code = raw->open_buffer(bytes.data(), bytes.size()); code != LIBRAW_SUCCESS) {
        return Refused(code);
    }
    // The size as it will be developed, before the memory for it is spent.
    if (std::string refusal = QivSizeRefusal(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
        !refusal.empty()) {
        return {kQivLoadFailed, refusal, QivDamage::kNone};
    }
    if (!progress.Report(0)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    if (const int code = raw->unpack(); code != LIBRAW_SUCCESS) {
        return Refused(code);
    }
    if (!progress.Report(30)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    if (const int code = raw->dcraw_process(); code != LIBRAW_SUCCESS) {
        return Refused(code);
    }
    if (!progress.Report(80)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    // Made in memory, turned as the camera's flip says.
    int code = LIBRAW_SUCCESS;
    const std::unique_ptr<libraw_processed_image_t, ImageFree> image(
        raw->dcraw_make_mem_image(&code));
    // A null image reported with success is given LibRaw's unspecified error, so Refused still has
    // a code to word.
    if (!image || code != LIBRAW_SUCCESS) {
        return Refused(code == LIBRAW_SUCCESS ? LIBRAW_UNSPECIFIED_ERROR : code);
    }
    // Only a bitmap of 1 or 3 colours at 8 or 16 bits is copied; anything else fails without
    // words.
    if (image->type != LIBRAW_IMAGE_BITMAP || (image->colors != 3 && image->colors != 1) ||
        (image->bits != 16 && image->bits != 8)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    const int width = image->width;
    const int height = image->height;
    // Checked again on the image as made, whose width and height the copy below uses.
    if (std::string refusal = QivSizeRefusal(width, height); !refusal.empty()) {
        return {kQivLoadFailed, refusal, QivDamage::kNone};
    }
    if (width <= 0 || height <= 0 || !sink.Begin(width, height)) {
        return {kQivLoadFailed, {}, QivDamage::kNone};
    }
    const std::size_t colors = image->colors;
    const std::size_t sampleBytes = image->bits / 8;
    // For example, a width of 6000 with 3 colours of 2 bytes each gives 36000 bytes a row.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * colors * sampleBytes;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = sink.Row(y);
        if (out == nullptr) {
            return {kQivLoadFailed, {}, QivDamage::kNone};
        }
        const std::uint8_t* in = image->data + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x, out += 3) {
            for (std::size_t c = 0; c < 3; ++c) {
                // With one colour, every c reads the pixel's single sample, giving grey; with
                // three, it reads channel c.
                const std::size_t at = static_cast<std::size_t>(x) * colors + (colors == 3 ? c : 0);
                std::uint32_t value = 0;
                if (sampleBytes == 2) {
                    // LibRaw gives 16-bit samples in the machine's order.
                    std::uint16_t sample = 0;
                    std::memcpy(&sample, in + 2 * at, 2);
                    // Rounds to the nearest step: 65535 gives 255, 128 gives 0 and 129 gives 1.
                    value = (std::uint32_t{sample} * 255 + 32767) / 65535;
                } else {
                    value = in[at];
                }
                // RGB in, BGR out.
                out[2 - c] = static_cast<std::uint8_t>(value);
            }
        }
        sink.Decoded(y + 1);
        // The last 20 percent is spread over the rows. With a height of 4000, row 1999 reports 80
        // + 20 * 2000 / 4000 = 90; the 64-bit sum keeps 20 * (y + 1) from overflowing.
        if (!progress.Report(80 + 20 * (std::int64_t{y} + 1) / height)) {
            return {kQivLoadFailed, {}, QivDamage::kNone};
        }
    }
    return {kQivLoaded, {}, QivDamage::kNone};
}

}  // namespace

QivReadStatus QivReadRaw(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    QivBitmapRowSink sink(bitmap);
    return Develop(fd, sink, progress);
}

QivReadStatus QivReadRawRows(int fd, QivRowSink& sink, QivReadProgress& progress) {
    return Develop(fd, sink, progress);
}

// Nothing is read from the file; every raw picture is marked as rounded.
bool QivReadRawCompanions(int, QivPictureCompanions& companions) {
    companions.roundedFrom16Bits = true;
    return true;
}
