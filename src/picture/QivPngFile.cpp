#include "picture/QivPngFile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/QivSafeSave.h"
#include "picture/QivLoadResult.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Deflate gives at most 1032 bytes for every byte it reads: a PNG whose file
// is shorter than its pixels divided by that cannot hold them.
constexpr std::int64_t kMostDeflateGives = 1032;

// libpng's words are kept where the error pointer leads to a string; the
// jump is what ends the work.
[[noreturn]] void ErrorByJump(png_structp png, png_const_charp message) {
    if (auto* kept = static_cast<std::string*>(png_get_error_ptr(png));
        kept != nullptr && kept->empty() && message != nullptr) {
        *kept = message;
    }
    png_longjmp(png, 1);
}
void SilentWarning(png_structp, png_const_charp) {}

// A chunk beside the pixels is read whole into memory before it is looked
// at; a damaged length must not make a tiny file cost gigabytes. Profiles
// are far below this. The chunks of text, EXIF, palettes suggested and
// calibrations are passed over unread: the metadata among them is Exiv2's
// to read, the rest means nothing here, and libpng would otherwise take
// whatever memory their lengths claim (or inflate a compressed one) for
// nothing.
constexpr png_alloc_size_t kMostChunkBytes = 16 << 20;

// Chunks the pixels have no use for are passed over unread; the header's
// reader keeps the texts.
void LimitChunks(png_structp png, bool keepTexts = false) {
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    static constexpr png_byte kUnused[] = "eXIf\0sPLT\0pCAL\0sCAL\0tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, keepTexts ? 4 : 7);
}

// libpng names a chunk before its complaint ("IDAT: CRC error"); the user
// reads the complaint first.
std::string InPlainWords(const std::string& message) {
    if (message.size() > 6 && message[4] == ':' && message[5] == ' ') {
        std::string complaint = message.substr(6);
        if (!complaint.empty()) {
            complaint[0] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(complaint[0])));
        }
        return complaint + " in chunk " + message.substr(0, 4);
    }
    return message;
}

// ---- reading

struct Reader {
    png_structp png;
    png_infop info;
    int fd;
    std::int64_t fileSize;
    QivReadProgress* progress;
    QivRowSink* sink;
    // An interlaced picture, read whole before its rows are handed over.
    QivBitmap whole;
    std::int32_t width;
    std::int32_t height;
    bool begun;  // the sink has the picture's size
    int result;
    std::string message;  // libpng's, or why the header is refused
    // libpng's words on the first critical chunk whose check sum is wrong:
    // its data is used all the same, and the picture is damaged.
    std::string checkSum;
    // The bytes of picture data (IDAT) the file holds.
    std::int64_t dataBytes;
    bool fileEnded;
    // The rows from here on were not (all) read when the reading stopped.
    std::int64_t firstMissing;
    std::size_t next;
    std::size_t filled;
    unsigned char buffer[kBufferSize];
};

void ReadData(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    while (length > 0) {
        if (reader->next == reader->filled) {
            ssize_t got;
            do {
                got = read(reader->fd, reader->buffer, kBufferSize);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                reader->fileEnded = got == 0;
                png_error(png, got == 0 ? "Premature end of PNG file" : "Read error");
            }
            reader->next = 0;
            reader->filled = static_cast<std::size_t>(got);
        }
        const std::size_t take = std::min(length, reader->filled - reader->next);
        std::copy_n(reader->buffer + reader->next, take, data);
        reader->next += take;
        data += take;
        length -= take;
    }
}

// A critical chunk (its name's first letter a capital) whose check sum is
// wrong is read all the same, so that the pixels it still gives can be
// kept when asked; libpng says so in a warning, kept here. An ancillary
// chunk with a wrong check sum is passed over by libpng and costs nothing:
// none of them holds pixels, and what the companions need from one (a
// profile) is read apart, where the same chunk is passed over as well.
void NoteCheckSum(png_structp png, png_const_charp message) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    const std::string text = message == nullptr ? std::string() : message;
    if (reader != nullptr && reader->checkSum.empty() && text.size() > 6 &&
        std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
        text.find("CRC error") != std::string::npos) {
        reader->checkSum = InPlainWords(text);
    }
}

