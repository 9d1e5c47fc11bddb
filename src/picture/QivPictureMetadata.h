#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/QivFileFormat.h"
#include "picture/QivPictureCompanions.h"

class QivPictureFile;
class QivSafeSave;

// The EXIF, XMP and IPTC data of a picture file, read and written with
// Exiv2. What describes the file's own layout (strip offsets, the ICC tag,
// further images) is left out on reading: the saved file gets its own.
class QivPictureMetadata {
  public:
    // The metadata of the picture file open as file, a JPEG, PNG, TIFF,
    // HEIF or camera raw file as format says; null when it has none or it
    // cannot be read (a picture opens without its metadata rather than not
    // at all), and for any other format. Exiv2 is given the file's bytes in memory, not its name:
    // only those that may bear metadata where the format allows (see the source).
    static std::shared_ptr<const QivPictureMetadata> Read(const QivPictureFile& file,
                                                          QivFileFormat format);
    // The same for the picture file of that name, opened once for it.
    static std::shared_ptr<const QivPictureMetadata> Read(const std::string& fileName);
    // The metadata of a JPEG, PNG or TIFF file (or its metadata-bearing
    // part) held in memory; null as Read's.
    static std::shared_ptr<const QivPictureMetadata> FromBytes(const std::uint8_t* data,
                                                               std::size_t size);

    // The metadata of a picture whose format keeps EXIF (TIFF-structured,
    // from its byte-order mark on) and an XMP packet as blocks of their own,
    // as HEIF does; either may be empty. Null as Read's.
    static std::shared_ptr<const QivPictureMetadata> FromBlocks(
        const std::vector<std::uint8_t>& exif, const std::string& xmp);

    ~QivPictureMetadata();
    QivPictureMetadata(const QivPictureMetadata&) = delete;
    QivPictureMetadata& operator=(const QivPictureMetadata&) = delete;

    // The EXIF orientation, 1 to 8; 1 when there is none or it is not valid.
    int Orientation() const;
    // The resolution the EXIF states (XResolution, YResolution and their
    // unit, inches when none is given); none when it states none. A TIFF's
    // own is not here: it is the file's, read with its pixels.
    std::optional<QivResolution> Resolution() const;
    bool HasExif() const;
    bool HasXmp() const;
    bool HasIptc() const;

    // Writes the metadata into the picture that the writers have just put in
    // the temporary file of save (a JPEG, PNG or TIFF of width x height),
    // before the save is committed. The EXIF thumbnail is dropped, since it
    // would show the picture as it was, and the orientation becomes 1, since
    // the pixels were turned upright on opening. The picture data is never
    // held: a JPEG's or PNG's is moved within the file, and a TIFF's strips
    // follow what Exiv2 makes of a stand-in of its directory. A JPEG gets XMP
    // too large for one segment as extended XMP, and a PNG its EXIF in eXIf.
    // Returns what the user should know of it ("EXIF values too large for a
    // JPEG were left out: ImageDescription (200,012 bytes)"), empty when
    // nothing. Throws QivSaveError.
    std::string WriteInto(QivSafeSave& save, std::int32_t width, std::int32_t height) const;

  private:
    struct Data;
    explicit QivPictureMetadata(std::unique_ptr<Data> data);
    std::unique_ptr<Data> data_;
};
