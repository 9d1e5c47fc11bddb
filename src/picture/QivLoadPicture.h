#pragma once

#include <string>

#include "base/QivBitmap.h"
#include "base/QivProgressCallbacks.h"
#include "picture/QivFileFormat.h"
#include "picture/QivJpegFile.h"
#include "picture/QivLoadResult.h"
#include "picture/QivPictureFile.h"
#include "picture/QivRowSink.h"

struct QivPictureCompanions;

// Why a file cannot be opened as a picture, in the words that both programs
// print after its name: "does not exist", "is a folder", "cannot be read:
// permission denied", "is not a 24-bit picture" or "is not a picture Qiv
// Color can read". result is LoadPicture's; the file is looked at again,
// since the loader gives one result for a missing file and a folder. The
// loader's own reason and damage (see QivDamageWords) take the place of the
// last two when there are any ("is 65,501 pixels wide; at most 65,500 are
// read", "CRC error in chunk IDAT"). Empty for a picture that opens
// (kQivLoaded, kQivDataEndsEarly) and for a reading the user stopped
// (kQivCancelled).
std::string QivLoadFailureReason(int result, const std::string& fileName,
                                 const std::string& reason = {},
                                 QivDamage damage = QivDamage::kNone);

// What is said after a picture's name of any reading: the damage of one
// that opened damaged (kQivDataEndsEarly; a damage the reader did not name
// is said as data that ends early), else QivLoadFailureReason.
std::string QivReadingWords(int result, const std::string& fileName, const std::string& reason,
                            QivDamage damage);

// The reason a file cannot be a picture at all, found without reading it (it
// is missing, a folder, or locked), else empty: for a program that checks
// before it begins the work.
std::string QivUnreadableReason(const std::string& fileName);

// Reads a JPEG, PNG, TIFF or 24-bit BMP file into bitmap, whatever its name
// (see the details overload). A file of any other format gives
// kQivLoadFailed. On success,
// and with kQivDataEndsEarly, bitmap holds the picture; on any other result
// it is empty. progress.cancelled is asked at every report of the reader
// (each few rows); once it says stop, the reading ends with kQivCancelled.
// Never throws: every error becomes a result code.
//
// The progress scope is opened with maximum 256 and the caption "Opening JPEG
// file", "Opening PNG file", "Opening TIFF file" or "Opening BMP file"; the
// position is 256 x (percent done) div 100.
QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress = {});

// What LoadPicture tells beside its code.
struct QivLoadDetails {
    // Why a picture was refused, or what is wrong with one that is damaged,
    // as QivReadStatus has them; empty when the code says all.
    std::string reason;
    QivDamage damage = QivDamage::kNone;
    // Of a picture whose name gives another format than its content: "is a
    // PNG picture named .jpg (opened as PNG)"; else empty.
    std::string note;
    // The format the file was read as; Unknown when it was not read.
    QivFileFormat format = QivFileFormat::Unknown;
};

// LoadPicture, with its details. The file is opened once and read as the
// format its first bytes show, whatever its name; a file whose content no
// reader knows is read as its name says, so that its reader tells what is
// wrong, and refused when its name gives no format either.
QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, QivLoadDetails& details);
// reason: the words said after the file's name of a picture refused or
// damaged (QivDamageWords), without looking at the file again.
QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, std::string& reason);
// LoadPicture on a file opened with QivPictureFile::Open (a closed one gives
// its refusal), which stays open for what else is to be read from it.
QivLoadResult LoadPicture(QivBitmap& bitmap, const QivPictureFile& file,
                          const QivProgressCallbacks& progress, QivLoadDetails& details);

// The format a file's content shows (its name's when the content shows
// none); Unknown for a file that cannot be opened or is of no format read.
QivFileFormat QivFormatOfFile(const std::string& fileName);
QivFileFormat QivFormatOfFile(const QivPictureFile& file);

// LoadPicture with the rows handed to sink as they are decoded instead of
// being kept (see QivFormatInfo::readRows): the file is read as the same
// format, with the same checks, result codes and details, without a progress
// display. With companions, what the file carries beside its pixels is read
// into it from the same open file before the first row. Never throws.
QivLoadResult LoadPictureRows(const std::string& fileName, QivRowSink& sink,
                              QivLoadDetails& details, QivPictureCompanions* companions = nullptr);
QivLoadResult LoadPictureRows(const QivPictureFile& file, QivRowSink& sink, QivLoadDetails& details,
                              QivPictureCompanions* companions = nullptr);
