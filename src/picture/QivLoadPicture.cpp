/*
 * Opens a picture file, chooses its reader by the first bytes or, failing that, by the name, and
 * runs the reader either into a whole bitmap with a progress display or row by row into a sink.
 * The file-name overloads of LoadPicture and LoadPictureRows open the file once and hand it to the
 * overloads taking a QivPictureFile. Those rewind the descriptor after the format is sniffed and
 * turn every exception into kQivLoadFailed. The remaining functions turn a result code, a reader's
 * reason and its damage into the words said after a file's name.
 */
#include "picture/QivLoadPicture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "picture/QivFileFormat.h"
#include "picture/QivJpegFile.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivReadProgress.h"

namespace {

// QivFormatNames is put into the message so that it names the formats that are read.
std::string FormatNotRead() {
    return "is a format Qiv Color does not read (it reads " + QivFormatNames() + ")";
}

// The format to read the open file as: the one its first bytes show, else
// the one its name gives (whose reader then says what is wrong); nullptr
// when neither knows it. note tells of a name that gives another format.
const QivFormatInfo* FormatToRead(int fd, const std::string& fileName, std::string& note) {
    std::uint8_t head[16] = {};
    // pread reads from offset 0 without moving the descriptor. An empty file or a failing read
    // (-1) leaves byContent null, so the name alone decides.
    const ssize_t got = pread(fd, head, sizeof head, 0);
    const QivFormatInfo* byContent =
        got > 0 ? QivFormatOfContent(head, static_cast<std::size_t>(got)) : nullptr;
    const QivFormatInfo* byName = QivFormatOfName(fileName);
    if (byContent == nullptr) {
        return byName;
    }
    // Most camera raw files are TIFF files in their structure, holding a
    // small preview where a TIFF reader looks: their name tells them.
    if (byName != nullptr && byName->format == QivFileFormat::Raw &&
        byContent->format == QivFileFormat::Tiff) {
        return byName;
    }
    // byName may be null or another format; either way the content wins. For example, "photo.jpg"
    // whose bytes show PNG gets the note "is a PNG picture named .jpg (opened as PNG)".
    if (byName != byContent) {
        const auto dot = fileName.rfind('.');
        const auto slash = fileName.rfind('/');
        // A dot before the last slash belongs to a folder: "dir.x/photo" counts as having no
        // extension.
        const bool hasExtension =
            dot != std::string::npos && (slash == std::string::npos || dot > slash);
        note = std::string("is a ") + byContent->name + " picture " +
               (hasExtension ? "named " + fileName.substr(dot) : std::string("without extension")) +
               " (opened as " + byContent->name + ")";
    }
    return byContent;
}

}  // namespace

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress) {
    QivLoadDetails details;
    return LoadPicture(bitmap, fileName, progress, details);
}

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, std::string& reason) {
    QivLoadDetails details;
    const QivLoadResult result = LoadPicture(bitmap, fileName, progress, details);
    reason = QivDamageWords(details.damage, details.reason);
    return result;
}

QivLoadResult LoadPicture(QivBitmap& bitmap, const std::string& fileName,
                          const QivProgressCallbacks& progress, QivLoadDetails& details) {
    const QivPictureFile file = QivPictureFile::Open(fileName);
    return LoadPicture(bitmap, file, progress, details);
}

QivLoadResult LoadPicture(QivBitmap& bitmap, const QivPictureFile& file,
                          const QivProgressCallbacks& progress, QivLoadDetails& details) {
    // Both outputs are cleared first, so every early return leaves an empty bitmap and no stale
    // reason.
    bitmap = QivBitmap();
    details = QivLoadDetails();
    if (!file.IsOpen()) {
        details.reason = file.Refusal().reason;
        return static_cast<QivLoadResult>(file.Refusal().result);
    }
    const QivFormatInfo* format = FormatToRead(file.Descriptor(), file.Name(), details.note);
    if (format == nullptr) {
        details.reason = FormatNotRead();
        return kQivLoadFailed;
    }
    details.format = format->format;
    // The readers read on from where the descriptor stands.
    if (lseek(file.Descriptor(), 0, SEEK_SET) != 0) {
        return kQivLoadFailed;
    }

    // A throwing open callback ends the load before any reading, and close is then never called.
    try {
        if (progress.open) {
            progress.open(QivReadProgress::kMaximum, format->caption);
        }
    } catch (...) {
        return kQivLoadFailed;
    }
    QivLoadResult result = kQivLoadFailed;
    try {
        QivReadProgress reporter(progress);
        QivReadStatus status = format->read(file.Descriptor(), bitmap, reporter);
        result = static_cast<QivLoadResult>(status.result);
        details.reason = std::move(status.reason);
        details.damage = status.damage;
        // The reporter's state overrides the reader's code: a stop gives kQivCancelled even when
        // the reader finished, and the damage words are dropped, since there is nothing to tell.
        if (reporter.Cancelled() || reporter.Failed()) {
            result = reporter.Cancelled() ? kQivCancelled : kQivLoadFailed;
            details.reason.clear();
            details.damage = QivDamage::kNone;
        }
    } catch (...) {
        result = kQivLoadFailed;
        details.reason.clear();
        details.damage = QivDamage::kNone;
    }
    // Only a full or damaged-but-made picture keeps its pixels; a reader that failed part way
    // leaves nothing behind.
    if (result != kQivLoaded && result != kQivDataEndsEarly) {
        bitmap = QivBitmap();
    }
    // Reached only after open was called, so each successful open gets exactly one close.
    try {
        if (progress.close) {
            progress.close();
        }
    } catch (...) {
        // The picture is read or not either way; a failing display must not
        // turn one result into another.
    }
    return result;
}