// The bytes of picture data in the file: the lengths of its IDAT chunks,
// each within what the file holds, looked up with pread so that the
// descriptor's position stays where libpng reads. Chunks are walked from
// the signature to IEND or the end of the file.
std::int64_t PictureDataBytes(int fd, std::int64_t fileSize) {
    std::int64_t total = 0;
    std::int64_t at = 8;
    while (at + 8 <= fileSize) {
        unsigned char head[8];
        if (pread(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) {
            break;
        }
        const std::int64_t length =
            std::int64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
        if (std::equal(head + 4, head + 8, "IEND")) {
            break;
        }
        if (std::equal(head + 4, head + 8, "IDAT")) {
            total += std::min(length, fileSize - (at + 8));
        }
        at += 12 + length;
    }
    return total;
}

// Asks libpng for 8-bit blue-green-red rows whatever the file holds.
void AskForBgr(png_structp png, png_infop info) {
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    if (depth == 16) {
        png_set_scale_16(png);
    }
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_set_bgr(png);
}

// Kept out of Decode, whose frame setjmp guards: the reasons are strings, and
// a string's locals in that frame could be clobbered by the longjmp.
[[gnu::noinline]] bool Refused(Reader* reader, png_uint_32 width, png_uint_32 height) {
    png_structp png = reader->png;
    png_infop info = reader->info;
    reader->message = QivSizeRefusal(width, height);
    // Deflate's best ratio bounds the picture the data can hold: a tiny file
    // claiming a big picture is refused before it costs the picture's
    // memory (an interlaced one is held whole). The file's size is said when
    // it alone is too small, else the picture data's.
    const std::int64_t pixelBytes =
        std::int64_t{height} *
        ((std::int64_t{width} * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) /
         8);
    if (reader->message.empty() && reader->fileSize * kMostDeflateGives < pixelBytes) {
        reader->message = QivTooShortReason(reader->fileSize, width, height);
    } else if (reader->message.empty() && reader->dataBytes * kMostDeflateGives < pixelBytes) {
        reader->message = QivTooShortReason(reader->dataBytes, width, height);
    }
    return !reader->message.empty();
}

// The rows of an interlaced picture read whole, or of none; false when the
// sink stops them.
bool HandOverWhole(Reader& reader) {
    if (reader.whole.Empty()) {
        return true;
    }
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(reader.width);
    for (std::int32_t y = 0; y < reader.height; ++y) {
        std::uint8_t* row = reader.sink->Row(y);
        if (row == nullptr) {
            return false;
        }
        std::copy_n(reader.whole.ScanLine(y), rowBytes, row);
        reader.sink->Decoded(y + 1);
    }
    reader.whole = QivBitmap();
    return true;
}

// The jump lands here; everything it touches lives in *reader.
void Decode(Reader* reader) {
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return;
    }
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_set_read_fn(png, reader, ReadData);
    // libpng asks for the picture data a few kilobytes at a time: of a file
    // cut short, no more than that is lost with the rest.
    png_set_compression_buffer_size(png, 4096);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (Refused(reader, width, height)) {
        return;
    }
    AskForBgr(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != 3 * static_cast<std::size_t>(width)) {
        return;
    }
    reader->width = static_cast<std::int32_t>(width);
    reader->height = static_cast<std::int32_t>(height);
    if (passes > 1) {
        // The passes of an interlaced picture each fill some of every row, so
        // it is read whole into a picture of its own first (within the size
        // limits like any other), and its rows handed over after the last.
        try {
            reader->whole = QivBitmap(reader->width, reader->height);
        } catch (...) {
            return;
        }
    }
    if (!reader->sink->Begin(reader->width, reader->height)) {
        return;
    }
    reader->begun = true;
    const std::int64_t rows = std::int64_t{passes} * height;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            const auto row = static_cast<std::int32_t>(y);
            std::uint8_t* into = nullptr;
            if (passes > 1) {
                reader->firstMissing = height;
                into = reader->whole.ScanLine(row);
            } else {
                reader->firstMissing = y;
                into = reader->sink->Row(row);
                if (into == nullptr) {
                    reader->firstMissing = -1;
                    return;
                }
            }
            png_read_row(png, into, nullptr);
            if (passes == 1) {
                reader->sink->Decoded(row + 1);
            }
            if (!reader->progress->Report(100 * (std::int64_t{pass} * height + y + 1) / rows)) {
                reader->firstMissing = -1;
                return;
            }
        }
    }
    reader->firstMissing = -1;
    if (HandOverWhole(*reader)) {
        reader->result = kQivLoaded;
    }
}

