/*
 * Reads ICC profile names, names chroma sampling modes, and converts print resolution between
 * per-metre values and inches or centimetres. A profile name is found by walking the tag table to
 * the first 'desc' tag and reading either a version 2 'desc' element or the first record of a
 * version 4 'mluc' element. Every offset is checked against the buffer with Fits, and any
 * malformed piece gives an empty name. QivPictureCompanions uses that name to tell sRGB profiles
 * from others.
 */
#include "picture/QivPictureCompanions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The caller must have checked that four bytes exist at at.
std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool Fits(const std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t size) {
    // at is tested first, so bytes.size() - at cannot wrap and at + size is never formed.
    return at <= bytes.size() && size <= bytes.size() - at;
}

// UTF-16 (big-endian) to UTF-8, for the names of version 4 profiles.
std::string FromUtf16(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t units) {
    std::string text;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = std::uint32_t{bytes[at + 2 * i]} << 8 | bytes[at + 2 * i + 1];
        // A high surrogate followed by a low one is combined: 0xD83D then 0xDE00 give 0x1F600. An
        // unpaired surrogate is kept as it stands and encoded in three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const std::uint32_t low =
                std::uint32_t{bytes[at + 2 * i + 2]} << 8 | bytes[at + 2 * i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A zero unit ends the text.
        if (c == 0) {
            break;
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string Trimmed(std::string text) {
    // Strips spaces, tabs and line ends from both ends; an all-blank string becomes empty.
    const auto end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    const auto begin = text.find_first_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// The text of a 'desc' (version 2) or 'mluc' (version 4) tag element.
std::string DescriptionAt(const std::vector<std::uint8_t>& bytes, std::size_t at,
                          std::size_t size) {
    // Both element kinds need at least type, reserved bytes and a count, which is 12 bytes.
    if (size < 12) {
        return {};
    }
    const std::uint32_t type = BigEndian32(bytes, at);
    if (type == 0x64657363) {  // 'desc': a count, then ASCII ending in a zero
        const std::uint32_t count = BigEndian32(bytes, at + 8);
        // count includes the closing zero. The text stops at the first zero or after count bytes,
        // whichever comes first.
        if (count == 0 || count > size - 12) {
            return {};
        }
        const char* text = reinterpret_cast<const char*>(bytes.data() + at + 12);
        return Trimmed(std::string(text, std::find(text, text + count, '\0')));
    }
    if (type == 0x6D6C7563 && size >= 16) {  // 'mluc': the first record is taken
        const std::uint32_t records = BigEndian32(bytes, at + 8);
        const std::uint32_t recordSize = BigEndian32(bytes, at + 12);
        // The element header is 16 bytes and the first record is the 12 bytes after it. Its length
        // sits at +20 and its offset at +24, both counted from the element's start.
        if (records == 0 || recordSize < 12 || !Fits(bytes, at + 16, 12) || size < 28) {
            return {};
        }
        const std::uint32_t length = BigEndian32(bytes, at + 20);
        const std::uint32_t offset = BigEndian32(bytes, at + 24);
        // The offset is tested first, so size - offset cannot wrap.
        if (offset > size || length > size - offset) {
            return {};
        }
        // length is in bytes; halving it drops an odd last byte.
        return Trimmed(FromUtf16(bytes, at + offset, length / 2));
    }
    return {};
}

}  // namespace

std::string QivChromaName(QivChroma chroma) {
    switch (chroma) {
        case QivChroma::k444:
            return "444";
        case QivChroma::k422:
            return "422";
        case QivChroma::k420:
            break;
    }
    // k420 and any value outside the three named ones both give "420".
    return "420";
}

std::optional<QivChroma> QivChromaFromName(const std::string& name) {
    for (const QivChroma chroma : {QivChroma::k444, QivChroma::k422, QivChroma::k420}) {
        // Matches against QivChromaName, so names and parsing stay in step.
        if (name == QivChromaName(chroma)) {
            return chroma;
        }
    }
    return std::nullopt;
}

QivChroma QivChromaOfFactors(int lumaH, int lumaV, int chromaH, int chromaV) {
    // Colour halved only down (4:4:0) keeps its full resolution across.
    if (chromaH <= 0 || chromaV <= 0 || lumaH <= chromaH) {
        return QivChroma::k444;
    }
    // Luma 2x2 over chroma 1x1 gives k420, and luma 2x1 over chroma 1x1 gives k422. Non-positive
    // chroma factors give k444.
    return lumaV <= chromaV ? QivChroma::k422 : QivChroma::k420;
}

std::string QivIccProfileName(const std::vector<std::uint8_t>& profile) {
    // A header of 128 bytes, then the tag count and 12 bytes per tag.
    if (profile.size() < 132) {
        return {};
    }
    // Each tag entry is a signature, an offset and a size, 12 bytes in all.
    const std::uint32_t tags = BigEndian32(profile, 128);
    // i is 64-bit, so 132 + 12 * i cannot wrap for any 32-bit tag count. The loop also stops at
    // the first entry that runs past the buffer.
    for (std::uint64_t i = 0; i < tags && Fits(profile, 132 + 12 * i, 12); ++i) {
        const std::size_t entry = 132 + 12 * static_cast<std::size_t>(i);
        if (BigEndian32(profile, entry) != 0x64657363) {  // 'desc'
            continue;
        }
        const std::uint32_t offset = BigEndian32(profile, entry + 4);
        const std::uint32_t size = BigEndian32(profile, entry + 8);
        if (!Fits(profile, offset, size)) {
            // Only the first 'desc' tag is used; if its element lies outside the profile, no later
            // tag is tried.
            return {};
        }
        return DescriptionAt(profile, offset, size);
    }
    return {};
}

std::string QivPictureCompanions::ProfileName() const {
    if (iccProfile.empty()) {
        return {};
    }
    const std::string name = QivIccProfileName(iccProfile);
    // A profile whose name cannot be read is still reported, as "unnamed profile".
    return name.empty() ? "unnamed profile" : name;
}

bool QivPictureCompanions::HasNonSrgbProfile() const {
    if (iccProfile.empty()) {
        return false;
    }
    // Profiles of sRGB go by many names ("sRGB IEC61966-2.1", "sRGB built-in",
    // "sRGB v4 ICC preference"); all of them say sRGB.
    return QivIccProfileName(iccProfile).find("sRGB") == std::string::npos;
}

void QivPictureCompanions::ConvertedTo(std::vector<std::uint8_t> profile) {
    iccProfile = std::move(profile);
    // The new profile replaces the old one, and pngColour is reset to its default so it is not
    // kept with the wrong profile.
    pngColour = {};
}

std::string QivPictureCompanions::ProfileNote() const {
    // Empty when there is no profile or the profile names sRGB.
    return HasNonSrgbProfile() ? "Colour profile: " + ProfileName() + " (not sRGB)" : std::string();
}

namespace {

constexpr double kMetresPerInch = 0.0254;

std::uint32_t PerMetre(double value, QivResolution::Unit unit) {
    double perMetre = value;
    if (unit == QivResolution::Unit::kInch) {
        perMetre = value / kMetresPerInch;
    } else if (unit == QivResolution::Unit::kCentimetre) {
        perMetre = value * 100;
    }
    // 72 pixels per inch give 72 / 0.0254 = 2834.6, which rounds to 2835. Results below 1 or
    // beyond the 32-bit range give 0. With kNone the value is rounded as it stands.
    const double rounded = std::round(perMetre);
    return rounded >= 1 && rounded <= 4294967295.0 ? static_cast<std::uint32_t>(rounded) : 0;
}

}  // namespace

std::uint32_t QivResolution::XPerMetre() const {
    return PerMetre(x, unit);
}

std::uint32_t QivResolution::YPerMetre() const {
    return PerMetre(y, unit);
}

QivResolution QivResolution::FromPerMetre(std::uint32_t x, std::uint32_t y, bool unit) {
    if (!unit) {
        return {static_cast<double>(x), static_cast<double>(y), Unit::kNone};
    }
    // A whole number of pixels per inch, stated per metre, is off by at most
    // half a pixel per metre.
    const double xInch = std::round(x * kMetresPerInch);
    const double yInch = std::round(y * kMetresPerInch);
    if (xInch >= 1 && yInch >= 1 && PerMetre(xInch, Unit::kInch) == x &&
        PerMetre(yInch, Unit::kInch) == y) {
        return {xInch, yInch, Unit::kInch};
    }
    return {x / 100.0, y / 100.0, Unit::kCentimetre};
}
