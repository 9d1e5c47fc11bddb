// What a picture file carries beside its pixels and keeps on saving: its
// print resolution in every format, a PNG's colour chunks and texts, a
// JPEG's comments, a PNG's EXIF in eXIf, XMP too large for one JPEG segment,
// and EXIF a JPEG cannot hold.

#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "QivPictureFiles.h"
#include "QivPictureVariants.h"
#include "picture/QivFileFormat.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivSavePicture.h"

// Texts shown as such when they differ.
void PrintTo(const QivPictureText& text, std::ostream* out) {
    *out << (text.international ? "iTXt " : "tEXt ") << (text.compressed ? "compressed " : "")
         << text.keyword << " [" << text.language << "|" << text.translatedKeyword << "] \""
         << text.text.substr(0, 40) << "\"";
}

namespace {

using namespace qivtest;

// ---- reading the files' own structure

std::uint32_t BigEndian32(const std::uint8_t* p) {
    // Reads a big-endian 32-bit value, the way PNG chunk lengths and the XMP extension fields are
    // stored.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One PNG chunk: its four-letter type and its data, without the length or the CRC.
struct PngChunk {
    std::string type;
    Bytes data;
};

// Walks the chunks after the 8-byte signature. Each chunk is 4 length bytes, 4 type bytes, the
// data and a 4-byte CRC, so a chunk of length n takes n + 12 bytes. A chunk that runs past the end
// stops the walk instead of being returned cut short.
std::vector<PngChunk> PngChunks(const Bytes& bytes) {
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = BigEndian32(&bytes[at]);
        if (at + 12 + length > bytes.size()) {
            break;
        }
        const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(at + 8);
        chunks.push_back({std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), data),
                          Bytes(data, data + static_cast<std::ptrdiff_t>(length))});
        at += 12 + length;
    }
    return chunks;
}

// The three PNG text chunk types; zTXt is a compressed tEXt.
bool IsTextChunk(const PngChunk& chunk) {
    return chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt";
}

// Text chunks begin with a NUL-terminated keyword. strnlen stops at the end of the data if the NUL
// is missing.
std::string Keyword(const PngChunk& chunk) {
    return std::string(
        reinterpret_cast<const char*>(chunk.data.data()),
        strnlen(reinterpret_cast<const char*>(chunk.data.data()), chunk.data.size()));
}

// Where the first chunk of the type is; -1 when there is none.
int IndexOf(const std::vector<PngChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A JPEG's segments before its first scan: marker and contents.
struct JpegSegment {
    int marker;
    Bytes data;
};

// Starts after the 2-byte SOI marker. It stops at a byte that is not 0xFF, at the start-of-scan
// marker 0xDA, or at a segment that runs past the end. The two length bytes count themselves, so
// the contents run from at + 4 to at + 2 + length.
std::vector<JpegSegment> JpegSegmentsOf(const Bytes& bytes) {
    std::vector<JpegSegment> segments;
    for (std::size_t at = 2; at + 4 <= bytes.size() && bytes[at] == 0xFF;) {
        const int marker = bytes[at + 1];
        if (marker == 0xDA) {
            break;
        }
        const std::size_t end = at + 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        if (end > bytes.size()) {
            break;
        }
        segments.push_back({marker, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(end))});
        at = end;
    }
    return segments;
}

// The length field counts its own two bytes, so a 15-byte comment gets a length of 17.
Bytes JpegSegmentBytes(int marker, const Bytes& data) {
    const std::size_t length = data.size() + 2;
    Bytes bytes(4 + data.size());
    bytes[0] = 0xFF;
    bytes[1] = static_cast<std::uint8_t>(marker);
    bytes[2] = static_cast<std::uint8_t>(length >> 8);
    bytes[3] = static_cast<std::uint8_t>(length);
    std::copy(data.begin(), data.end(), bytes.begin() + 4);
    return bytes;
}

// True when data starts with size bytes of text. Callers pass sizeof a signature, so its NUL must
// match too.
bool Begins(const Bytes& data, const char* text, std::size_t size) {
    return data.size() >= size && std::memcmp(data.data(), text, size) == 0;
}

// ---- sources made with libpng, libtiff and by hand

QivBitmap Small() {
    return TestPicture(3, 2, 5);
}

// Three samples per pixel for 3 x 2 pixels makes 18 samples. Their values, 0, 13, ..., 221, all
// fit in a byte.
Raster SmallRaster() {
    Raster raster;
    raster.width = 3;
    raster.height = 2;
    for (std::uint32_t i = 0; i < 18; ++i) {
        raster.samples.push_back(13 * i);
    }
    return raster;
}

// Sets which chunks WriteSourcePng adds; each empty optional or empty profile leaves its chunk
// out.
struct PngSource {
    // Pixels per unit in x and y, written as pHYs with unit.
    std::optional<std::array<png_uint_32, 2>> perMetre;
    int unit = PNG_RESOLUTION_METER;
    std::optional<png_fixed_point> gamma;
    std::optional<std::array<png_fixed_point, 8>> primaries;
    std::optional<int> srgbIntent;
    Bytes iccProfile;
    std::vector<QivPictureText> before;  // texts before the pixels
    std::vector<QivPictureText> after;   // and after them
};

// Each png_text points into the strings of texts, so texts must outlive the returned vector and
// stay unchanged; hence the non-const reference. The language and translated keyword are set only
// for international texts.
std::vector<png_text> PngTexts(std::vector<QivPictureText>& texts) {
    std::vector<png_text> chunks;
    for (QivPictureText& text : texts) {
        png_text chunk{};
        chunk.key = text.keyword.data();
        chunk.text = text.text.data();
        if (text.international) {
            chunk.compression =
                text.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            chunk.itxt_length = text.text.size();
            chunk.lang = text.language.data();
            chunk.lang_key = text.translatedKeyword.data();
        } else {
            chunk.compression =
                text.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            chunk.text_length = text.text.size();
        }
        chunks.push_back(chunk);
    }
    return chunks;
}

