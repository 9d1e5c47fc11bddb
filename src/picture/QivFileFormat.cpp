#include "picture/QivFileFormat.h"

#include <algorithm>
#include <cctype>

// The extension is the last dot of the name's last part and what follows.
QivFileFormat QivFileFormatOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return QivFileFormat::Unknown;
    }
    std::string extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == ".JPG" || extension == ".JPEG") {
        return QivFileFormat::Jpeg;
    }
    if (extension == ".BMP") {
        return QivFileFormat::Bmp;
    }
    if (extension == ".PNG") {
        return QivFileFormat::Png;
    }
    if (extension == ".TIF" || extension == ".TIFF") {
        return QivFileFormat::Tiff;
    }
    return QivFileFormat::Unknown;
}
