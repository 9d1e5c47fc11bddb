/*
 * Builds the phrases said after a file's name: damage words joined with the codec's reason,
 * refusals of sizes beyond the limits or of headers claiming more than the file can hold, and
 * counts grouped by commas for those messages.
 */
#include "picture/QivLoadResult.h"

std::string QivDamageWords(QivDamage damage, const std::string& reason) {
    const auto withReason = [&reason](const char* words) {
        return reason.empty() ? std::string(words) : std::string(words) + " (" + reason + ")";
    };
    switch (damage) {
        case QivDamage::kEndsEarly:
            return withReason(kQivDataEndsEarlyText);
        case QivDamage::kOutOfOrder:
            return withReason(kQivDataDamagedText);
        case QivDamage::kLayout:
            return reason.empty() ? std::string("is damaged") : "is damaged: " + reason;
        case QivDamage::kCheckSum:
            // A checksum reason already names the check and the chunk, so it stands alone, without
            // a prefix.
            return reason.empty() ? std::string("is damaged: a check sum is wrong") : reason;
        case QivDamage::kNone:
            break;
    }
    return reason;
}

std::string QivGroupedNumber(std::int64_t number) {
    const std::string digits = std::to_string(number);
    const std::size_t sign = number < 0 ? 1 : 0;
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t left = digits.size() - i;
        // left counts the characters from i to the end; a comma goes where a multiple of three
        // digits remain, never right after a sign. 65500 gives "65,500"; -123456 gives "-123,456",
        // not "-,123,456".
        if (i > sign && left % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string QivSizeRefusal(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) {
        return "is damaged: its header gives a size of " + QivGroupedNumber(width) + " x " +
               QivGroupedNumber(height) + " pixels";
    }
    const std::string most = "; at most " + QivGroupedNumber(kQivMaxPictureSide) + " are read";
    // The order of the checks matters: by the product both sides are at most 65,500, so width *
    // height cannot overflow. 20000 x 20000 gives "has 400,000,000 pixels; at most 268,435,456 are
    // read".
    if (width > kQivMaxPictureSide) {
        return "is " + QivGroupedNumber(width) + " pixels wide" + most;
    }
    if (height > kQivMaxPictureSide) {
        return "is " + QivGroupedNumber(height) + " pixels high" + most;
    }
    if (width * height > kQivMaxPicturePixels) {
        return "has " + QivGroupedNumber(width * height) + " pixels; at most " +
               QivGroupedNumber(kQivMaxPicturePixels) + " are read";
    }
    return {};
}

std::string QivTooShortReason(std::int64_t fileSize, std::int64_t width, std::int64_t height) {
    return "is damaged: " + QivGroupedNumber(fileSize) + " bytes cannot hold a picture of " +
           QivGroupedNumber(width) + " x " + QivGroupedNumber(height) + " pixels";
}