// Writes a 3 x 2 RGB PNG with the chunks that were asked for. libpng reports errors by a longjmp
// back to setjmp, so written is volatile to keep its value across the jump; it tells whether
// writing finished. source is taken by value because the png_text entries point into its texts.
void WriteSourcePng(const std::string& path, PngSource source) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_text> before = PngTexts(source.before);
    std::vector<png_text> after = PngTexts(source.after);
    const Raster raster = SmallRaster();
    std::vector<Bytes> rows{PackRow(raster, 0, true), PackRow(raster, 1, true)};
    // libpng takes the image as an array of row pointers.
    png_bytep pointers[2] = {rows[0].data(), rows[1].data()};
    volatile bool written = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, 3, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Chunks set before png_write_info are written ahead of the pixels.
        if (!source.iccProfile.empty()) {
            png_set_iCCP(png, info, "test", 0, source.iccProfile.data(),
                         static_cast<png_uint_32>(source.iccProfile.size()));
        }
        if (source.srgbIntent) {
            png_set_sRGB(png, info, *source.srgbIntent);
        }
        if (source.gamma) {
            png_set_gAMA_fixed(png, info, *source.gamma);
        }
        if (const auto& p = source.primaries) {
            png_set_cHRM_fixed(png, info, (*p)[0], (*p)[1], (*p)[2], (*p)[3], (*p)[4], (*p)[5],
                               (*p)[6], (*p)[7]);
        }
        if (source.perMetre) {
            png_set_pHYs(png, info, (*source.perMetre)[0], (*source.perMetre)[1], source.unit);
        }
        if (!before.empty()) {
            png_set_text(png, info, before.data(), static_cast<int>(before.size()));
        }
        // Writes the header and every chunk set so far, including the texts for before the pixels.
        png_write_info(png, info);
        png_write_image(png, pointers);
        // Texts set now are written by png_write_end, after the pixels.
        if (!after.empty()) {
            png_set_text(png, info, after.data(), static_cast<int>(after.size()));
        }
        png_write_end(png, info);
        written = true;
    }
    // Runs on both paths, after success and after a libpng error.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    ASSERT_TRUE(written) << path;
}

// A JPEG as libjpeg writes it, its JFIF density set to unit (0 none, 1 per
// inch, 2 per centimetre), x and y.
void WriteJpegWithDensity(const std::string& path, int unit, int x, int y) {
    // Saves normally, then patches the JFIF APP0 fields in place: unit at 13, x at 14-15 and y at
    // 16-17, big-endian.
    SavePictureJpeg(Small(), path, 90);
    Bytes bytes = ReadBytes(path);
    // Confirms that the first segment is a JFIF APP0 with its identifier at 6, so the fixed
    // offsets below are valid.
    ASSERT_TRUE(bytes.size() > 20 && bytes[3] == 0xE0 && std::memcmp(&bytes[6], "JFIF", 5) == 0);
    bytes[13] = static_cast<std::uint8_t>(unit);
    bytes[14] = static_cast<std::uint8_t>(x >> 8);
    bytes[15] = static_cast<std::uint8_t>(x);
    bytes[16] = static_cast<std::uint8_t>(y >> 8);
    bytes[17] = static_cast<std::uint8_t>(y);
    WriteBytes(path, bytes);
}

// The JPEG with segments put after its application segments.
void InsertJpegSegments(const std::string& path, const Bytes& segments) {
    // Skips APP0 to APP15 (0xE0 to 0xEF) after SOI, so the segments go in before the first other
    // marker.
    Bytes bytes = ReadBytes(path);
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at + 1] >= 0xE0 && bytes[at + 1] <= 0xEF) {
        at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), segments.begin(), segments.end());
    WriteBytes(path, bytes);
}

// In the 40-byte info header, pixels per metre in x sit at 38 and in y at 42, little-endian.
void WriteBmpWithPerMetre(const std::string& path, std::uint32_t x, std::uint32_t y) {
    SavePictureBmp(Small(), path);
    Bytes bytes = ReadBytes(path);
    for (int i = 0; i < 4; ++i) {
        bytes[38 + i] = static_cast<std::uint8_t>(x >> (8 * i));
        bytes[42 + i] = static_cast<std::uint8_t>(y >> (8 * i));
    }
    WriteBytes(path, bytes);
}

// ---- resolution

std::string Describe(const std::optional<QivResolution>& resolution) {
    // Turns a resolution into text, so each case compares plain strings and a mismatch prints
    // readably.
    if (!resolution) {
        return "none";
    }
    std::ostringstream text;
    text << resolution->x << " x " << resolution->y
         << (resolution->unit == QivResolution::Unit::kInch         ? " per inch"
             : resolution->unit == QivResolution::Unit::kCentimetre ? " per cm"
                                                                    : " proportion");
    return text.str();
}

// kPngWithout is a PNG with no pHYs chunk.
enum class SourceKind { kJpeg, kPng, kTiff, kBmp, kPngWithout };

struct ResolutionCase {
    const char* name;
    SourceKind kind;
    int unit;  // as the source's format writes it
    std::uint32_t x;
    std::uint32_t y;
    // What reading the source gives, then reading it back from each output.
    const char* read;
    const char* jpeg;
    const char* png;
    const char* tiff;
    const char* bmp;
};

class Resolution : public ::testing::TestWithParam<ResolutionCase> {};

