#include "picture/QivJpegFile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "base/QivSafeSave.h"
#include "picture/QivLoadResult.h"

namespace {

// Real files have about ten scans; thousands of empty ones are a known way to
// keep a progressive decoder busy for minutes.
constexpr int kMaxScans = 100;
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::int64_t kHeadersCounted = 64 * 1024;
// Rows handed to libjpeg per call; more than any sampling factor needs.
constexpr int kRowsPerCall = 16;

// The objects below are reached from libjpeg's callbacks through the
// pointers libjpeg holds, so each keeps libjpeg's struct as its first member.

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // The decoder wanted picture data that the file does not have.
    bool dataEndedEarly;
    // The file ended before its end marker.
    bool endMissing;
    // libjpeg's words on the first sign of either, or of data in disorder.
    char damage[JMSG_LENGTH_MAX];
    // The first sign was of data in disorder (a restart marker missing or
    // out of place, stray bytes where a marker belongs), not of its end.
    bool disorder;
    // An arithmetic-coded scan of several ran into a marker before its last
    // rows (see ArithmeticDataEnded).
    bool scanEndedEarly;
};

void ExitByJump(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings (level -1) are counted and otherwise ignored: many real files
// carry a few stray bytes. Running out of picture data is kept apart: the
// decoder fills in what is missing, and the caller must know. Trace
// messages are dropped.
void KeepWarning(j_common_ptr info, int level) {
    if (level >= 0) {
        return;
    }
    ++info->err->num_warnings;
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    const int code = info->err->msg_code;
    bool disorder = false;
    if (code == JWRN_HIT_MARKER) {
        error->dataEndedEarly = true;  // inside a scan
        // A scan that runs into the end marker has come to the end of the
        // data; one that runs into any other marker has data in disorder.
        disorder = info->is_decompressor &&
                   reinterpret_cast<j_decompress_ptr>(info)->unread_marker != JPEG_EOI;
    } else if (code == JWRN_JPEG_EOF) {
        error->endMissing = true;
    } else if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_MUST_RESYNC ||
               code == JWRN_HUFF_BAD_CODE) {
        // Alone these do not spoil the picture (a few stray bytes before
        // the end marker are common); they say why it is spoilt if it is.
        disorder = true;
    } else {
        return;
    }
    if (error->damage[0] == '\0') {
        (*info->err->format_message)(info, error->damage);
        error->disorder = disorder;
    }
}

// The arithmetic decoder says nothing when its data runs out: it notes the
// marker it ran into (the made-up end marker of a file cut short, or a real
// one) and reads zeros from there on. A marker met while iMCU rows of the
// scan are still to be decoded means those rows may be made up. The decoder
// reads a few bytes ahead, so data that ends in the last row is whole; a
// restart marker ends a restart interval, not the scan. Rows whose coding
// costs next to nothing (a flat picture takes a few bytes for a million
// pixels, a progressive scan refining a few coefficients less) meet the
// marker early too, so this alone proves nothing: it counts when the file
// itself ended there, or, in a file of several scans, when scans are
// missing.
bool ArithmeticDataEnded(const jpeg_decompress_struct& info) {
    const int marker = info.unread_marker;
    const bool restart = marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
    return info.arith_code && marker != 0 && !restart && info.input_iMCU_row > 0 &&
           info.input_iMCU_row < info.total_iMCU_rows;
}

// libjpeg's own words for a scan that runs into a marker, unless it already
// said what is wrong.
void NoteDamage(j_decompress_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    if (error->damage[0] == '\0') {
        const int code = info->err->msg_code;
        info->err->msg_code = JWRN_HIT_MARKER;
        (*info->err->format_message)(reinterpret_cast<j_common_ptr>(info), error->damage);
        info->err->msg_code = code;
    }
}

void NoteArithmeticDataEnded(j_decompress_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    if (jpeg_has_multiple_scans(info)) {
        error->scanEndedEarly = true;  // weighed once all scans are read
    } else if (error->endMissing) {
        error->dataEndedEarly = true;
        NoteDamage(info);
    }
}