// A picture whose data ran out or went wrong while its rows were being read
// keeps what was read; the rest is handed over black. An interlaced one
// keeps its earlier passes. False when nothing is kept.
bool KeepWhatWasRead(Reader& reader) {
    if (reader.firstMissing < 0 || !reader.begun) {
        return false;
    }
    if (!reader.whole.Empty()) {
        return HandOverWhole(reader);
    }
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(reader.width);
    for (auto y = static_cast<std::int32_t>(reader.firstMissing); y < reader.height; ++y) {
        std::uint8_t* row = reader.sink->Row(y);
        if (row == nullptr) {
            return false;
        }
        std::fill_n(row, rowBytes, 0);
        reader.sink->Decoded(y + 1);
    }
    return true;
}

// What is wrong with the picture's data when the reading stopped with
// libpng's error: a wrong check sum is the first thing wrong, whatever
// followed from it; data that ran out ends early; any other error among the
// rows (zlib's on the compressed data, a bad filter) is data damaged before
// its end. A failing read and a refused header are no damage.
QivDamage DamageOf(const Reader& reader) {
    if (!reader.checkSum.empty()) {
        return QivDamage::kCheckSum;
    }
    if (reader.fileEnded || reader.message.find("Not enough image data") != std::string::npos) {
        return QivDamage::kEndsEarly;
    }
    if (reader.begun && reader.firstMissing >= 0 && !reader.message.empty() &&
        reader.message != "Read error") {
        return QivDamage::kOutOfOrder;
    }
    return QivDamage::kNone;
}

// ---- writing

struct Writer {
    png_structp png;
    png_infop info;
    QivSafeSave* save;
    std::exception_ptr failure;
    std::exception_ptr rowFailure;
    std::int32_t width;
    std::int32_t height;
    const QivRowSource* rows;
    const QivPictureCompanions* companions;
    std::vector<png_text> texts;  // here, where a jump out of libpng cannot lose them
    std::size_t used;
    unsigned char buffer[kBufferSize];
};

bool Pass(Writer* writer) noexcept {
    try {
        writer->save->Write(writer->buffer, writer->used);
        writer->used = 0;
        return true;
    } catch (...) {
        writer->failure = std::current_exception();
        return false;
    }
}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    while (length > 0) {
        if (writer->used == kBufferSize && !Pass(writer)) {
            png_error(png, "write");
        }
        const std::size_t take = std::min(length, kBufferSize - writer->used);
        std::copy_n(data, take, writer->buffer + writer->used);
        writer->used += take;
        data += take;
        length -= take;
    }
}

void FlushData(png_structp) {}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What the picture carried that a PNG holds, set before its header is
// written: profile, colour chunks, resolution and texts. libpng checks the
// colour chunks against the profile; what it finds fault with is left out
// (a benign error), not the picture. The texts are set from the
// companions' own strings, which outlive the writing.
void SetCompanions(png_structp png, png_infop info, const QivPictureCompanions& companions,
                   std::vector<png_text>& texts) {
    if (!companions.iccProfile.empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     companions.iccProfile.data(),
                     static_cast<png_uint_32>(companions.iccProfile.size()));
    } else if (companions.pngColour.srgbIntent) {
        // A profile says all the sRGB chunk would; the two together are wrong.
        png_set_sRGB(png, info, *companions.pngColour.srgbIntent);
    }
    if (companions.pngColour.gamma) {
        png_set_gAMA_fixed(png, info, *companions.pngColour.gamma);
    }
    if (const auto& p = companions.pngColour.primaries) {
        png_set_cHRM_fixed(png, info, (*p)[0], (*p)[1], (*p)[2], (*p)[3], (*p)[4], (*p)[5], (*p)[6],
                           (*p)[7]);
    }
    if (companions.resolution) {
        const png_uint_32 x = companions.resolution->XPerMetre();
        const png_uint_32 y = companions.resolution->YPerMetre();
        if (x > 0 && y > 0) {
            png_set_pHYs(png, info, x, y,
                         companions.resolution->unit == QivResolution::Unit::kNone
                             ? PNG_RESOLUTION_UNKNOWN
                             : PNG_RESOLUTION_METER);
        }
    }
    for (const QivPictureText& text : companions.texts) {
        png_text chunk{};
        // A comment from a JPEG in other than plain ASCII is taken as UTF-8
        // when it is that; a PNG's own text goes as it came.
        const bool international =
            text.international || (!text.compressed && !IsAscii(text.text) &&
                                   text.keyword == "Comment" && IsUtf8(text.text));
        if (international) {
            chunk.compression =
                text.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            chunk.itxt_length = text.text.size();
            chunk.lang = const_cast<png_charp>(text.language.c_str());
            chunk.lang_key = const_cast<png_charp>(text.translatedKeyword.c_str());
        } else {
            chunk.compression =
                text.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            chunk.text_length = text.text.size();
        }
        chunk.key = const_cast<png_charp>(text.keyword.c_str());
        chunk.text = const_cast<png_charp>(text.text.c_str());
        texts.push_back(chunk);
    }
    if (!texts.empty()) {
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    }
}

