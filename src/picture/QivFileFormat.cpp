/*
 * Holds the one table of picture formats and answers every question about formats from it: which
 * row a file name, a file's first bytes, an enum value, a dialog filter or a typed word points to,
 * and which names and filters the dialogs show. The small wrappers at the top adapt readers and
 * writers with other signatures to the row's function-pointer types. Lookups return pointers into
 * a function-local static table, built on first use and never changed, so those pointers stay
 * valid and can be compared by identity.
 */
#include "picture/QivFileFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "picture/QivBmpFile.h"
#include "picture/QivHeifFile.h"
#include "picture/QivJpegFile.h"
#include "picture/QivJpegHeader.h"
#include "picture/QivPngFile.h"
#include "picture/QivRawFile.h"
#include "picture/QivSavePicture.h"
#include "picture/QivTiffFile.h"

namespace {

// The BMP reader gives only a load result; it is wrapped with an empty message so it fits the read
// pointer.
QivReadStatus ReadBmp(int fd, QivBitmap& bitmap, QivReadProgress& progress) {
    return {QivReadBmp(fd, bitmap, progress), {}};
}

QivReadStatus ReadBmpRows(int fd, QivRowSink& sink, QivReadProgress& progress) {
    return {QivReadBmpRows(fd, sink, progress), {}};
}

// The writer wrappers: JPEG takes quality and chroma from settings, the others ignore settings,
// and BMP takes only the resolution from companions.
void WriteJpegRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                   const QivSaveSettings& settings, const QivPictureCompanions& companions,
                   QivSafeSave& save) {
    QivWriteJpegRows(width, height, rows, settings.quality, save, settings.chroma, &companions);
}

void WritePngRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                  const QivSaveSettings&, const QivPictureCompanions& companions,
                  QivSafeSave& save) {
    QivWritePngRows(width, height, rows, companions, save);
}

void WriteTiffRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                   const QivSaveSettings&, const QivPictureCompanions& companions,
                   QivSafeSave& save) {
    QivWriteTiffRows(width, height, rows, companions, save);
}

void WriteBmpRows(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                  const QivSaveSettings&, const QivPictureCompanions& companions,
                  QivSafeSave& save) {
    QivWriteBmpRows(width, height, rows, save, companions.resolution);
}

void WriteJpeg(const QivBitmap& bitmap, const QivSaveSettings& settings,
               const QivPictureCompanions& companions, QivSafeSave& save) {
    QivWriteJpeg(bitmap, settings.quality, save, settings.chroma, &companions);
}

void WritePng(const QivBitmap& bitmap, const QivSaveSettings&,
              const QivPictureCompanions& companions, QivSafeSave& save) {
    QivWritePng(bitmap, companions, save);
}

void WriteTiff(const QivBitmap& bitmap, const QivSaveSettings&,
               const QivPictureCompanions& companions, QivSafeSave& save) {
    QivWriteTiff(bitmap, companions, save);
}

void WriteBmp(const QivBitmap& bitmap, const QivSaveSettings&,
              const QivPictureCompanions& companions, QivSafeSave& save) {
    QivWriteBmp(bitmap, save, companions.resolution);
}

// An ISO base media file (HEIF, AVIF, CR3) begins with its ftyp box: its
// size, "ftyp", then the major brand.
bool HasMajorBrand(const std::uint8_t* head, std::size_t size,
                   std::initializer_list<const char*> brands) {
    // Twelve bytes are needed: four of box size (not checked), the four of ftyp, and four of brand
    // at offset 8.
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) {
        return false;
    }
    return std::any_of(brands.begin(), brands.end(),
                       [head](const char* brand) { return std::memcmp(head + 8, brand, 4) == 0; });
}