// An arithmetic-coded scan whose data is a marker straight away, in a
// picture of several iMCU rows: libjpeg's encoder spends a byte or more on
// such a picture even when it is flat, while an end marker put after the
// scan header would make a picture of any claimed size out of nothing.
bool ScanWithoutData(const jpeg_decompress_struct& info) {
    if (!info.arith_code || jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info)) ||
        info.total_iMCU_rows < 2 || info.src->bytes_in_buffer < 2) {
        return false;
    }
    const JOCTET* next = info.src->next_input_byte;
    const bool restart = next[1] >= JPEG_RST0 && next[1] <= JPEG_RST0 + 7;
    return next[0] == 0xFF && next[1] != 0 && !restart;
}

// A progressive file that ends between two scans has lost the scans that
// follow, unlike one that lacks no more than its end marker: the scans it
// has then brought every coefficient of every component to its last bit.
bool ProgressiveScansMissing(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode || info.coef_bits == nullptr) {
        return false;
    }
    for (int c = 0; c < info.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[c][k] != 0) {
                return true;
            }
        }
    }
    return false;
}

void Silent(j_common_ptr) {}

// Ends the work from one of our own hooks; the message code is not shown.
[[noreturn]] void Stop(j_common_ptr info) {
    info->err->msg_code = JERR_NOT_COMPILED;
    (*info->err->error_exit)(info);
    std::abort();  // error_exit never returns
}

void InstallErrorManager(ErrorManager& error) {
    jpeg_std_error(&error.pub);
    error.pub.error_exit = ExitByJump;
    error.pub.emit_message = KeepWarning;
    error.pub.output_message = Silent;
    error.message[0] = '\0';
    error.dataEndedEarly = false;
    error.endMissing = false;
    error.damage[0] = '\0';
    error.disorder = false;
    error.scanEndedEarly = false;
}

// ---- reading

struct Source {
    jpeg_source_mgr pub;
    int fd;
    bool readSomething;
    std::int64_t bytesRead;  // from the file, all told
    JOCTET buffer[kBufferSize];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
    ssize_t got;
    do {
        got = read(source->fd, source->buffer, kBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        ERREXIT(info, JERR_FILE_READ);
    }
    if (got == 0) {
        if (!source->readSomething) {
            ERREXIT(info, JERR_INPUT_EMPTY);
        }
        // A file cut short: end the picture here, as a warning, and let the
        // decoder fill what is missing.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->readSomething = true;
    source->bytesRead += got;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<Source*>(info->src);
    if (count <= 0) {
        return;
    }
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > source->pub.bytes_in_buffer) {
        remaining -= source->pub.bytes_in_buffer;
        FillInput(info);
        if (source->pub.bytes_in_buffer == 2 && source->buffer[0] == 0xFF &&
            source->buffer[1] == JPEG_EOI) {
            return;  // at the end of the file the made-up end marker stays
        }
    }
    source->pub.next_input_byte += remaining;
    source->pub.bytes_in_buffer -= remaining;
}

struct Progress {
    jpeg_progress_mgr pub;
    QivReadProgress* report;
};

// libjpeg calls this before each iMCU row it decodes, in every scan.
void MonitorProgress(j_common_ptr info) {
    auto* progress = reinterpret_cast<Progress*>(info->progress);
    if (info->is_decompressor) {
        auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        if (decompress->input_scan_number > kMaxScans) {
            Stop(info);
        }
        if (ArithmeticDataEnded(*decompress)) {
            NoteArithmeticDataEnded(decompress);
        }
    }
    const std::int64_t limit = progress->pub.pass_limit;
    const std::int64_t passes = progress->pub.total_passes;
    std::int64_t percent = 0;
    if (limit > 0 && passes > 0) {
        const std::int64_t done =
            progress->pub.completed_passes * limit + progress->pub.pass_counter;
        percent = 100 * done / (limit * passes);
    }
    if (!progress->report->Report(percent)) {
        Stop(info);
    }
}

// Maps in the pages of a fresh picture on the other core while libjpeg
// decodes into it, so that the decoder never waits for the kernel to clear
// a page: on a 24-megapixel picture those first-touch faults cost a fifth of
// the load. The pages are populated, not written, so running beside the
// decoder's writes is safe.
class PagePrefault {
  public:
    static constexpr std::size_t kMinimumBytes = std::size_t{8} << 20;