QivLoadResult LoadPictureRows(const std::string& fileName, QivRowSink& sink,
                              QivLoadDetails& details, QivPictureCompanions* companions) {
    const QivPictureFile file = QivPictureFile::Open(fileName);
    return LoadPictureRows(file, sink, details, companions);
}

QivLoadResult LoadPictureRows(const QivPictureFile& file, QivRowSink& sink, QivLoadDetails& details,
                              QivPictureCompanions* companions) {
    details = QivLoadDetails();
    if (!file.IsOpen()) {
        details.reason = file.Refusal().reason;
        return static_cast<QivLoadResult>(file.Refusal().result);
    }
    // Empty callbacks still give the reader a reporter to call. Unlike LoadPicture, the try here
    // also covers the format sniff and the companion read.
    const QivProgressCallbacks none;
    QivReadProgress reporter(none);
    try {
        const QivFormatInfo* format = FormatToRead(file.Descriptor(), file.Name(), details.note);
        if (format == nullptr) {
            details.reason = FormatNotRead();
            return kQivLoadFailed;
        }
        details.format = format->format;
        // The companions are read before the rewind, so wherever they leave the descriptor,
        // readRows still starts at byte 0.
        if (companions != nullptr) {
            *companions = QivReadPictureCompanions(file, format->format);
        }
        // The readers read on from where the descriptor stands.
        if (lseek(file.Descriptor(), 0, SEEK_SET) != 0) {
            return kQivLoadFailed;
        }
        QivReadStatus status = format->readRows(file.Descriptor(), sink, reporter);
        details.reason = std::move(status.reason);
        details.damage = status.damage;
        return static_cast<QivLoadResult>(status.result);
    } catch (...) {
        details.reason.clear();
        details.damage = QivDamage::kNone;
        return kQivLoadFailed;
    }
}

QivFileFormat QivFormatOfFile(const std::string& fileName) {
    return QivFormatOfFile(QivPictureFile::Open(fileName));
}

QivFileFormat QivFormatOfFile(const QivPictureFile& file) {
    // The note of a misnamed file is not needed here and is dropped.
    std::string note;
    const QivFormatInfo* format =
        file.IsOpen() ? FormatToRead(file.Descriptor(), file.Name(), note) : nullptr;
    return format == nullptr ? QivFileFormat::Unknown : format->format;
}

std::string QivUnreadableReason(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        // A stat failure other than a missing path gives empty, so the caller falls back on the
        // result code.
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : "";
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder";
    }
    // Only a refusal by permission gives words; other access errors let the result code speak.
    if (access(fileName.c_str(), R_OK) != 0 && errno == EACCES) {
        return "cannot be read: permission denied";
    }
    return {};
}

std::string QivLoadFailureReason(int result, const std::string& fileName, const std::string& reason,
                                 QivDamage damage) {
    if (result == kQivLoaded || result == kQivDataEndsEarly || result == kQivCancelled) {
        return {};
    }
    // The file is looked at first because the loader gives one code for a missing file and a
    // folder.
    if (std::string unreadable = QivUnreadableReason(fileName); !unreadable.empty()) {
        return unreadable;
    }
    // The loader found no file, yet stat now finds one.
    if (result == kQivNoSuchFile) {
        // Gone between the reading and this look.
        return "does not exist";
    }
    if (std::string words = QivDamageWords(damage, reason); !words.empty()) {
        return words;
    }
    // Reached when neither the file nor the reader gave words.
    return result == kQivNot24Bit ? "is not a 24-bit picture"
                                  : "is not a picture Qiv Color can read";
}

std::string QivReadingWords(int result, const std::string& fileName, const std::string& reason,
                            QivDamage damage) {
    if (result == kQivDataEndsEarly) {
        // A damaged reading whose reader named no damage is still said as data that ends early.
        return QivDamageWords(damage == QivDamage::kNone ? QivDamage::kEndsEarly : damage, reason);
    }
    return QivLoadFailureReason(result, fileName, reason, damage);
}