// Builds the source in the format the case names and checks what opening reads. It then saves to
// all four formats with the opened companions and reads each resolution back.
TEST_P(Resolution, TravelsToEveryFormatAsItCanStateIt) {
    const ResolutionCase c = GetParam();
    const TempFolder dir;
    std::string source;
    switch (c.kind) {
        case SourceKind::kJpeg:
            source = dir / "source.jpg";
            WriteJpegWithDensity(source, c.unit, static_cast<int>(c.x), static_cast<int>(c.y));
            break;
        case SourceKind::kPng:
        case SourceKind::kPngWithout: {
            source = dir / "source.png";
            PngSource png;
            if (c.kind == SourceKind::kPng) {
                // kPngWithout leaves perMetre empty, so no pHYs chunk is written.
                png.perMetre = std::array<png_uint_32, 2>{c.x, c.y};
                png.unit = c.unit;
            }
            WriteSourcePng(source, png);
            break;
        }
        case SourceKind::kTiff: {
            source = dir / "source.tif";
            TiffOptions options;
            options.xResolution = static_cast<float>(c.x);
            options.yResolution = static_cast<float>(c.y);
            options.resolutionUnit = static_cast<std::uint16_t>(c.unit);
            WriteTiff(source, SmallRaster(), options);
            break;
        }
        case SourceKind::kBmp:
            source = dir / "source.bmp";
            WriteBmpWithPerMetre(source, c.x, c.y);
            break;
    }
    const QivOpenedPicture opened = QivOpenPicture(source);
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_EQ(Describe(opened.companions.resolution), c.read);

    const std::pair<QivFileFormat, const char*> outputs[] = {{QivFileFormat::Jpeg, c.jpeg},
                                                             {QivFileFormat::Png, c.png},
                                                             {QivFileFormat::Tiff, c.tiff},
                                                             {QivFileFormat::Bmp, c.bmp}};
    for (const auto& [format, expected] : outputs) {
        // The output is named out plus the format's first extension, so each format gets its own
        // file in the folder.
        const std::string output = dir / ("out" + QivFormatInfoOf(format)->extensions[0]);
        QivSaveSettings settings;
        settings.format = format;
        SavePicture(opened.bitmap, output, settings, opened.companions);
        EXPECT_EQ(Describe(QivReadPictureCompanions(output).resolution), expected) << output;
    }
}

// What the expectations give for a BMP, or for a TIFF from a source with no resolution.
constexpr const char* k72 = "72 x 72 per inch";

// 3780 per metre is about 96.01 per inch and reads as 96 per inch, while 4000 per metre reads as
// 40 per cm; the BMP's 5906 per metre reads as 150 per inch. A proportion survives JPEG, PNG and
// TIFF, but a BMP gets 72 per inch. A source that states none gets 72 per inch in TIFF and BMP.
INSTANTIATE_TEST_SUITE_P(
    Sources, Resolution,
    ::testing::Values(
        ResolutionCase{"JpegPerInch", SourceKind::kJpeg, 1, 300, 300, "300 x 300 per inch",
                       "300 x 300 per inch", "300 x 300 per inch", "300 x 300 per inch",
                       "300 x 300 per inch"},
        ResolutionCase{"JpegPerCentimetre", SourceKind::kJpeg, 2, 118, 59, "118 x 59 per cm",
                       "118 x 59 per cm", "118 x 59 per cm", "118 x 59 per cm", "118 x 59 per cm"},
        ResolutionCase{"JpegProportion", SourceKind::kJpeg, 0, 2, 1, "2 x 1 proportion",
                       "2 x 1 proportion", "2 x 1 proportion", "2 x 1 proportion", k72},
        // What libjpeg writes when told nothing says nothing.
        ResolutionCase{"JpegOneToOne", SourceKind::kJpeg, 0, 1, 1, "none", "none", "none", k72,
                       k72},
        ResolutionCase{"PngWholeInches", SourceKind::kPng, PNG_RESOLUTION_METER, 3780, 3780,
                       "96 x 96 per inch", "96 x 96 per inch", "96 x 96 per inch",
                       "96 x 96 per inch", "96 x 96 per inch"},
        ResolutionCase{"PngPerMetre", SourceKind::kPng, PNG_RESOLUTION_METER, 4000, 2000,
                       "40 x 20 per cm", "40 x 20 per cm", "40 x 20 per cm", "40 x 20 per cm",
                       "40 x 20 per cm"},
        ResolutionCase{"PngUnitUnknown", SourceKind::kPng, PNG_RESOLUTION_UNKNOWN, 3, 2,
                       "3 x 2 proportion", "3 x 2 proportion", "3 x 2 proportion",
                       "3 x 2 proportion", k72},
        ResolutionCase{"PngWithout", SourceKind::kPngWithout, 0, 0, 0, "none", "none", "none", k72,
                       k72},
        ResolutionCase{"TiffPerInch", SourceKind::kTiff, RESUNIT_INCH, 240, 180,
                       "240 x 180 per inch", "240 x 180 per inch", "240 x 180 per inch",
                       "240 x 180 per inch", "240 x 180 per inch"},
        ResolutionCase{"TiffPerCentimetre", SourceKind::kTiff, RESUNIT_CENTIMETER, 40, 40,
                       "40 x 40 per cm", "40 x 40 per cm", "40 x 40 per cm", "40 x 40 per cm",
                       "40 x 40 per cm"},
        ResolutionCase{"BmpWholeInches", SourceKind::kBmp, 0, 5906, 5906, "150 x 150 per inch",
                       "150 x 150 per inch", "150 x 150 per inch", "150 x 150 per inch",
                       "150 x 150 per inch"}),
    [](const ::testing::TestParamInfo<ResolutionCase>& info) { return info.param.name; });

// Writes the resolution as whole-number rationals and leaves out the unit when none is given. It
// also sets Make, which ATiffKeepsItsOwnEntries looks for after saving.
void SetExifResolution(const std::string& path, std::uint32_t x, std::uint32_t y,
                       std::optional<std::uint16_t> unit) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Make"] = "QivTest Camera";
    image->exifData()["Exif.Image.XResolution"] = Exiv2::URational(x, 1);
    image->exifData()["Exif.Image.YResolution"] = Exiv2::URational(y, 1);
    if (unit) {
        image->exifData()["Exif.Image.ResolutionUnit"] = *unit;
    }
    image->writeMetadata();
}

