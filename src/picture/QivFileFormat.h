#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/QivLoadResult.h"
#include "picture/QivRowSink.h"

class QivBitmap;
class QivReadProgress;
class QivRowSink;
class QivSafeSave;
struct QivPictureCompanions;
struct QivSaveSettings;

// The picture formats Qiv Color reads and writes.
enum class QivFileFormat { Unknown, Jpeg, Bmp, Png, Tiff, Heif, Raw };

// One format: what names and contents tell it, how dialogs and the desktop
// name it, and its reader and writer. Every list of formats in the program
// is read from the table of these (QivFormatInfos), so that a format is
// added by one row and one reader/writer pair.
struct QivFormatInfo {
    QivFileFormat format;
    const char* name;                     // "JPEG"
    std::vector<std::string> extensions;  // lower case, with the dot; the first is the usual one
    std::vector<std::string> magic;       // a file of the format begins with one of these
    std::vector<std::string> mimeTypes;   // "image/jpeg": one for each kind of file it covers
    const char* caption;                  // of the progress while a file is read
    // Reads the picture of the file open on fd into bitmap (24-bit, BGR).
    QivReadStatus (*read)(int fd, QivBitmap& bitmap, QivReadProgress& progress);
    // Writes bitmap into the temporary file of save, with the ICC profile of
    // companions where the format carries one. Throws QivSaveError. nullptr
    // for a format that is read, never written (see QivIsWritten).
    void (*write)(const QivBitmap& bitmap, const QivSaveSettings& settings,
                  const QivPictureCompanions& companions, QivSafeSave& save);
    // Reads from the header of the file open on fd what it carries beside
    // its pixels (ICC profile, sampling, what reading gives up); nullptr for
    // a format that carries none of it. The descriptor is shared with the
    // pixel reader: it is read with pread, its position left alone. False
    // when the header cannot be read.
    bool (*readCompanions)(int fd, QivPictureCompanions& companions);
    bool carriesMetadata;  // EXIF, XMP and IPTC may be read from and written into it
    // read, with the rows handed to sink from the top as they are decoded
    // (see QivRowSink); a file whose data ends early has its missing rows
    // handed over all the same. read is this with the rows kept in a bitmap.
    QivReadStatus (*readRows)(int fd, QivRowSink& sink, QivReadProgress& progress);
    // write, for a picture of width x height whose row y rows(y) gives, asked
    // in order from the top; an exception rows throws ends the writing and is
    // rethrown. write is this over a bitmap's rows: the bytes are the same.
    void (*writeRows)(std::int32_t width, std::int32_t height, const QivRowSource& rows,
                      const QivSaveSettings& settings, const QivPictureCompanions& companions,
                      QivSafeSave& save);
    // Whether head, the first bytes of a file (16 are enough), begins a file
    // of the format in a way a fixed prefix cannot tell (a box whose brand
    // matters); nullptr when magic says it all.
    bool (*matchesContent)(const std::uint8_t* head, std::size_t size);
    // Whether the reader gives the picture already turned as the file says,
    // so that the EXIF orientation is not applied again.
    bool readsUpright;

    // "JPEG file (*.jpg *.JPG *.jpeg *.JPEG)": both cases, since name
    // filters are case-sensitive on Linux.
    std::string DialogFilter() const;
};

// Every format, in the order they are offered.
const std::vector<QivFormatInfo>& QivFormatInfos();

// The format of a file as its name tells it: the extension alone, in any
// case, decides (.jpg and .jpeg, .bmp, .png, .tif and .tiff). nullptr for
// any other name.
const QivFormatInfo* QivFormatOfName(const std::string& fileName);

// The format whose magic number begins head, the first bytes of a file (16
// are enough); nullptr when none does.
const QivFormatInfo* QivFormatOfContent(const std::uint8_t* head, std::size_t size);

// Whether pictures of the format are written as well as read.
inline bool QivIsWritten(const QivFormatInfo* format) {
    return format != nullptr && format->write != nullptr && format->writeRows != nullptr;
}

// The entry of format; nullptr for Unknown.
const QivFormatInfo* QivFormatInfoOf(QivFileFormat format);

// QivFormatOfName's format, or Unknown.
QivFileFormat QivFileFormatOf(const std::string& fileName);

// "JPEG, PNG, TIFF and BMP".
std::string QivFormatNames();

// "Any picture (*.jpg *.JPG ... *.bmp *.BMP)": every format's patterns, for
// the first filter of an Open dialog.
std::string QivAnyPictureFilter();

// The format whose DialogFilter() is filter; nullptr for any other text.
const QivFormatInfo* QivFormatOfDialogFilter(const std::string& filter);

// The format a user names by a word, in any case: its name or one of its
// extensions without the dot ("jpeg", "JPG", "tif"); nullptr for any other.
const QivFormatInfo* QivFormatOfWord(const std::string& word);

// Whether name ends in one of format's extensions, in any case.
bool QivNameHasExtensionOf(const std::string& name, const QivFormatInfo& format);

// "jpeg, png, tiff or bmp": the names of the formats written, as a user
// types them.
std::string QivFormatWords();