    void Start(std::uint8_t* bits, std::size_t size) {
        if (size < kMinimumBytes || reinterpret_cast<std::uintptr_t>(bits) % 4096 != 0) {
            return;
        }
        thread_ = std::thread([this, bits, size] {
            constexpr std::size_t kStep = std::size_t{2} << 20;
            for (std::size_t offset = 0; offset < size && !stop_.load(std::memory_order_relaxed);
                 offset += kStep) {
                if (madvise(bits + offset, std::min(kStep, size - offset), MADV_POPULATE_WRITE) !=
                    0) {
                    return;  // an older kernel: the decoder takes the faults itself
                }
            }
        });
    }

    // Before the picture may be freed.
    void Stop() noexcept {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    ~PagePrefault() { Stop(); }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Decoder {
    jpeg_decompress_struct info;
    std::int64_t fileSize;
    ErrorManager error;
    Progress progress;
    Source source;
    QivJpegRowSink* sink;
    // Why the header was refused, when it was.
    std::string refusal;
};

// The whole picture kept in a bitmap, its pages mapped in ahead of the
// decoder.
class BitmapSink : public QivBitmapRowSink {
  public:
    using QivBitmapRowSink::QivBitmapRowSink;

    bool Begin(std::int32_t width, std::int32_t height) noexcept override {
        if (!QivBitmapRowSink::Begin(width, height)) {
            return false;
        }
        try {
            prefault_.Start(bitmap_.Bits(), bitmap_.ByteSize());
        } catch (...) {
            // No thread to spare: decode without it.
        }
        return true;
    }

    // Before the picture may be freed.
    void Stop() noexcept { prefault_.Stop(); }

  private:
    PagePrefault prefault_;
};

bool ColourCanBecomeRgb(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

// The 8 x 8 blocks of every component after its sampling: each is coded in
// the first scan that holds the component.
std::int64_t BlockCount(const jpeg_decompress_struct& info) {
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < info.num_components; ++c) {
        maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
    }
    const auto roundUp = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
    std::int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        blocks += roundUp(std::int64_t{info.image_width} * component.h_samp_factor, 8 * maxH) *
                  roundUp(std::int64_t{info.image_height} * component.v_samp_factor, 8 * maxV);
    }
    return blocks;
}

// Huffman coding spends at least one bit on every block in its first scan,
// so a file with fewer bytes than an eighth of its blocks cannot hold the
// picture it claims (see kQivMinJpegBitsPerBlock). Arithmetic coding can go
// below a bit a block (a flat picture of a million pixels takes a few
// bytes), so it has no such bound: its damage shows only as data that ends
// before the picture does.
bool TooShortForItsBlocks(const jpeg_decompress_struct& info, std::int64_t fileSize) {
    return !info.arith_code && fileSize * 8 < BlockCount(info) * kQivMinJpegBitsPerBlock;
}

// A picture read in several scans has all its coefficients held until the
// last one, two bytes for each of a block's 64, allocated as decoding
// starts. Arithmetic coding has no bound that tells a tiny file's claim from
// a picture (see above), so a claim on more than this memory needs a byte of
// the file for every kMostArithmeticBlocksPerByte blocks: far below what any
// photograph costs, though a flat picture of tens of megapixels coded so is
// refused with the rest. Without it, a few hundred bytes claiming 16384 x
// 16384 took 805 MB before their data ran out.
constexpr std::int64_t kMostHeldCoefficientBytes = std::int64_t{64} << 20;
constexpr std::int64_t kMostArithmeticBlocksPerByte = 64;

bool HeldWholeWithoutData(jpeg_decompress_struct& info, std::int64_t fileSize) {
    if (!info.arith_code || !jpeg_has_multiple_scans(&info)) {
        return false;
    }
    const std::int64_t blocks = BlockCount(info);
    return blocks * DCTSIZE2 * static_cast<std::int64_t>(sizeof(JCOEF)) >
               kMostHeldCoefficientBytes &&
           fileSize * kMostArithmeticBlocksPerByte < blocks;
}

// Kept out of Decode, whose frame setjmp guards: the reasons are strings, and
// a string's locals in that frame could be clobbered by the longjmp.
[[gnu::noinline]] bool Refused(Decoder* decoder) {
    const jpeg_decompress_struct& info = decoder->info;
    // Refused before libjpeg allocates its own buffers for the picture.
    decoder->refusal = QivSizeRefusal(info.image_width, info.image_height);
    // Segments before the first scan hold no picture data: beyond the first
    // kHeadersCounted bytes of them (a camera's EXIF with its thumbnail), they
    // do not count towards the bound, so that comments cannot pad a tiny file
    // past it. The bytes they are allowed keep a file cut at its scan header
    // opening as one whose data ends early.
    const std::int64_t headers =
        decoder->source.bytesRead - static_cast<std::int64_t>(decoder->source.pub.bytes_in_buffer);
    const std::int64_t padding = std::max<std::int64_t>(headers - kHeadersCounted, 0);
    if (decoder->refusal.empty() &&
        (TooShortForItsBlocks(info, decoder->fileSize - padding) ||
         HeldWholeWithoutData(decoder->info, decoder->fileSize - padding))) {
        decoder->refusal =
            QivTooShortReason(decoder->fileSize, info.image_width, info.image_height);
    }
    return !decoder->refusal.empty();
}

// Everything that libjpeg may jump out of happens in this function, and
// everything it works on lives in *decoder: no local here is read after the
// jump, and none has a destructor that the jump would skip.
int Decode(Decoder* decoder) {
    jpeg_decompress_struct* info = &decoder->info;
    info->err = &decoder->error.pub;
    InstallErrorManager(decoder->error);
    if (setjmp(decoder->error.jump) != 0) {
        jpeg_destroy_decompress(info);
        return kQivLoadFailed;
    }
    jpeg_create_decompress(info);

    decoder->source.pub.init_source = InitSource;
    decoder->source.pub.fill_input_buffer = FillInput;
    decoder->source.pub.skip_input_data = SkipInput;
    decoder->source.pub.resync_to_restart = jpeg_resync_to_restart;
    decoder->source.pub.term_source = TermSource;
    info->src = &decoder->source.pub;
    decoder->progress.pub.progress_monitor = MonitorProgress;
    info->progress = &decoder->progress.pub;

    jpeg_read_header(info, TRUE);
    if (!ColourCanBecomeRgb(info->jpeg_color_space)) {
        jpeg_destroy_decompress(info);
        return kQivNot24Bit;
    }
    if (Refused(decoder)) {
        jpeg_destroy_decompress(info);
        return kQivLoadFailed;
    }
    info->out_color_space = JCS_EXT_BGR;
    // A progressive file is read to its end here.
    jpeg_start_decompress(info);
    if (ScanWithoutData(*info)) {
        decoder->error.dataEndedEarly = true;
        NoteDamage(info);
    }
    if ((decoder->error.endMissing || decoder->error.scanEndedEarly) &&
        ProgressiveScansMissing(*info)) {
        decoder->error.dataEndedEarly = true;
        NoteDamage(info);
    }
    if (info->output_components != 3 || info->output_width != info->image_width ||
        info->output_height != info->image_height ||
        !decoder->sink->Begin(static_cast<std::int32_t>(info->output_width),
                              static_cast<std::int32_t>(info->output_height))) {
        jpeg_destroy_decompress(info);
        return kQivLoadFailed;
    }
    while (info->output_scanline < info->output_height) {
        JSAMPROW rows[kRowsPerCall];
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = decoder->sink->Row(static_cast<std::int32_t>(first + i));
            if (rows[i] == nullptr) {
                jpeg_destroy_decompress(info);
                return kQivLoadFailed;
            }
        }
        // libjpeg may deliver fewer rows than asked for.
        const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
        decoder->sink->Decoded(static_cast<std::int32_t>(first + read));
    }
    // The rest of the file (its end marker, anything after it) is not needed.
    const bool endedEarly = decoder->error.dataEndedEarly;
    jpeg_destroy_decompress(info);
    return endedEarly ? kQivDataEndsEarly : kQivLoaded;
}

// ---- writing

struct Destination {
    jpeg_destination_mgr pub;
    QivSafeSave* save;
    std::exception_ptr failure;
    JOCTET buffer[kBufferSize];
};

// Passes bytes on to the file; a failure is kept for the caller instead of
// being thrown through libjpeg.
bool Pass(Destination* destination, std::size_t size) noexcept {
    try {
        destination->save->Write(destination->buffer, size);
        return true;
    } catch (...) {
        destination->failure = std::current_exception();
        return false;
    }
}

void InitDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    if (!Pass(destination, kBufferSize)) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    if (!Pass(destination, kBufferSize - destination->pub.free_in_buffer)) {
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

struct Encoder {
    jpeg_compress_struct info;
    ErrorManager error;
    Destination destination;
    std::int32_t width;
    std::int32_t height;
    const QivRowSource* rows;
    std::exception_ptr rowFailure;
    int quality;
    QivChroma chroma;
    const QivPictureCompanions* companions;
};

// The JFIF density holds whole numbers up to 65,535: a resolution that does
// not fit is left out rather than stated wrongly.
void SetDensity(jpeg_compress_struct* info, const std::optional<QivResolution>& resolution) {
    if (!resolution) {
        return;
    }
    const double x = std::round(resolution->x);
    const double y = std::round(resolution->y);
    if (x < 1 || y < 1 || x > 65535 || y > 65535) {
        return;
    }
    info->write_JFIF_header = TRUE;
    info->density_unit = resolution->unit == QivResolution::Unit::kInch         ? 1
                         : resolution->unit == QivResolution::Unit::kCentimetre ? 2
                                                                                : 0;
    info->X_density = static_cast<UINT16>(x);
    info->Y_density = static_cast<UINT16>(y);
}

// A comment longer than a segment holds goes in several, one after another.
void WriteProfileAndComments(jpeg_compress_struct* info, const QivPictureCompanions& companions) {
    if (!companions.iccProfile.empty()) {
        jpeg_write_icc_profile(info, companions.iccProfile.data(),
                               static_cast<unsigned int>(companions.iccProfile.size()));
    }
    constexpr std::size_t kMostPerSegment = 65533;
    for (const QivPictureText& text : companions.texts) {
        if (text.keyword != "Comment") {
            continue;
        }
        for (std::size_t at = 0; at < text.text.size(); at += kMostPerSegment) {
            const std::size_t size = std::min(kMostPerSegment, text.text.size() - at);
            jpeg_write_marker(info, JPEG_COM,
                              reinterpret_cast<const JOCTET*>(text.text.data() + at),
                              static_cast<unsigned int>(size));
        }
    }
}

void SetSampling(jpeg_compress_struct* info, QivChroma chroma) {
    info->comp_info[0].h_samp_factor = chroma == QivChroma::k444 ? 1 : 2;
    info->comp_info[0].v_samp_factor = chroma == QivChroma::k420 ? 2 : 1;
    for (int c = 1; c < 3; ++c) {
        info->comp_info[c].h_samp_factor = 1;
        info->comp_info[c].v_samp_factor = 1;
    }
}

// As Decode: the jump lands here, with all state in *encoder.
bool Encode(Encoder* encoder) {
    jpeg_compress_struct* info = &encoder->info;
    info->err = &encoder->error.pub;
    InstallErrorManager(encoder->error);
    if (setjmp(encoder->error.jump) != 0) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    encoder->destination.pub.init_destination = InitDestination;
    encoder->destination.pub.empty_output_buffer = EmptyOutput;
    encoder->destination.pub.term_destination = TermDestination;
    info->dest = &encoder->destination.pub;

    info->image_width = static_cast<JDIMENSION>(encoder->width);
    info->image_height = static_cast<JDIMENSION>(encoder->height);
    info->input_components = 3;
    info->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, encoder->quality, TRUE);
    SetSampling(info, encoder->chroma);
    if (encoder->companions != nullptr) {
        SetDensity(info, encoder->companions->resolution);
    }
    jpeg_start_compress(info, TRUE);
    if (encoder->companions != nullptr) {
        WriteProfileAndComments(info, *encoder->companions);
    }
    while (info->next_scanline < info->image_height) {
        JSAMPROW rows[kRowsPerCall];
        const JDIMENSION first = info->next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            // A row that cannot be had ends the encoding; the caller learns why.
            const std::uint8_t* row = nullptr;
            try {
                row = (*encoder->rows)(static_cast<std::int32_t>(first + i));
            } catch (...) {
                encoder->rowFailure = std::current_exception();
            }
            if (row == nullptr) {
                jpeg_destroy_compress(info);
                return false;
            }
            // libjpeg takes non-const rows but only reads them.
            rows[i] = const_cast<JSAMPROW>(row);
        }
        jpeg_write_scanlines(info, rows, count);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

}  // namespace

QivReadStatus QivReadJpegRows(int fd, QivJpegRowSink& sink, QivReadProgress& progress) {
    // Value-initialised, so that every libjpeg pointer starts out null.
    auto decoder = std::make_unique<Decoder>();
    struct stat file {};
    decoder->fileSize = fstat(fd, &file) == 0 ? file.st_size : 0;
    decoder->source.fd = fd;
    decoder->progress.report = &progress;
    decoder->sink = &sink;
    QivReadStatus status{Decode(decoder.get()), {}};
    if (status.result == kQivDataEndsEarly) {
        // The file cut short, or the data out of order before it ends.
        status.damage = decoder->error.disorder ? QivDamage::kOutOfOrder : QivDamage::kEndsEarly;
        status.reason = decoder->error.damage;
    } else if (status.result == kQivLoadFailed) {
        status.reason = decoder->refusal;
    }
    return status;
}

QivReadStatus QivReadJpeg(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    BitmapSink sink(bitmap);
    QivReadStatus status = QivReadJpegRows(fd, sink, progress);
    sink.Stop();
    if (status.result != kQivLoaded && status.result != kQivDataEndsEarly) {
        bitmap = QivBitmap();
    }
    return status;
}

void QivWriteJpeg(const QivBitmap& bitmap, int quality, QivSafeSave& save, QivChroma chroma,
                  const QivPictureCompanions* companions) {
    if (bitmap.Empty()) {
        throw QivSaveError("Cannot save an empty picture");
    }
    QivWriteJpegRows(bitmap.Width(), bitmap.Height(), QivRowsOf(bitmap), quality, save, chroma,
                     companions);
}

void QivWriteJpegRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                      int quality, QivSafeSave& save, QivChroma chroma,
                      const QivPictureCompanions* companions) {
    if (quality < 0 || quality > 100) {
        throw QivSaveError("JPEG quality " + std::to_string(quality) + " is outside 0 to 100");
    }
    if (width <= 0 || height <= 0) {
        throw QivSaveError("Cannot save an empty picture");
    }
    auto encoder = std::make_unique<Encoder>();
    encoder->destination.save = &save;
    encoder->width = width;
    encoder->height = height;
    encoder->rows = &rows;
    encoder->quality = quality;
    encoder->chroma = chroma;
    encoder->companions = companions;
    if (!Encode(encoder.get())) {
        if (encoder->rowFailure) {
            std::rethrow_exception(encoder->rowFailure);
        }
        if (encoder->destination.failure) {
            std::rethrow_exception(encoder->destination.failure);
        }
        throw QivSaveError("Cannot write JPEG \"" + save.FinalPath() +
                           "\": " + encoder->error.message);
    }
}
