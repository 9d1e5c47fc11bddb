#pragma once

#include <string>

// The picture formats, as a file's name tells them: the extension alone, in
// any case, decides (.jpg and .jpeg, .bmp, .png, .tif and .tiff).
enum class QivFileFormat { Unknown, Jpeg, Bmp, Png, Tiff };

QivFileFormat QivFileFormatOf(const std::string& fileName);
