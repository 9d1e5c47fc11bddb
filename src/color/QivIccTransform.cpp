/*
 * Wraps Little CMS profiles and transforms in objects that each own one handle, closed or deleted
 * in their destructors. A profile is opened from bytes, checked to be a usable RGB profile, and
 * given a name, an sRGB flag and a cache key. Two profiles and an intent give a BGRA transform for
 * drawing on the screen, built once for each key triple by QivCachedTransform. A separate 16-bit
 * BGR conversion to the built-in sRGB rewrites a bitmap's own values row by row. Both kinds of
 * transform take their intent and flags from the same two helpers.
 */
#include "color/QivIccTransform.h"

#include <lcms2.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "base/QivBitmap.h"

namespace {

// FNV-1a over the bytes: enough to tell profiles apart in a cache.
std::uint64_t Digest(const std::vector<std::uint8_t>& bytes) {
    // The 64-bit FNV offset basis; each byte is XORed in before the multiply by the FNV prime,
    // which is the order that makes this FNV-1a.
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

std::string Description(cmsHPROFILE profile) {
    char text[256] = {};
    // Zero means no description could be read; the empty string returned then lets FromBytes name
    // the profile "unnamed profile".
    if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text) == 0) {
        return {};
    }
    return text;
}

cmsUInt32Number IntentOf(QivIntent intent) {
    // Only two intents exist, so anything but Perceptual is relative colorimetric.
    return intent == QivIntent::Perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
}

// Black point compensation keeps the shadows of a profile with a lighter
// black than the target's from being crushed; the perceptual tables of most
// profiles already do the same.
cmsUInt32Number FlagsOf(QivIntent intent) {
    // No one-pixel cache: it is what would make one transform unsafe to share
    // between threads.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    // Black point compensation goes with relative colorimetric only; perceptual gets just the
    // no-cache flag.
    if (intent == QivIntent::RelativeColorimetric) {
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    }
    return flags;
}

}  // namespace

// Private, so profiles exist only through Srgb and FromBytes; the object takes ownership of the
// handle.
QivIccProfile::QivIccProfile(void* handle, bool srgb, std::string name, std::uint64_t key)
    : handle_(handle), srgb_(srgb), name_(std::move(name)), key_(key) {}

QivIccProfile::~QivIccProfile() {
    cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
}

std::shared_ptr<const QivIccProfile> QivIccProfile::Srgb() {
    // Built on the first call and shared afterwards. Its key is 0, while FromBytes always sets the
    // lowest bit, so no profile read from bytes can share the built-in's key.
    static const std::shared_ptr<const QivIccProfile> srgb(
        new QivIccProfile(cmsCreate_sRGBProfile(), true, "sRGB", 0));
    return srgb;
}

std::shared_ptr<const QivIccProfile> QivIccProfile::FromBytes(
    const std::vector<std::uint8_t>& bytes, std::string& problem) {
    problem.clear();
    cmsHPROFILE handle =
        bytes.empty()
            ? nullptr
            : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // Until the object is made, the handle is closed by hand on each rejection below.
    if (handle == nullptr) {
        problem = "is not an ICC profile that can be read";
        return nullptr;
    }
    if (cmsGetColorSpace(handle) != cmsSigRgbData) {
        problem = "describes colours other than RGB";
        cmsCloseProfile(handle);
        return nullptr;
    }
    const cmsProfileClassSignature kind = cmsGetDeviceClass(handle);
    // Relative colorimetric must work in both directions, because a profile can be the source of
    // Between (the picture) or its target (the screen).
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass ||
        !cmsIsIntentSupported(handle, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) ||
        !cmsIsIntentSupported(handle, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT)) {
        problem = "cannot convert colours to and from RGB";
        cmsCloseProfile(handle);
        return nullptr;
    }
    std::string name = Description(handle);
    // Profiles of sRGB go by many names ("sRGB IEC61966-2.1", "sRGB built-in");
    // all of them say sRGB, as the picture window's note has it.
    const bool srgb = name.find("sRGB") != std::string::npos;
    return std::shared_ptr<const QivIccProfile>(new QivIccProfile(
        handle, srgb, name.empty() ? "unnamed profile" : std::move(name), Digest(bytes) | 1));
}

