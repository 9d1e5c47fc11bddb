#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QivBitmap;

// Colour transforms between ICC profiles, through Little CMS. What is drawn
// on the screen goes through them; the picture's numbers never do, unless
// the user asks for them to be converted to sRGB.

// How colours outside the target's gamut are brought in: relative
// colorimetric (with black point compensation) keeps every colour the target
// can show exactly; perceptual compresses the whole gamut.
enum class QivIntent { RelativeColorimetric, Perceptual };

// An RGB profile read from a file's bytes or built in. Immutable.
class QivIccProfile {
  public:
    // The built-in sRGB profile.
    static std::shared_ptr<const QivIccProfile> Srgb();
    // The profile in bytes, or null with problem saying why it cannot be
    // used ("is not an ICC profile", "describes CMYK colours, not RGB").
    static std::shared_ptr<const QivIccProfile> FromBytes(const std::vector<std::uint8_t>& bytes,
                                                          std::string& problem);

    ~QivIccProfile();
    QivIccProfile(const QivIccProfile&) = delete;
    QivIccProfile& operator=(const QivIccProfile&) = delete;

    // The built-in sRGB, or one whose description says sRGB: drawn as the
    // built-in one would be, nothing is transformed between two of them.
    bool IsSrgb() const { return srgb_; }
    // The description ("Display P3"), "sRGB" for the built-in one.
    const std::string& Name() const { return name_; }
    // What tells two profiles apart in a cache: the bytes' digest, with the
    // built-in sRGB's own.
    std::uint64_t Key() const { return key_; }
    // The profile as an ICC file, for a picture that is to carry it.
    std::vector<std::uint8_t> Bytes() const;

    void* Handle() const { return handle_; }  // cmsHPROFILE

  private:
    QivIccProfile(void* handle, bool srgb, std::string name, std::uint64_t key);
    void* handle_;
    bool srgb_;
    std::string name_;
    std::uint64_t key_;
};

// A transform from one profile to another on 8-bit pixels. Immutable, and
// safe to use from several threads at once.
class QivColorTransform {
  public:
    // Null when nothing changes: both profiles sRGB, or the same profile.
    // Throws std::runtime_error when Little CMS cannot link the two.
    static std::shared_ptr<const QivColorTransform> Between(const QivIccProfile& from,
                                                            const QivIccProfile& to,
                                                            QivIntent intent);

    ~QivColorTransform();
    QivColorTransform(const QivColorTransform&) = delete;
    QivColorTransform& operator=(const QivColorTransform&) = delete;

    // Pixels as 32-bit words 0xAARRGGBB in memory order (B, G, R, A bytes):
    // the colour is transformed, the fourth byte kept.
    void ApplyBgra(std::uint32_t* pixels, std::size_t count) const;

  private:
    explicit QivColorTransform(void* handle);
    void* handle_;
};

// QivColorTransform::Between, made once for each pair of profiles and
// intent and kept for the rest of the run.
std::shared_ptr<const QivColorTransform> QivCachedTransform(const QivIccProfile& from,
                                                            const QivIccProfile& to,
                                                            QivIntent intent);

// Converts pictures' numbers (24-bit BGR) from a profile to sRGB, each colour
// taken through 16-bit values and rounded back to 8 bits: a whole picture, or
// its rows one by one as they are read, with the same numbers.
class QivSrgbConversion {
  public:
    // Throws std::runtime_error when Little CMS cannot link the profile to
    // sRGB; null when the profile is sRGB's own.
    static std::unique_ptr<const QivSrgbConversion> From(const QivIccProfile& from,
                                                         QivIntent intent);
    ~QivSrgbConversion();
    QivSrgbConversion(const QivSrgbConversion&) = delete;
    QivSrgbConversion& operator=(const QivSrgbConversion&) = delete;

    // In place; scratch holds the 16-bit values between calls. Safe from
    // several threads at once.
    void Row(std::uint8_t* bgr, std::size_t width, std::vector<std::uint16_t>& scratch) const;

  private:
    explicit QivSrgbConversion(void* handle) : handle_(handle) {}
    void* handle_;
};

// The whole picture through QivSrgbConversion.
void QivConvertToSrgb(QivBitmap& bitmap, const QivIccProfile& from, QivIntent intent);