bool Encode(Writer* writer) {
    if (setjmp(png_jmpbuf(writer->png)) != 0) {
        return false;
    }
    png_structp png = writer->png;
    png_infop info = writer->info;
    png_set_write_fn(png, writer, WriteData, FlushData);
    // A profile libpng finds fault with is left out, not the picture.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(writer->width),
                 static_cast<png_uint_32>(writer->height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    SetCompanions(png, info, *writer->companions, writer->texts);
    png_write_info(png, info);
    png_set_bgr(png);
    for (std::int32_t y = 0; y < writer->height; ++y) {
        // A row that cannot be had ends the encoding; the caller learns why.
        const std::uint8_t* row = nullptr;
        try {
            row = (*writer->rows)(y);
        } catch (...) {
            writer->rowFailure = std::current_exception();
        }
        if (row == nullptr) {
            return false;
        }
        // libpng takes non-const rows but only reads them.
        png_write_row(png, const_cast<png_bytep>(row));
    }
    png_write_end(png, info);
    return Pass(writer);
}

}  // namespace

QivReadStatus QivReadPng(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    QivBitmapRowSink sink(bitmap);
    QivReadStatus status = QivReadPngRows(fd, sink, progress);
    if (status.result != kQivLoaded && status.result != kQivDataEndsEarly) {
        bitmap = QivBitmap();
    }
    return status;
}

QivReadStatus QivReadPngRows(int fd, QivRowSink& sink, QivReadProgress& progress) {
    auto reader = std::make_unique<Reader>();
    reader->fd = fd;
    struct stat file {};
    reader->fileSize = fstat(fd, &file) == 0 ? file.st_size : 0;
    reader->progress = &progress;
    reader->sink = &sink;
    reader->result = kQivLoadFailed;
    reader->firstMissing = -1;
    reader->dataBytes = PictureDataBytes(fd, reader->fileSize);
    reader->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader->message, ErrorByJump, NoteCheckSum);
    if (reader->png == nullptr) {
        return {kQivLoadFailed, {}};
    }
    LimitChunks(reader->png);
    png_set_crc_action(reader->png, PNG_CRC_WARN_USE, PNG_CRC_WARN_DISCARD);
    reader->info = png_create_info_struct(reader->png);
    if (reader->info != nullptr) {
        Decode(reader.get());
    }
    png_destroy_read_struct(&reader->png, &reader->info, nullptr);
    if (reader->result == kQivLoaded) {
        return reader->checkSum.empty()
                   ? QivReadStatus{kQivLoaded, {}}
                   : QivReadStatus{kQivDataEndsEarly, reader->checkSum, QivDamage::kCheckSum};
    }
    const QivDamage damage = DamageOf(*reader);
    std::string reason =
        damage == QivDamage::kCheckSum ? reader->checkSum : InPlainWords(reader->message);
    if (damage != QivDamage::kNone && KeepWhatWasRead(*reader)) {
        return {kQivDataEndsEarly, reason, damage};
    }
    if (reason == "Not a PNG file") {
        reason.clear();  // nothing more than the code says
    }
    return {reader->result, reason, damage};
}