bool IsHeifContent(const std::uint8_t* head, std::size_t size) {
    return HasMajorBrand(
        head, size,
        {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"});
}

// Canon's CR3; the other raw files with a magic of their own are in the
// table, and the many built on TIFF are told by their name (see
// QivLoadPicture).
bool IsRawContent(const std::uint8_t* head, std::size_t size) {
    return HasMajorBrand(head, size, {"crx "});
}

std::string Lower(std::string text) {
    // Each char goes through unsigned char, since tolower and toupper accept only values an
    // unsigned char can hold, or EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

std::string QivFormatInfo::DialogFilter() const {
    std::string patterns;
    for (const std::string& extension : extensions) {
        // For .jpg and .jpeg this builds "*.jpg *.JPG *.jpeg *.JPEG"; only the first pattern has
        // no leading space.
        patterns += (patterns.empty() ? "*" : " *") + Lower(extension) + " *" + Upper(extension);
    }
    return std::string(name) + " file (" + patterns + ")";
}

const std::vector<QivFormatInfo>& QivFormatInfos() {
    // Row order is the order dialogs and lists show, and the order QivFormatOfContent tries. Magic
    // strings holding a NUL byte are built with an explicit length, because a plain literal would
    // end at the NUL. HEIF has no fixed magic and RAW adds a matcher, both through matchesContent.
    // A null write and writeRows keep both out of QivIsWritten.
    static const std::vector<QivFormatInfo> formats{
        {QivFileFormat::Jpeg,
         "JPEG",
         {".jpg", ".jpeg"},
         {std::string("\xFF\xD8\xFF", 3)},
         {"image/jpeg"},
         "Opening JPEG file",
         QivReadJpeg,
         WriteJpeg,
         QivReadJpegCompanions,
         true,
         QivReadJpegRows,
         WriteJpegRows,
         nullptr,
         false},
        {QivFileFormat::Png,
         "PNG",
         {".png"},
         {std::string("\x89PNG\r\n\x1A\n", 8)},
         {"image/png"},
         "Opening PNG file",
         QivReadPng,
         WritePng,
         QivReadPngCompanions,
         true,
         QivReadPngRows,
         WritePngRows,
         nullptr,
         false},
        {QivFileFormat::Tiff,
         "TIFF",
         {".tif", ".tiff"},
         {std::string("II*\0", 4), std::string("MM\0*", 4), std::string("II+\0", 4),
          std::string("MM\0+", 4)},
         {"image/tiff"},
         "Opening TIFF file",
         QivReadTiff,
         WriteTiff,
         QivReadTiffCompanions,
         true,
         QivReadTiffRows,
         WriteTiffRows,
         nullptr,
         false},
        {QivFileFormat::Bmp,
         "BMP",
         {".bmp"},
         {"BM"},
         {"image/bmp"},
         "Opening BMP file",
         ReadBmp,
         WriteBmp,
         QivReadBmpCompanions,
         false,
         ReadBmpRows,
         WriteBmpRows,
         nullptr,
         false},
        {QivFileFormat::Heif,
         "HEIF",
         {".heic", ".heif", ".hif", ".avif"},
         {},
         {"image/heif", "image/avif"},
         "Opening HEIF file",
         QivReadHeif,
         nullptr,
         QivReadHeifCompanions,
         true,
         QivReadHeifRows,
         nullptr,
         IsHeifContent,
         true},
        {QivFileFormat::Raw,
         "RAW",
         {".cr2", ".cr3", ".nef", ".nrw", ".arw", ".dng", ".raf", ".orf", ".rw2", ".pef", ".raw"},
         {"FUJIFILM", "IIRO", "MMOR", std::string("IIU\0", 4)},
         {"image/x-canon-cr2", "image/x-canon-cr3", "image/x-nikon-nef", "image/x-nikon-nrw",
          "image/x-sony-arw", "image/x-adobe-dng", "image/x-fuji-raf", "image/x-olympus-orf",
          "image/x-panasonic-rw2", "image/x-pentax-pef", "image/x-panasonic-rw"},
         "Opening RAW file",
         QivReadRaw,
         nullptr,
         QivReadRawCompanions,
         true,
         QivReadRawRows,
         nullptr,
         IsRawContent,
         true},
    };
    return formats;
}

// The extension is the last dot of the name's last part and what follows.
const QivFormatInfo* QivFormatOfName(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    const auto dot = fileName.rfind('.');
    // No dot, or a last dot before the last slash, gives nullptr: "dir.d/file" has no extension,
    // while "photo.JPG" gives ".jpg".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return nullptr;
    }
    // Table extensions are lower case, so lowering the name's extension makes the match
    // case-blind; "photo.tar.gz" looks up only ".gz".
    const std::string extension = Lower(fileName.substr(dot));
    for (const QivFormatInfo& format : QivFormatInfos()) {
        if (std::find(format.extensions.begin(), format.extensions.end(), extension) !=
            format.extensions.end()) {
            return &format;
        }
    }
    return nullptr;
}

const QivFormatInfo* QivFormatOfContent(const std::uint8_t* head, std::size_t size) {
    for (const QivFormatInfo& format : QivFormatInfos()) {
        // Within each row the matcher is tried before the magic prefixes, and rows are tried in
        // order, so a prefix shared by two rows selects the earlier row.
        if (format.matchesContent != nullptr && format.matchesContent(head, size)) {
            return &format;
        }
        for (const std::string& magic : format.magic) {
            // A head shorter than a magic cannot match it, which also keeps the comparison inside
            // the given bytes. Bytes are compared unsigned because char may be signed.
            if (size >= magic.size() &&
                std::equal(magic.begin(), magic.end(), head, [](char m, std::uint8_t b) {
                    return static_cast<std::uint8_t>(m) == b;
                })) {
                return &format;
            }
        }
    }
    return nullptr;
}

const QivFormatInfo* QivFormatInfoOf(QivFileFormat format) {
    for (const QivFormatInfo& entry : QivFormatInfos()) {
        // Unknown has no row, so it falls through to nullptr.
        if (entry.format == format) {
            return &entry;
        }
    }
    return nullptr;
}

QivFileFormat QivFileFormatOf(const std::string& fileName) {
    const QivFormatInfo* format = QivFormatOfName(fileName);
    return format == nullptr ? QivFileFormat::Unknown : format->format;
}

namespace {

// "A, B, C and D" of the formats' names (of those written only, when
// writtenOnly), each as shape gives it.
std::string ListOfNames(const char* lastJoin, std::string (*shape)(std::string), bool writtenOnly) {
    std::vector<const QivFormatInfo*> formats;
    for (const QivFormatInfo& format : QivFormatInfos()) {
        if (!writtenOnly || QivIsWritten(&format)) {
            formats.push_back(&format);
        }
    }
    std::string names;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The first name gets no separator, the last gets lastJoin and the others get a comma:
        // four names give "A, B, C and D", one name stands alone, and none gives an empty string.
        names += i == 0 ? "" : i + 1 == formats.size() ? lastJoin : ", ";
        names += shape(formats[i]->name);
    }
    return names;
}

std::string AsItIs(std::string text) {
    return text;
}

}  // namespace

std::string QivFormatNames() {
    // Every row, written or not, in table order.
    return ListOfNames(" and ", AsItIs, false);
}

std::string QivFormatWords() {
    // Only the rows QivIsWritten accepts, lowered: with JPEG, PNG, TIFF and BMP written, this
    // gives "jpeg, png, tiff or bmp".
    return ListOfNames(" or ", Lower, true);
}

std::string QivAnyPictureFilter() {
    std::string patterns;
    // The same pattern shape as DialogFilter, over every extension of every row in table order.
    for (const QivFormatInfo& format : QivFormatInfos()) {
        for (const std::string& extension : format.extensions) {
            patterns.append(patterns.empty() ? "*" : " *");
            patterns.append(Lower(extension));
            patterns.append(" *");
            patterns.append(Upper(extension));
        }
    }
    return "Any picture (" + patterns + ")";
}

const QivFormatInfo* QivFormatOfDialogFilter(const std::string& filter) {
    for (const QivFormatInfo& format : QivFormatInfos()) {
        // Only text equal byte for byte to a rebuilt DialogFilter matches; a filter differing in
        // any character finds nothing.
        if (format.DialogFilter() == filter) {
            return &format;
        }
    }
    return nullptr;
}

const QivFormatInfo* QivFormatOfWord(const std::string& word) {
    const std::string lower = Lower(word);
    for (const QivFormatInfo& format : QivFormatInfos()) {
        // The format's name is checked first, then its extensions without the dot: "TIF" lowers to
        // "tif" and matches the TIFF row's ".tif".
        if (Lower(format.name) == lower) {
            return &format;
        }
        for (const std::string& extension : format.extensions) {
            if (extension.substr(1) == lower) {
                return &format;
            }
        }
    }
    return nullptr;
}

bool QivNameHasExtensionOf(const std::string& name, const QivFormatInfo& format) {
    // Compares by identity with the row QivFormatOfName finds, so format must be a row of
    // QivFormatInfos; a copy of a row never matches.
    return QivFormatOfName(name) == &format;
}