std::vector<std::uint8_t> QivIccProfile::Bytes() const {
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second fills the buffer and may
    // report fewer bytes, hence the resize. Failure gives an empty vector.
    if (!cmsSaveProfileToMem(static_cast<cmsHPROFILE>(handle_), nullptr, &size) || size == 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(static_cast<cmsHPROFILE>(handle_), bytes.data(), &size)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

QivColorTransform::QivColorTransform(void* handle) : handle_(handle) {}

QivColorTransform::~QivColorTransform() {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(handle_));
}

std::shared_ptr<const QivColorTransform> QivColorTransform::Between(const QivIccProfile& from,
                                                                    const QivIccProfile& to,
                                                                    QivIntent intent) {
    // A null result tells the caller to draw the pixels unchanged. The sRGB test catches sRGB
    // profiles with different bytes, and the key test catches the same file read twice.
    if ((from.IsSrgb() && to.IsSrgb()) || from.Key() == to.Key()) {
        return nullptr;
    }
    // Pixels are transformed in place, where Little CMS leaves the fourth
    // byte as it is; asking it to copy that byte costs about a sixth more.
    cmsHTRANSFORM handle = cmsCreateTransform(static_cast<cmsHPROFILE>(from.Handle()), TYPE_BGRA_8,
                                              static_cast<cmsHPROFILE>(to.Handle()), TYPE_BGRA_8,
                                              IntentOf(intent), FlagsOf(intent));
    if (handle == nullptr) {
        throw std::runtime_error("the colours of " + from.Name() + " cannot be shown through " +
                                 to.Name());
    }
    return std::shared_ptr<const QivColorTransform>(new QivColorTransform(handle));
}

void QivColorTransform::ApplyBgra(std::uint32_t* pixels, std::size_t count) const {
    // In place, in pieces that the count's type can hold.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    for (std::size_t done = 0; done < count; done += kPiece) {
        const auto n = static_cast<cmsUInt32Number>(std::min(kPiece, count - done));
        cmsDoTransform(static_cast<cmsHTRANSFORM>(handle_), pixels + done, pixels + done, n);
    }
}

std::shared_ptr<const QivColorTransform> QivCachedTransform(const QivIccProfile& from,
                                                            const QivIccProfile& to,
                                                            QivIntent intent) {
    // The lock is held while Between runs, so simultaneous first requests for one key build a
    // single transform. Null results are cached too. If Between throws, nothing is stored and the
    // lock_guard releases the mutex. Entries are never removed.
    static std::mutex mutex;
    static std::map<std::tuple<std::uint64_t, std::uint64_t, QivIntent>,
                    std::shared_ptr<const QivColorTransform>>
        made;
    const auto key = std::make_tuple(from.Key(), to.Key(), intent);
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = made.find(key);
    if (found != made.end()) {
        return found->second;
    }
    auto transform = QivColorTransform::Between(from, to, intent);
    made.emplace(key, transform);
    return transform;
}

std::unique_ptr<const QivSrgbConversion> QivSrgbConversion::From(const QivIccProfile& from,
                                                                 QivIntent intent) {
    const std::shared_ptr<const QivIccProfile> srgb = QivIccProfile::Srgb();
    // Because only the built-in has key 0, this is true only for the built-in itself: unlike
    // Between, a profile read from bytes whose description says sRGB is still converted.
    if (from.Key() == srgb->Key()) {
        return nullptr;
    }
    // With 16-bit samples on both sides, rounding to 8 bits happens once, in Row.
    cmsHTRANSFORM handle = cmsCreateTransform(static_cast<cmsHPROFILE>(from.Handle()), TYPE_BGR_16,
                                              static_cast<cmsHPROFILE>(srgb->Handle()), TYPE_BGR_16,
                                              IntentOf(intent), FlagsOf(intent));
    if (handle == nullptr) {
        throw std::runtime_error("the colours of " + from.Name() + " cannot be converted to sRGB");
    }
    return std::unique_ptr<const QivSrgbConversion>(new QivSrgbConversion(handle));
}

QivSrgbConversion::~QivSrgbConversion() {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(handle_));
}

void QivSrgbConversion::Row(std::uint8_t* bgr, std::size_t width,
                            std::vector<std::uint16_t>& scratch) const {
    // Three values per pixel; reusing the caller's vector avoids a new allocation for each row.
    scratch.resize(3 * width);
    for (std::size_t i = 0; i < scratch.size(); ++i) {
        // Multiplying by 257 maps 0..255 onto 0..65535 exactly, since 255 × 257 = 65535.
        scratch[i] = static_cast<std::uint16_t>(bgr[i] * 257);
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(handle_), scratch.data(), scratch.data(),
                   static_cast<cmsUInt32Number>(width));
    // An unchanged value comes back as it went in: 128 → 32896 → (32896 × 255 + 32767) / 65535 =
    // 128.
    for (std::size_t i = 0; i < scratch.size(); ++i) {
        // Rounded to the nearest of the 256 levels: v * 255 / 65535.
        bgr[i] = static_cast<std::uint8_t>((std::uint32_t{scratch[i]} * 255 + 32767) / 65535);
    }
}

void QivConvertToSrgb(QivBitmap& bitmap, const QivIccProfile& from, QivIntent intent) {
    // Returning before From means an empty bitmap never throws, even when the profile cannot be
    // linked to sRGB.
    if (bitmap.Empty()) {
        return;
    }
    const auto conversion = QivSrgbConversion::From(from, intent);
    if (!conversion) {
        return;
    }
    std::vector<std::uint16_t> scratch;
    const auto width = static_cast<std::size_t>(bitmap.Width());
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        conversion->Row(bitmap.ScanLine(y), width, scratch);
    }
}