namespace {

// The header is read with pread from its own offset: the descriptor is the
// pixel reader's too, and its position is left where that reader has it.
struct HeaderReader {
    png_structp png;
    png_infop info;
    int fd;
    off_t offset;
    const std::vector<png_byte>* memory;  // read instead of the file when set
};

void ReadHeaderData(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<HeaderReader*>(png_get_io_ptr(png));
    if (reader->memory != nullptr) {
        const auto at = static_cast<std::size_t>(reader->offset);
        if (at > reader->memory->size() || length > reader->memory->size() - at) {
            png_error(png, "Premature end of PNG file");
        }
        std::copy_n(reader->memory->data() + at, length, data);
        reader->offset += static_cast<off_t>(length);
        return;
    }
    while (length > 0) {
        const ssize_t got = pread(reader->fd, data, length, reader->offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            png_error(png, got == 0 ? "Premature end of PNG file" : "Read error");
        }
        reader->offset += got;
        data += got;
        length -= static_cast<png_size_t>(got);
    }
}

// Texts by these names carry EXIF, XMP, IPTC or a profile, which are read
// as metadata, not as texts.
bool IsMetadataText(const char* keyword) {
    const std::string name = keyword;
    return name.rfind("Raw profile type ", 0) == 0 || name == "XML:com.adobe.xmp";
}

void ReadOtherCompanions(png_structp png, png_infop info, QivPictureCompanions& companions) {
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && x > 0 && y > 0) {
        companions.resolution = QivResolution::FromPerMetre(x, y, unit == PNG_RESOLUTION_METER);
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) {
        companions.pngColour.gamma = gamma;
    }
    std::array<png_fixed_point, 8> p{};
    if (png_get_cHRM_fixed(png, info, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]) !=
        0) {
        companions.pngColour.primaries = p;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0) {
        companions.pngColour.srgbIntent = intent;
    }
}

void ReadTexts(png_structp png, png_infop info, QivPictureCompanions& companions) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        const png_text& chunk = texts[i];
        if (chunk.key == nullptr || IsMetadataText(chunk.key)) {
            continue;
        }
        QivPictureText text;
        text.keyword = chunk.key;
        text.international = chunk.compression == PNG_ITXT_COMPRESSION_NONE ||
                             chunk.compression == PNG_ITXT_COMPRESSION_zTXt;
        text.compressed = chunk.compression == PNG_TEXT_COMPRESSION_zTXt ||
                          chunk.compression == PNG_ITXT_COMPRESSION_zTXt;
        const std::size_t length = text.international ? chunk.itxt_length : chunk.text_length;
        if (chunk.text != nullptr) {
            text.text.assign(chunk.text, length);
        }
        if (text.international) {
            text.language = chunk.lang != nullptr ? chunk.lang : "";
            text.translatedKeyword = chunk.lang_key != nullptr ? chunk.lang_key : "";
        }
        companions.texts.push_back(std::move(text));
    }
}

bool ReadHeader(HeaderReader* reader, QivPictureCompanions* companions) {
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return false;
    }
    png_set_read_fn(reader->png, reader, ReadHeaderData);
    png_read_info(reader->png, reader->info);
    const int type = png_get_color_type(reader->png, reader->info);
    companions->roundedFrom16Bits = png_get_bit_depth(reader->png, reader->info) == 16;
    companions->alphaDropped = (type & PNG_COLOR_MASK_ALPHA) != 0 ||
                               png_get_valid(reader->png, reader->info, PNG_INFO_tRNS) != 0;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(reader->png, reader->info, &name, &compression, &profile, &size) != 0 &&
        profile != nullptr) {
        companions->iccProfile.assign(profile, profile + size);
    }
    ReadOtherCompanions(reader->png, reader->info, *companions);
    ReadTexts(reader->png, reader->info, *companions);
    return true;
}

bool ReadTextsOnly(HeaderReader* reader, QivPictureCompanions* companions) {
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return false;
    }
    png_set_read_fn(reader->png, reader, ReadHeaderData);
    png_read_info(reader->png, reader->info);
    ReadTexts(reader->png, reader->info, *companions);
    return true;
}

// What one walk over a PNG's chunks tells beside what libpng reads.
struct Chunks {
    // libpng reads the chunks after the pixels only once it has read the
    // pixels, and many writers put their texts there. They are gathered into
    // a PNG of their own: the signature, the header chunk, the texts as they
    // are (with their check sums), and an empty pixel chunk for libpng to
    // stop at. Empty when there are none.
    std::vector<png_byte> textsAfterPixels;
    // libpng gives an sRGB chunk's gamma and primaries as if the file had
    // stated them in chunks of their own: whether it has those chunks.
    bool gammaBeforePixels = false;
    bool primariesBeforePixels = false;
};

