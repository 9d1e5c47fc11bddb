#pragma once

#include <cstdint>
#include <string>

// Result codes of LoadPicture and of the readers behind it.
enum QivLoadResult : int {
    kQivLoaded = 0,      // the picture was read and is 24 bits per pixel
    kQivLoadFailed = 1,  // reading or decoding failed, or the file was refused
    kQivNot24Bit = 2,    // the file was read, but its picture is not 24-bit colour
    kQivNoSuchFile = 3,  // no file of that name exists
    // The picture was read, but its data is damaged (see QivDamage): what is
    // missing or wrong is made up as the codec does. The bitmap holds what
    // could be made; a program says so, and writes it only when asked.
    kQivDataEndsEarly = 4,
    // The user stopped the reading (the progress callbacks' cancelled): the
    // bitmap is empty, and there is nothing to tell.
    kQivCancelled = 5,
};

// What is wrong with a picture's data, as a reader found it. The words said
// of it are made from the kind and the codec's own words by QivDamageWords.
enum class QivDamage : int {
    kNone = 0,
    // The file was cut short: "the picture data ends early (Premature end of
    // JPEG file)".
    kEndsEarly,
    // The data is out of order before its end, read on as one cut short:
    // "the picture data is damaged (Corrupt JPEG data: ...)".
    kOutOfOrder,
    // What says where the pixels are is wrong, so that the codec would take
    // them from the wrong places: "is damaged: Incorrect count for ...".
    kLayout,
    // A check sum does not match its data; the codec's words name the check
    // and the chunk ("CRC error in chunk IDAT"), and say it all.
    kCheckSum,
};

// What a reader gives: a LoadPicture code, and for a picture refused or
// damaged, why. Without damage, the reason is a phrase that follows the
// file's name ("is 65,501 pixels wide; at most 65,500 are read"); with it,
// the codec's bare words on the damage ("Premature end of PNG file"), or
// none. Empty when there is nothing more to say than the code.
struct QivReadStatus {
    int result = kQivLoadFailed;
    std::string reason;
    QivDamage damage = QivDamage::kNone;
};

// What a program says of kQivDataEndsEarly.
inline constexpr const char* kQivDataEndsEarlyText = "the picture data ends early";
// And of a picture whose data is out of order before its end.
inline constexpr const char* kQivDataDamagedText = "the picture data is damaged";

// The words that follow a file's name for a reading's damage and reason:
// "the picture data ends early (Premature end of JPEG file)", "is damaged:
// ...", "CRC error in chunk IDAT"; the reason alone without damage.
std::string QivDamageWords(QivDamage damage, const std::string& reason);
inline std::string QivDamageWords(const QivReadStatus& status) {
    return QivDamageWords(status.damage, status.reason);
}

// Pictures larger than this are refused before anything is allocated: JPEG
// cannot go beyond 65,500 on a side, and no camera comes near 2^28 pixels.
inline constexpr std::int64_t kQivMaxPictureSide = 65500;
inline constexpr std::int64_t kQivMaxPicturePixels = std::int64_t{1} << 28;
// A Huffman-coded JPEG spends at least this many bits on every 8 x 8 block of
// every component (after sampling) in the block's first scan, so a file
// shorter than that cannot hold the picture its header claims: it is refused
// as damaged before anything is allocated. Genuine files are far above it (a
// flat grey block still costs a few bits); a tiny file claiming 16384 x 16384
// would otherwise cost gigabytes and seconds to show a flat grey.
inline constexpr std::int64_t kQivMinJpegBitsPerBlock = 1;

// Why a picture of the size its header gives is refused ("is 65,501 pixels
// wide; at most 65,500 are read"), or empty when the size is accepted.
std::string QivSizeRefusal(std::int64_t width, std::int64_t height);

// A count with its thousands grouped by commas: 65,500.
std::string QivGroupedNumber(std::int64_t number);

// Why a file of fileSize bytes cannot be the picture it claims, for a reader
// that knows the least its coding spends on the picture.
std::string QivTooShortReason(std::int64_t fileSize, std::int64_t width, std::int64_t height);