// A file that states no resolution of its own may state it in EXIF, in
// inches when it names no unit; its own, when it has one, comes first.
TEST(ResolutionFromExif, TakenWhenTheFileStatesNone) {
    const TempFolder dir;
    const struct {
        std::optional<std::uint16_t> unit;
        const char* expected;
    } cases[] = {{2, "200 x 100 per inch"}, {3, "200 x 100 per cm"}, {{}, "200 x 100 per inch"}};
    for (const auto& c : cases) {
        const std::string path = dir / "exif.jpg";
        SavePictureJpeg(Small(), path, 90);
        SetExifResolution(path, 200, 100, c.unit);
        EXPECT_EQ(Describe(QivReadPictureCompanions(path).resolution), c.expected);
    }
    // A PNG with no pHYs takes its resolution from EXIF as well.
    const std::string png = dir / "exif.png";
    WriteSourcePng(png, {});
    SetExifResolution(png, 200, 100, 2);
    EXPECT_EQ(Describe(QivReadPictureCompanions(png).resolution), "200 x 100 per inch");

    // Both JFIF's 300 per inch and EXIF's 200 x 100 are present, and the JFIF value wins.
    const std::string both = dir / "both.jpg";
    WriteJpegWithDensity(both, 1, 300, 300);
    SetExifResolution(both, 200, 100, 2);
    EXPECT_EQ(Describe(QivReadPictureCompanions(both).resolution), "300 x 300 per inch");
}

