#pragma once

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
    // The JPEG sampling a new JPEG starts with: the source's own, 4:4:4 for
    // a source that is not a JPEG.
    QivChroma chroma = QivChroma::k444;
    // What reading had to give up, for the user to be told.
    bool roundedFrom16Bits = false;
    bool alphaDropped = false;
    // The EXIF orientation (1 to 8) the pixels were turned from on opening.
    int orientation = 1;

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
