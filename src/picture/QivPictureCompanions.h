#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QivPictureMetadata;

// How a JPEG stores its colour: 4:4:4 keeps every pixel's colour, 4:2:2
// halves it across, 4:2:0 across and down.
enum class QivChroma { k444, k422, k420 };

// "444", "422" or "420", and back; nullopt for any other text.
std::string QivChromaName(QivChroma chroma);
std::optional<QivChroma> QivChromaFromName(const std::string& name);
// The sampling of a JPEG from the sampling factors of its luminance and its
// two colour components. Factors that fit none of the three give the nearest
// that keeps as much colour as the file had across: a picture the user
// corrects should not lose colour resolution on its way out.
QivChroma QivChromaOfFactors(int lumaH, int lumaV, int chromaH, int chromaV);

// The print size a file states: how many pixels make an inch or a
// centimetre across and down, or, with no unit, only their proportion.
struct QivResolution {
    enum class Unit { kNone, kInch, kCentimetre };
    double x = 0;
    double y = 0;
    Unit unit = Unit::kNone;

    bool operator==(const QivResolution&) const = default;
    // x and y in pixels per metre, as PNG and BMP state them; 0 for a value
    // that cannot be stated so.
    std::uint32_t XPerMetre() const;
    std::uint32_t YPerMetre() const;
    // The resolution a PNG's pHYs or a BMP's header states in pixels per
    // metre (unit false: the proportion alone), given in pixels per inch
    // when it is a whole number of them to within rounding, as most were
    // made from one, else per centimetre.
    static QivResolution FromPerMetre(std::uint32_t x, std::uint32_t y, bool unit);
};

// A text a PNG carries (tEXt, zTXt or iTXt), or a JPEG's comment, which
// goes as a PNG text named "Comment".
struct QivPictureText {
    std::string keyword;  // "Comment", "Title", "Author", ...
    std::string text;     // UTF-8 when international, else the file's bytes
    bool compressed = false;
    bool international = false;  // an iTXt, with a language and translated keyword
    std::string language;
    std::string translatedKeyword;

    bool operator==(const QivPictureText&) const = default;
};

// How a PNG says what its numbers mean beside (or instead of) an ICC
// profile; each as its chunk stores it, in 100,000ths.
struct QivPngColour {
    std::optional<std::int32_t> gamma;                     // gAMA
    std::optional<std::array<std::int32_t, 8>> primaries;  // cHRM: white x, y, red x, y, ...
    std::optional<int> srgbIntent;                         // sRGB: its rendering intent

    bool operator==(const QivPngColour&) const = default;
    bool Empty() const { return !gamma && !primaries && !srgbIntent; }
};

// What a picture file carried besides its pixels, kept beside the picture
// while it is open and written back when it is saved. A window rendered from
// a picture inherits the same companions.
struct QivPictureCompanions {
    // The file the picture was opened from; empty for a picture made here.
    std::string sourceFile;
    // EXIF, XMP and IPTC as the file had them; null when it had none.
    std::shared_ptr<const QivPictureMetadata> metadata;
    // The ICC profile that says what the numbers mean; empty for none. The
    // pixels stay the file's own numbers: it is only carried along.
    std::vector<std::uint8_t> iccProfile;
    // The print size the file states; none when it states none.
    std::optional<QivResolution> resolution;
    // A PNG's texts and a JPEG's comments, in the file's order. Texts that
    // carry EXIF, XMP or IPTC are metadata, not these.
    std::vector<QivPictureText> texts;
    // A PNG's gAMA, cHRM and sRGB chunks, which stay true of the numbers as
    // long as the profile does.
    QivPngColour pngColour;
    // The JPEG sampling a new JPEG starts with: the source's own, 4:4:4 for
    // a source that is not a JPEG.
    QivChroma chroma = QivChroma::k444;
    // What reading had to give up, for the user to be told.
    bool roundedFrom16Bits = false;
    bool alphaDropped = false;
    // The EXIF orientation (1 to 8) the pixels were turned from on opening.
    int orientation = 1;

    // The numbers were converted into the space of profile, which takes the
    // old profile's place; a PNG's own colour chunks, which spoke of the
    // numbers as they were, go.
    void ConvertedTo(std::vector<std::uint8_t> profile);

    // The profile's own description ("Display P3", "Adobe RGB (1998)"); empty
    // without a profile, "unnamed profile" for one without a description.
    std::string ProfileName() const;
    // Whether other programs show this picture otherwise than as sRGB: it has
    // a profile whose name does not say sRGB.
    bool HasNonSrgbProfile() const;
    // What a window showing the picture says about its profile: "Colour
    // profile: Display P3 (not sRGB)" for one other than sRGB, else nothing.
    std::string ProfileNote() const;
};

// The description of an ICC profile (its 'desc' tag, version 2 or 4), or an
// empty string when it has none that can be read.
std::string QivIccProfileName(const std::vector<std::uint8_t>& profile);