// A TIFF states the resolution in its own entries, which the source's EXIF
// entries do not overwrite when the metadata is written into it.
TEST(ResolutionFromExif, ATiffKeepsItsOwnEntries) {
    const TempFolder dir;
    const std::string source = dir / "both.jpg";
    WriteJpegWithDensity(source, 1, 300, 300);
    SetExifResolution(source, 200, 100, 3);
    // The source states 300 per inch in JFIF and 200 x 100 per cm in EXIF.
    const QivOpenedPicture opened = QivOpenPicture(source);
    ASSERT_EQ(opened.result, kQivLoaded);
    ASSERT_NE(opened.companions.metadata, nullptr);
    QivSaveSettings settings;
    settings.format = QivFileFormat::Tiff;
    SavePicture(opened.bitmap, dir / "out.tif", settings, opened.companions);

    // Reads the entries with libtiff itself, so the TIFF's own tags are checked rather than what
    // the reader of this code makes of them.
    TIFF* tiff = TIFFOpen((dir / "out.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    float x = 0;
    float y = 0;
    std::uint16_t unit = 0;
    // TIFFGetField returns 1 when the tag is present.
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
    TIFFClose(tiff);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(unit, RESUNIT_INCH);
    // The rest of the EXIF came along.
    auto image = Exiv2::ImageFactory::open(dir / "out.tif");
    image->readMetadata();
    const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
    ASSERT_NE(make, image->exifData().end());
    EXPECT_EQ(make->toString(), "QivTest Camera");
}

// ---- a PNG's colour chunks and texts

QivPictureText Text(const char* keyword, std::string text, bool compressed = false) {
    // A plain text, written as tEXt, or as zTXt when compressed.
    QivPictureText made;
    made.keyword = keyword;
    made.text = std::move(text);
    made.compressed = compressed;
    return made;
}

// An iTXt text with a language tag and a translated keyword; compressed chooses a compressed iTXt.
QivPictureText International(const char* keyword, std::string text, const char* language,
                             const char* translated, bool compressed = false) {
    QivPictureText made = Text(keyword, std::move(text), compressed);
    made.international = true;
    made.language = language;
    made.translatedKeyword = translated;
    return made;
}

// Eight values in the order png_set_cHRM_fixed takes them, compared again through QivPngColour.
constexpr std::array<png_fixed_point, 8> kPrimaries = {31270, 32900, 64000, 33000,
                                                       30000, 60000, 15000, 6000};

// A PNG from another program: colour chunks, texts of the three kinds
// before its pixels and after them, and metadata, which Exiv2 writes as
// texts of its own.
PngSource TextsAndColours() {
    // Sets gamma, chromaticities and an sRGB intent together, with texts of all kinds: a
    // compressed text over 300 bytes, an iTXt, and, after the pixels, a compressed iTXt.
    PngSource source;
    source.gamma = 45455;
    source.primaries = kPrimaries;
    source.srgbIntent = PNG_sRGB_INTENT_RELATIVE;
    source.before = {Text("Title", "Harbour at dusk"),
                     Text("Disclaimer", std::string(300, 'w') + " long and compressed", true),
                     International("Author", "Zo\xC3\xA9 Dupont", "fr", "Auteur")};
    source.after = {
        Text("Comment", "Written after the pixels"),
        International("Copyright", "\xC2\xA9 2024 Zo\xC3\xA9", "fr-CA", "Droit d'auteur", true)};
    return source;
}

// Before-pixel texts first, then after-pixel ones: the order that opening is expected to list them
// in.
std::vector<QivPictureText> AllTexts(const PngSource& source) {
    std::vector<QivPictureText> texts = source.before;
    texts.insert(texts.end(), source.after.begin(), source.after.end());
    return texts;
}

// writeMetadata rewrites the file in place. In a PNG, Exiv2 stores the EXIF as a text of its own,
// which the PNG-to-PNG test looks for.
void AddExifAndXmp(const std::string& path) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Make"] = "QivTest Camera";
    image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    image->xmpData()["Xmp.xmp.CreatorTool"] = "QivTest";
    image->writeMetadata();
}

// Gives "type keyword" strings such as "zTXt Disclaimer", so chunk kinds and names can be compared
// apart from their contents.
std::vector<std::string> TextKeywords(const std::vector<PngChunk>& chunks) {
    std::vector<std::string> keywords;
    for (const PngChunk& chunk : chunks) {
        if (IsTextChunk(chunk)) {
            keywords.push_back(chunk.type + " " + Keyword(chunk));
        }
    }
    return keywords;
}

TEST(PngCompanions, ColourChunksAndTextsAreKeptPngToPng) {
    const TempFolder dir;
    const PngSource source = TextsAndColours();
    WriteSourcePng(dir / "source.png", source);
    AddExifAndXmp(dir / "source.png");
    // The texts after the pixels are there, and so are Exiv2's.
    const std::vector<std::string> sourceKeywords =
        TextKeywords(PngChunks(ReadBytes(dir / "source.png")));
    // Exiv2 wrote the source's EXIF as a compressed text.
    ASSERT_NE(std::find(sourceKeywords.begin(), sourceKeywords.end(), "zTXt Raw profile type exif"),
              sourceKeywords.end());

    const QivOpenedPicture opened = QivOpenPicture(dir / "source.png");
    ASSERT_EQ(opened.result, kQivLoaded);
    EXPECT_EQ(opened.companions.texts, AllTexts(source));
    QivPngColour colour;
    colour.gamma = 45455;
    colour.primaries = kPrimaries;
    colour.srgbIntent = PNG_sRGB_INTENT_RELATIVE;
    EXPECT_EQ(opened.companions.pngColour, colour);

    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    // SavePicture returns a note. Empty means nothing was left out; LongExif expects one when
    // something is.
    ASSERT_EQ(SavePicture(opened.bitmap, dir / "out.png", settings, opened.companions), "");
    const QivPictureCompanions back = QivReadPictureCompanions(dir / "out.png");
    EXPECT_EQ(back.texts, AllTexts(source));
    EXPECT_EQ(back.pngColour, colour);

    // Each text once, all before the pixels, in the kind it came in; the
    // metadata once, as Exiv2 writes it, with the EXIF in eXIf.
    const std::vector<PngChunk> chunks = PngChunks(ReadBytes(dir / "out.png"));
    // Exiv2's raw-profile text is not expected in the output: the EXIF goes to eXIf, and the XMP
    // becomes a single iTXt.
    const std::vector<std::string> expected = {"tEXt Title",     "zTXt Disclaimer",
                                               "iTXt Author",    "tEXt Comment",
                                               "iTXt Copyright", "iTXt XML:com.adobe.xmp"};
    std::vector<std::string> keywords = TextKeywords(chunks);
    // Sorting both lists compares the kinds and names without fixing their order.
    std::sort(keywords.begin(), keywords.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keywords, sorted);
    const int pixels = IndexOf(chunks, "IDAT");
    // From the first IDAT on there must be no text, so the after-pixel texts must have moved
    // ahead. If there is no IDAT, IndexOf gives -1 and every chunk is checked.
    for (int i = pixels; i < static_cast<int>(chunks.size()); ++i) {
        EXPECT_FALSE(IsTextChunk(chunks[static_cast<std::size_t>(i)])) << Keyword(chunks[i]);
    }
    for (const char* type : {"gAMA", "cHRM", "sRGB", "eXIf"}) {
        const int at = IndexOf(chunks, type);
        // at must be above 0 because IHDR is always chunk 0.
        EXPECT_TRUE(at > 0 && at < pixels) << type;
    }
}

// A PNG with only an sRGB chunk gets no gAMA or cHRM it did not have.
TEST(PngCompanions, AnSrgbChunkAloneStaysAlone) {
    const TempFolder dir;
    PngSource source;
    source.srgbIntent = PNG_sRGB_INTENT_PERCEPTUAL;
    WriteSourcePng(dir / "source.png", source);
    const QivOpenedPicture opened = QivOpenPicture(dir / "source.png");
    ASSERT_EQ(opened.result, kQivLoaded);
    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    SavePicture(opened.bitmap, dir / "out.png", settings, opened.companions);
    const std::vector<PngChunk> chunks = PngChunks(ReadBytes(dir / "out.png"));
    EXPECT_NE(IndexOf(chunks, "sRGB"), -1);
    EXPECT_EQ(IndexOf(chunks, "gAMA"), -1);
    EXPECT_EQ(IndexOf(chunks, "cHRM"), -1);
}

// A profile says all an sRGB chunk would: the two are not written together.
TEST(PngCompanions, NoSrgbChunkBesideAProfile) {
    const TempFolder dir;
    WriteSourcePng(dir / "source.png", TextsAndColours());
    QivOpenedPicture opened = QivOpenPicture(dir / "source.png");
    ASSERT_EQ(opened.result, kQivLoaded);
    ASSERT_TRUE(opened.companions.pngColour.srgbIntent);
    // A new profile goes in while the companions still hold the source's sRGB intent.
    opened.companions.iccProfile = IccProfile("Display P3 (test)");
    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    SavePicture(opened.bitmap, dir / "out.png", settings, opened.companions);
    const std::vector<PngChunk> chunks = PngChunks(ReadBytes(dir / "out.png"));
    EXPECT_NE(IndexOf(chunks, "iCCP"), -1);
    EXPECT_EQ(IndexOf(chunks, "sRGB"), -1);
    EXPECT_EQ(QivReadPictureCompanions(dir / "out.png").iccProfile, opened.companions.iccProfile);
}

// ---- a JPEG's comments

Bytes Comment(const std::string& text) {
    // 0xFE is the JPEG comment (COM) marker.
    return JpegSegmentBytes(0xFE, Bytes(text.begin(), text.end()));
}

// Comments in file order, taken only from the segments before the first scan.
std::vector<std::string> CommentsIn(const std::string& path) {
    std::vector<std::string> comments;
    for (const JpegSegment& segment : JpegSegmentsOf(ReadBytes(path))) {
        if (segment.marker == 0xFE) {
            comments.emplace_back(segment.data.begin(), segment.data.end());
        }
    }
    return comments;
}

TEST(JpegComments, TravelBetweenJpegAndPng) {
    const TempFolder dir;
    const std::string source = dir / "source.jpg";
    SavePictureJpeg(Small(), source, 90);
    // The literal is split so the hex escape before it does not take the following 'e' as one more
    // hex digit.
    const std::string accented =
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln";
    Bytes comments = Comment("Harbour at dusk");
    const Bytes second = Comment(accented);
    comments.insert(comments.end(), second.begin(), second.end());
    AddExifAndXmp(source);
    // Inserted after the APP segments, so after the EXIF and XMP that Exiv2 added.
    InsertJpegSegments(source, comments);
    const QivOpenedPicture opened = QivOpenPicture(source);
    ASSERT_NE(opened.companions.metadata, nullptr);
    ASSERT_EQ(opened.result, kQivLoaded);
    const std::vector<QivPictureText> expected = {Text("Comment", "Harbour at dusk"),
                                                  Text("Comment", accented)};
    // Each COM segment becomes a Comment text, in file order.
    EXPECT_EQ(opened.companions.texts, expected);

    // Default settings write a JPEG here.
    QivSaveSettings jpeg;
    SavePicture(opened.bitmap, dir / "out.jpg", jpeg, opened.companions);
    EXPECT_EQ(CommentsIn(dir / "out.jpg"), (std::vector<std::string>{"Harbour at dusk", accented}));

    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    SavePicture(opened.bitmap, dir / "out.png", png, opened.companions);
    std::vector<std::string> texts;
    // Every text in the PNG must be a Comment; saving adds no other texts.
    for (const QivPictureText& text : QivReadPictureCompanions(dir / "out.png").texts) {
        EXPECT_EQ(text.keyword, "Comment");
        texts.push_back(text.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Harbour at dusk", accented}));

    // A PNG's comment becomes a JPEG's; its other texts have no place there.
    const QivOpenedPicture fromPng = QivOpenPicture(dir / "out.png");
    QivPictureCompanions withTitle = fromPng.companions;
    // A Title placed first shows that only Comment texts become COM segments and that the comments
    // keep their order.
    withTitle.texts.insert(withTitle.texts.begin(), Text("Title", "Not a comment"));
    SavePicture(fromPng.bitmap, dir / "again.jpg", jpeg, withTitle);
    EXPECT_EQ(CommentsIn(dir / "again.jpg"),
              (std::vector<std::string>{"Harbour at dusk", accented}));
}

// A comment longer than one segment holds goes whole, over several, and
// the metadata written beside it leaves it so; in a PNG, the metadata
// leaves the texts as they were, whatever their names and sizes.
TEST(JpegComments, ALongCommentIsSplitNotCut) {
    const TempFolder dir;
    std::string comment;
    // Numbers separated by spaces, past 150000 characters, so any cut or reordering at a split
    // changes the joined text.
    for (int i = 0; comment.size() < 150000; ++i) {
        comment += std::to_string(i) + ' ';
    }
    PngSource source;
    source.before = {Text("Comment", comment, true), Text("Description", "Harbour", true),
                     International("Title", "Hafen", "de", "Titel")};
    WriteSourcePng(dir / "source.png", source);
    QivOpenedPicture opened = QivOpenPicture(dir / "source.png");
    ASSERT_EQ(opened.result, kQivLoaded);
    // The compressed texts read back unchanged.
    ASSERT_EQ(opened.companions.texts, source.before);
    SavePictureJpeg(Small(), dir / "camera.jpg", 90);
    AddExifAndXmp(dir / "camera.jpg");
    // Metadata from another JPEG replaces the PNG's, so EXIF and XMP are written beside the long
    // comment.
    opened.companions.metadata = QivPictureMetadata::Read(dir / "camera.jpg");
    ASSERT_NE(opened.companions.metadata, nullptr);

    QivSaveSettings jpeg;
    ASSERT_NO_THROW(SavePicture(opened.bitmap, dir / "out.jpg", jpeg, opened.companions));
    const std::vector<std::string> segments = CommentsIn(dir / "out.jpg");
    ASSERT_EQ(segments.size(), 3u);  // the other texts are not comments
    // A segment's length field holds at most 65535 and counts its own two bytes, leaving 65533
    // bytes of text. Over 150000 bytes therefore need 3 segments, since 2 x 65533 = 131066.
    EXPECT_EQ(segments[0].size(), 65533u);
    std::string joined;
    for (const std::string& segment : segments) {
        joined += segment;
    }
    EXPECT_EQ(joined, comment);
    QivBitmap back;
    // The whole file must still decode.
    EXPECT_EQ(LoadPicture(back, dir / "out.jpg"), kQivLoaded);
    EXPECT_NE(QivPictureMetadata::Read(dir / "out.jpg"), nullptr);

    QivSaveSettings png;
    png.format = QivFileFormat::Png;
    ASSERT_NO_THROW(SavePicture(opened.bitmap, dir / "out.png", png, opened.companions));
    // Writing the metadata into the PNG leaves the three texts, the long compressed Comment
    // included, as they were.
    EXPECT_EQ(QivReadPictureCompanions(dir / "out.png").texts, opened.companions.texts);
}

// ---- EXIF in a PNG's eXIf chunk

TEST(PngExif, GoesInAnExifChunkBeforeThePixels) {
    const TempFolder dir;
    SavePictureJpeg(Small(), dir / "camera.jpg", 90);
    AddExifAndXmp(dir / "camera.jpg");
    const QivOpenedPicture opened = QivOpenPicture(dir / "camera.jpg");
    ASSERT_EQ(opened.result, kQivLoaded);
    QivSaveSettings settings;
    settings.format = QivFileFormat::Png;
    SavePicture(opened.bitmap, dir / "out.png", settings, opened.companions);

    const std::vector<PngChunk> chunks = PngChunks(ReadBytes(dir / "out.png"));
    const int exif = IndexOf(chunks, "eXIf");
    EXPECT_TRUE(exif > 0 && exif < IndexOf(chunks, "IDAT"));
    for (const PngChunk& chunk : chunks) {
        // rfind with position 0 tests whether the keyword starts with the text; no Exiv2
        // raw-profile text may be left.
        EXPECT_FALSE(IsTextChunk(chunk) && Keyword(chunk).rfind("Raw profile type", 0) == 0)
            << Keyword(chunk);
    }
    auto image = Exiv2::ImageFactory::open(dir / "out.png");
    image->readMetadata();
    for (const char* key : {"Exif.Image.Make", "Exif.Photo.DateTimeOriginal"}) {
        const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
        ASSERT_NE(found, image->exifData().end()) << key;
        EXPECT_EQ(found->toString(),
                  key == std::string("Exif.Image.Make") ? "QivTest Camera" : "2024:05:06 07:08:09");
    }
}

// ---- XMP too large for one JPEG segment

constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
// 35 bytes with its NUL. In an extension segment, it is followed by the 32-character name.
constexpr char kExtensionSignature[] = "http://ns.adobe.com/xmp/extension/";

// About 100000 characters: more than one APP1 segment's 65533 bytes can hold.
std::string Instructions() {
    std::string text;
    for (int i = 0; text.size() < 100000; ++i) {
        text += "step " + std::to_string(i) + "; ";
    }
    return text;
}

// Upper-case hex of the MD5 digest, 32 characters, in the same form as the name in the extension
// segments.
std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char two[3];
        // sizeof two leaves room for two digits and the NUL.
        std::snprintf(two, sizeof two, "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

// A JPEG saved from a picture whose XMP holds 100 KB of text.
class ExtendedXmp : public ::testing::Test {
  protected:
    // Makes a PNG source with the large XMP, opens it, and saves it with default settings as
    // out.jpg, the file every test here reads.
    void SetUp() override {
        WriteSourcePng(dir_ / "source.png", {});
        auto image = Exiv2::ImageFactory::open(dir_ / "source.png");
        image->readMetadata();
        image->xmpData()["Xmp.xmp.CreatorTool"] = "QivTest";
        image->xmpData()["Xmp.photoshop.Instructions"] = instructions_;
        image->writeMetadata();
        const QivOpenedPicture opened = QivOpenPicture(dir_ / "source.png");
        ASSERT_EQ(opened.result, kQivLoaded);
        ASSERT_NE(opened.companions.metadata, nullptr);
        SavePicture(opened.bitmap, Jpeg(), QivSaveSettings(), opened.companions);
    }
    std::string Jpeg() const { return dir_ / "out.jpg"; }

    // The XMP of the picture saved as a PNG after opening the JPEG.
    Exiv2::XmpData ThroughPng() {
        const QivOpenedPicture opened = QivOpenPicture(Jpeg());
        EXPECT_EQ(opened.result, kQivLoaded);
        QivSaveSettings settings;
        settings.format = QivFileFormat::Png;
        SavePicture(opened.bitmap, dir_ / "again.png", settings, opened.companions);
        auto image = Exiv2::ImageFactory::open(dir_ / "again.png");
        image->readMetadata();
        return image->xmpData();
    }

    // "(none)" stands for a missing key, so a comparison prints readably.
    static std::string Value(const Exiv2::XmpData& xmp, const char* key) {
        const auto found = xmp.findKey(Exiv2::XmpKey(key));
        return found == xmp.end() ? std::string("(none)") : found->toString();
    }
    // True for any XMP key that contains HasExtendedXMP, the property that names the extension in
    // the main packet.
    static bool HasNote(const Exiv2::XmpData& xmp) {
        return std::any_of(xmp.begin(), xmp.end(), [](const Exiv2::Xmpdatum& datum) {
            return datum.key().find("HasExtendedXMP") != std::string::npos;
        });
    }

    TempFolder dir_;
    const std::string instructions_ = Instructions();
};

TEST_F(ExtendedXmp, MainPacketNamesTheRestByItsDigest) {
    const std::vector<JpegSegment> segments = JpegSegmentsOf(ReadBytes(Jpeg()));
    int main = -1;
    std::string packet;
    std::string guid;
    std::string joined;
    std::uint32_t whole = 0;
    // Only APP1 segments (0xE1) can hold XMP; the two signatures tell the main packet from the
    // extension portions.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const JpegSegment& segment = segments[i];
        if (segment.marker != 0xE1) {
            continue;
        }
        if (Begins(segment.data, kXmpSignature, sizeof kXmpSignature)) {
            EXPECT_EQ(main, -1) << "two main packets";
            main = static_cast<int>(i);
            // The packet follows the signature and its NUL.
            packet.assign(segment.data.begin() + sizeof kXmpSignature, segment.data.end());
        } else if (Begins(segment.data, kExtensionSignature, sizeof kExtensionSignature)) {
            EXPECT_GT(static_cast<int>(i), main) << "an extension before the main packet";
            // After the signature come a 32-byte name, a 4-byte total length, the 4-byte offset of
            // this portion and then its data, 40 bytes ahead of the data.
            const std::uint8_t* p = segment.data.data() + sizeof kExtensionSignature;
            const std::string name(reinterpret_cast<const char*>(p), 32);
            // The first portion sets the name and total length that the others must repeat.
            if (guid.empty()) {
                guid = name;
                whole = BigEndian32(p + 32);
            }
            EXPECT_EQ(name, guid);
            EXPECT_EQ(BigEndian32(p + 32), whole);
            // Each portion's offset must equal the bytes joined so far, so the portions are in
            // order and leave no gaps.
            EXPECT_EQ(BigEndian32(p + 36), joined.size()) << "portions out of order";
            joined.append(reinterpret_cast<const char*>(p + 40),
                          segment.data.size() - sizeof kExtensionSignature - 40);
        }
    }
    ASSERT_NE(main, -1);
    EXPECT_LE(packet.size(), 65502u);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.size(), whole);
    // The name is the MD5 of the whole extended part.
    EXPECT_EQ(Md5Hex(joined), guid);
    // The main packet must name that digest in its HasExtendedXMP property.
    EXPECT_NE(packet.find("HasExtendedXMP=\"" + guid + "\""), std::string::npos) << packet;
    EXPECT_NE(packet.find("QivTest"), std::string::npos);
    EXPECT_NE(joined.find(instructions_), std::string::npos);

    // When exiftool is installed, it reads the property as an independent check.
    if (HaveTool("exiftool")) {
        const std::string out = dir_ / "instructions.txt";
        ASSERT_TRUE(RunCommand("exiftool -b -XMP-photoshop:Instructions " + Quoted(Jpeg()) + " > " +
                               Quoted(out)));
        const Bytes read = ReadBytes(out);
        EXPECT_EQ(std::string(read.begin(), read.end()), instructions_);
    }
}

TEST_F(ExtendedXmp, IsReadWholeAndWrittenWholeWithoutTheNote) {
    // Reading the JPEG's metadata must succeed before the PNG trip.
    const auto metadata = QivPictureMetadata::Read(Jpeg());
    ASSERT_NE(metadata, nullptr);
    const Exiv2::XmpData xmp = ThroughPng();
    EXPECT_EQ(Value(xmp, "Xmp.photoshop.Instructions"), instructions_);
    EXPECT_EQ(Value(xmp, "Xmp.xmp.CreatorTool"), "QivTest");
    // The PNG holds the XMP in one piece, so the note pointing to an extension is not carried
    // over.
    EXPECT_FALSE(HasNote(xmp));
}

// An extension that does not match its name, or lacks a portion, is left
// out; the picture and the main packet are not.
TEST_F(ExtendedXmp, ADamagedExtensionIsLeftOut) {
    const Bytes saved = ReadBytes(Jpeg());
    // Where each extension segment begins in the file.
    std::vector<std::size_t> extensions;
    // Walks the segments up to the first scan and records the file offset of each APP1 whose
    // contents begin with the 35-byte extension signature.
    for (std::size_t at = 2; at + 4 <= saved.size() && saved[at + 1] != 0xDA;) {
        const Bytes head(saved.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         saved.begin() + static_cast<std::ptrdiff_t>(at + 4 + 35));
        if (saved[at + 1] == 0xE1 && Begins(head, kExtensionSignature, 35)) {
            extensions.push_back(at);
        }
        at += 2 + (std::size_t{saved[at + 2]} << 8 | saved[at + 3]);
    }
    // At least two extension segments are needed, so removing the last one leaves a portion
    // missing rather than no extension at all.
    ASSERT_GE(extensions.size(), 2u);
    for (const bool wrongName : {true, false}) {
        Bytes bytes = saved;
        const std::size_t last = extensions.back();
        if (wrongName) {
            // last + 4 skips the marker and the length, and + 35 skips the signature, reaching the
            // first character of the name. Swapping it between A and B makes the name differ from
            // the digest.
            std::uint8_t& digit = bytes[last + 4 + 35];
            digit = digit == 'A' ? 'B' : 'A';
        } else {
            // The segment ends where its length field says. The whole segment is removed, so one
            // portion is missing.
            const std::size_t end =
                last + 2 + (std::size_t{bytes[last + 2]} << 8 | bytes[last + 3]);
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(last),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        WriteBytes(Jpeg(), bytes);
        const Exiv2::XmpData xmp = ThroughPng();
        // The extended property is dropped, while CreatorTool from the main packet stays.
        EXPECT_EQ(Value(xmp, "Xmp.photoshop.Instructions"), "(none)") << wrongName;
        EXPECT_EQ(Value(xmp, "Xmp.xmp.CreatorTool"), "QivTest") << wrongName;
        EXPECT_FALSE(HasNote(xmp)) << wrongName;
    }
}

// ---- EXIF a JPEG cannot hold

TEST(LongExif, IsLeftOutOfAJpegWithItsNameSaidAndKeptElsewhere) {
    const TempFolder dir;
    WriteTiff(dir / "source.tif", SmallRaster(), {});
    // 200000 bytes cannot fit in one JPEG APP1 segment, which holds at most 65533.
    const std::string description(200000, 'd');
    {
        // The scope closes the Exiv2 image before the file is opened again.
        auto image = Exiv2::ImageFactory::open(dir / "source.tif");
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "QivTest Camera";
        image->exifData()["Exif.Image.ImageDescription"] = description;
        image->writeMetadata();
    }
    const QivOpenedPicture opened = QivOpenPicture(dir / "source.tif");
    ASSERT_EQ(opened.result, kQivLoaded);
    ASSERT_NE(opened.companions.metadata, nullptr);
    // The note for the JPEG counts 200,001 bytes for the 200,000-character string; PNG and TIFF
    // keep the value and return no note.
    const struct {
        QivFileFormat format;
        const char* name;
        const char* note;
        bool kept;
    } cases[] = {{QivFileFormat::Jpeg, "out.jpg",
                  "EXIF values too large for a JPEG were left out: ImageDescription (200,001 "
                  "bytes)",
                  false},
                 {QivFileFormat::Png, "out.png", "", true},
                 {QivFileFormat::Tiff, "out.tif", "", true}};
    for (const auto& c : cases) {
        QivSaveSettings settings;
        settings.format = c.format;
        // The returned note is compared with each case's note.
        EXPECT_EQ(SavePicture(opened.bitmap, dir / c.name, settings, opened.companions), c.note);
        auto image = Exiv2::ImageFactory::open(dir / c.name);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
        ASSERT_NE(make, exif.end()) << c.name;
        EXPECT_EQ(make->toString(), "QivTest Camera");
        const auto kept = exif.findKey(Exiv2::ExifKey("Exif.Image.ImageDescription"));
        // Make must be in every output, the description only where the case expects it to be kept.
        EXPECT_EQ(kept != exif.end() && kept->toString() == description, c.kept) << c.name;
        QivBitmap back;
        // Each output must still load as a picture.
        EXPECT_EQ(LoadPicture(back, dir / c.name), kQivLoaded);
    }
}

}  // namespace