Chunks WalkChunks(int fd) {
    Chunks chunks;
    constexpr std::size_t kHeaderChunk = 8 + 13 + 4;
    std::vector<png_byte>& made = chunks.textsAfterPixels;
    made.resize(8 + kHeaderChunk);
    if (pread(fd, made.data(), made.size(), 0) != static_cast<ssize_t>(made.size())) {
        return {};
    }
    const std::size_t start = made.size();
    std::uint64_t at = made.size();
    bool afterPixels = false;
    png_byte head[8];
    while (pread(fd, head, sizeof head, static_cast<off_t>(at)) ==
           static_cast<ssize_t>(sizeof head)) {
        const std::uint64_t length = png_get_uint_32(head);
        const auto is = [&head](const char* type) { return std::equal(head + 4, head + 8, type); };
        afterPixels = afterPixels || is("IDAT");
        if (is("IEND")) {
            break;
        }
        chunks.gammaBeforePixels = chunks.gammaBeforePixels || (!afterPixels && is("gAMA"));
        chunks.primariesBeforePixels = chunks.primariesBeforePixels || (!afterPixels && is("cHRM"));
        if (afterPixels && (is("tEXt") || is("zTXt") || is("iTXt"))) {
            if (made.size() + length + 12 > kMostChunkBytes) {
                break;
            }
            const std::size_t had = made.size();
            made.resize(had + 12 + length);
            if (pread(fd, made.data() + had, 12 + length, static_cast<off_t>(at)) !=
                static_cast<ssize_t>(12 + length)) {
                made.resize(had);
                break;
            }
        }
        at += 12 + length;
    }
    if (made.size() == start) {
        made.clear();
    } else {
        static constexpr png_byte kEmptyPixels[12] = {0,   0,   0,    0,    'I',  'D',
                                                      'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
        made.insert(made.end(), kEmptyPixels, kEmptyPixels + sizeof kEmptyPixels);
    }
    return chunks;
}

}  // namespace

bool QivReadPngCompanions(int fd, QivPictureCompanions& companions) {
    HeaderReader reader{};
    reader.fd = fd;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorByJump, SilentWarning);
    bool read = false;
    if (reader.png != nullptr) {
        LimitChunks(reader.png, true);
        reader.info = png_create_info_struct(reader.png);
        if (reader.info != nullptr) {
            read = ReadHeader(&reader, &companions);
        }
        png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    }
    const Chunks chunks = read ? WalkChunks(fd) : Chunks();
    // Only the gamma and primaries the file states are kept.
    if (!chunks.gammaBeforePixels) {
        companions.pngColour.gamma.reset();
    }
    if (!chunks.primariesBeforePixels) {
        companions.pngColour.primaries.reset();
    }
    const std::vector<png_byte>& texts = chunks.textsAfterPixels;
    if (!texts.empty()) {
        HeaderReader after{};
        after.memory = &texts;
        after.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorByJump, SilentWarning);
        if (after.png != nullptr) {
            LimitChunks(after.png, true);
            after.info = png_create_info_struct(after.png);
            if (after.info != nullptr) {
                // Damaged texts there take nothing from the picture.
                ReadTextsOnly(&after, &companions);
            }
            png_destroy_read_struct(&after.png, &after.info, nullptr);
        }
    }
    companions.chroma = QivChroma::k444;
    return read;
}

void QivWritePng(const QivBitmap& bitmap, const QivPictureCompanions& companions,
                 QivSafeSave& save) {
    if (bitmap.Empty()) {
        throw QivSaveError("Cannot save an empty picture");
    }
    QivWritePngRows(bitmap.Width(), bitmap.Height(), QivRowsOf(bitmap), companions, save);
}

void QivWritePngRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                     const QivPictureCompanions& companions, QivSafeSave& save) {
    if (width <= 0 || height <= 0) {
        throw QivSaveError("Cannot save an empty picture");
    }
    auto writer = std::make_unique<Writer>();
    writer->save = &save;
    writer->width = width;
    writer->height = height;
    writer->rows = &rows;
    writer->companions = &companions;
    writer->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorByJump, SilentWarning);
    if (writer->png == nullptr) {
        throw QivSaveError("Cannot write PNG \"" + save.FinalPath() + "\": out of memory");
    }
    writer->info = png_create_info_struct(writer->png);
    const bool written = writer->info != nullptr && Encode(writer.get());
    png_destroy_write_struct(&writer->png, &writer->info);
    if (!written) {
        if (writer->rowFailure) {
            std::rethrow_exception(writer->rowFailure);
        }
        if (writer->failure) {
            std::rethrow_exception(writer->failure);
        }
        throw QivSaveError("Cannot write PNG \"" + save.FinalPath() + "\"");
    }
}
