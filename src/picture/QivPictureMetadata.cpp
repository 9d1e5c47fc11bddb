#include "picture/QivPictureMetadata.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <zlib.h>

#include "base/QivSafeSave.h"
#include "picture/QivHeifFile.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivLoadResult.h"
#include "picture/QivPictureFile.h"
#include "picture/QivWholeFile.h"

struct QivPictureMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
};

namespace {

// Exiv2 registers the XMP namespaces it meets in a file in tables shared by
// the whole process; a picture may be read on one thread while another
// writes metadata, so every use of it takes turns.
std::mutex& Exiv2Turn() {
    static std::mutex turn;
    return turn;
}

void InitialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Exiv2 talks on stderr about every oddity it meets in a file; a
        // picture that opens anyway has nothing to tell the user.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        // The note that names a JPEG's extended XMP.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
    });
}

// Tags of the first directory that describe how a TIFF file stores its
// pixels, or that point at other parts of the file: a saved file writes its
// own, and a JPEG or PNG has no use for them.
bool IsLayoutTag(std::uint16_t tag) {
    static constexpr std::uint16_t kTags[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A,
        0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125,
        0x013D, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155,
        0x015B, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211,
        0x0212, 0x0213, 0x0214, 0x02BC, 0x83BB, 0x8649, 0x8769, 0x8773, 0x8825, 0xA005,
    };
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// EXIF entries that belong to the picture's meaning (camera, exposure,
// date, place, maker notes) rather than to the file it came in.
bool IsKept(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    if (group == "Image") {
        return !IsLayoutTag(datum.tag());
    }
    const bool otherImage = group.size() > 5 && StartsWith(group, "Image") &&
                            std::isdigit(static_cast<unsigned char>(group[5])) != 0;
    return !(otherImage || StartsWith(group, "SubImage") || StartsWith(group, "Thumbnail") ||
             StartsWith(group, "SubThumb"));
}

bool IsResolutionKey(const std::string& key) {
    return key == "Exif.Image.XResolution" || key == "Exif.Image.YResolution" ||
           key == "Exif.Image.ResolutionUnit";
}

// Metadata-bearing parts beyond this are left unread: no camera or editor
// writes metadata of that size, and a damaged header must not make the
// program take the memory it claims.
constexpr std::size_t kMostMetadataBytes = std::size_t{64} << 20;

// The bytes of file from its start, read as far as the walks below ask.
class Prefix {
  public:
    explicit Prefix(const QivPictureFile& file) : file_(file) {}

    // Whether the first end bytes are at hand (reading them if need be).
    bool Has(std::size_t end) {
        if (end <= bytes_.size()) {
            return true;
        }
        if (ended_ || end > kMostMetadataBytes) {
            return false;
        }
        const std::size_t want =
            std::min(kMostMetadataBytes, std::max(end, bytes_.size() + (std::size_t{64} << 10)));
        const std::size_t had = bytes_.size();
        bytes_.resize(want);
        const std::size_t got = file_.ReadAt(bytes_.data() + had, want - had, had);
        bytes_.resize(had + got);
        ended_ = had + got < want;
        return end <= bytes_.size();
    }
    std::uint8_t At(std::size_t i) const { return bytes_[i]; }
    std::vector<Exiv2::byte> Take(std::size_t end) {
        bytes_.resize(std::min(end, bytes_.size()));
        return std::move(bytes_);
    }

  private:
    const QivPictureFile& file_;
    std::vector<Exiv2::byte> bytes_;
    bool ended_ = false;
};

// A JPEG's metadata lies in the segments before its first scan: those are
// all Exiv2 reads, so the entropy-coded data, nearly all of the file, is
// never read for it. Bytes that are not a marker are passed over, as
// Exiv2 does; a file whose segments run out before a scan is given whole
// (up to the limit), so that Exiv2 sees what it would in the file.
std::vector<Exiv2::byte> JpegHeaderBytes(const QivPictureFile& file) {
    Prefix prefix(file);
    std::size_t at = 2;  // after the start-of-image marker
    while (prefix.Has(at + 2)) {
        if (prefix.At(at) != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = prefix.At(at + 1);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {  // start of scan, end of image
            prefix.Has(at + 4);
            return prefix.Take(at + 4);
        }
        if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;  // no length follows
            continue;
        }
        if (!prefix.Has(at + 4)) {
            break;
        }
        at += 2 + (std::size_t{prefix.At(at + 2)} << 8 | prefix.At(at + 3));
    }
    return prefix.Take(kMostMetadataBytes);
}

std::uint32_t BigEndian32(const Exiv2::byte* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A PNG with its pixel chunks (IDAT) left out: every other chunk may bear
// metadata (eXIf, text chunks with EXIF, XMP or IPTC, iCCP), and none is
// large, while the pixels are nearly all of the file. The chunks kept stay
// whole and in order, so the result is a PNG as Exiv2 reads one.
std::vector<Exiv2::byte> PngBytesWithoutPixels(const QivPictureFile& file) {
    std::vector<Exiv2::byte> bytes(8);
    if (file.ReadAt(bytes.data(), 8, 0) != 8) {
        return {};
    }
    const std::uint64_t fileSize = file.Size();
    std::uint64_t at = 8;
    Exiv2::byte head[8];
    while (at + 8 <= fileSize && file.ReadAt(head, 8, at) == 8) {
        const std::uint64_t chunk = 12 + std::uint64_t{BigEndian32(head)};
        const bool pixels = std::equal(head + 4, head + 8, "IDAT");
        if (!pixels) {
            const std::uint64_t take = std::min(chunk, fileSize - at);
            if (bytes.size() + take > kMostMetadataBytes) {
                break;
            }
            const std::size_t had = bytes.size();
            bytes.resize(had + take);
            bytes.resize(had + file.ReadAt(bytes.data() + had, take, at));
        }
        if (std::equal(head + 4, head + 8, "IEND")) {
            break;
        }
        at += chunk;
    }
    return bytes;
}

// A TIFF's directories and the values they point to may lie anywhere in the
// file, and Exiv2 parses a TIFF from the whole file in memory (its own file
// reader maps it): nothing less than the whole file will do. A file up to
// this size is read into memory, which another program cutting the file
// short cannot harm; a larger one is mapped, as Exiv2 would map it, rather
// than copied: a scan of hundreds of megabytes is not held twice for its
// metadata.
constexpr std::uint64_t kMostTiffBytesRead = std::uint64_t{64} << 20;

class TiffBytes {
  public:
    explicit TiffBytes(const QivPictureFile& file) {
        const std::uint64_t size = file.Size();
        if (size <= kMostTiffBytesRead) {
            read_.resize(static_cast<std::size_t>(size));
            read_.resize(file.ReadAt(read_.data(), read_.size(), 0));
            data_ = read_.data();
            size_ = read_.size();
            return;
        }
        void* mapped = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE,
                            file.Descriptor(), 0);
        if (mapped != MAP_FAILED) {
            mapped_ = mapped;
            data_ = static_cast<const Exiv2::byte*>(mapped);
            size_ = static_cast<std::size_t>(size);
        }
    }
    ~TiffBytes() {
        if (mapped_ != nullptr) {
            munmap(mapped_, size_);
        }
    }
    TiffBytes(const TiffBytes&) = delete;
    TiffBytes& operator=(const TiffBytes&) = delete;

    const Exiv2::byte* Data() const { return data_; }
    std::size_t Size() const { return size_; }

  private:
    std::vector<Exiv2::byte> read_;
    void* mapped_ = nullptr;
    const Exiv2::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

void SetIfPresent(Exiv2::ExifData& exif, const char* key, std::uint32_t value) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found != exif.end()) {
        found->setValue(std::to_string(value));
    }
}

void SetIfPresent(Exiv2::XmpData& xmp, const char* key, std::uint32_t value) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end()) {
        found->setValue(std::to_string(value));
    }
}

// ---- writing into a file just written

void ReadExactly(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw QivSaveError(std::string("Cannot read back the picture: ") +
                               (got < 0 ? std::strerror(errno) : "it is shorter than written"));
        }
        done += static_cast<std::size_t>(got);
    }
}

std::uint64_t SizeOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        throw QivSaveError(std::string("Cannot read back the picture: ") + std::strerror(errno));
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// A JPEG or PNG just written, cut where its picture data begins: Exiv2 puts
// the metadata among the segments or chunks before it and copies the rest
// as it is, so only this part need be given to it, with an ending of its
// own (tail) that makes it a whole file. pixelsAt is where the rest begins;
// tail is what Exiv2 gives back after the part it changed.
struct HeaderPart {
    std::vector<Exiv2::byte> bytes;
    std::uint64_t pixelsAt = 0;
    std::vector<Exiv2::byte> tail;
};

// The segments up to and with the first scan header, then the end marker.
bool JpegHeaderPart(int fd, std::uint64_t size, HeaderPart& part) {
    std::uint64_t at = 2;
    while (at + 4 <= size) {
        std::uint8_t head[4];
        ReadExactly(fd, head, sizeof head, at);
        if (head[0] != 0xFF || head[1] < 0xC0 || head[1] == 0xD8 || head[1] == 0xD9 ||
            (head[1] >= 0xD0 && head[1] <= 0xD7)) {
            return false;  // not a segment the writers put before the scan
        }
        const std::uint64_t end = at + 2 + (std::uint64_t{head[2]} << 8 | head[3]);
        if (end > size) {
            return false;
        }
        if (head[1] == 0xDA) {
            part.pixelsAt = at;
            part.bytes.resize(end + 2);
            ReadExactly(fd, part.bytes.data(), end, 0);
            part.bytes[end] = 0xFF;
            part.bytes[end + 1] = 0xD9;
            part.tail.assign(part.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             part.bytes.end());
            return true;
        }
        at = end;
    }
    return false;
}

// The chunks before the first IDAT, then IEND.
bool PngHeaderPart(int fd, std::uint64_t size, HeaderPart& part) {
    static constexpr Exiv2::byte kEnd[12] = {0,   0,   0,    0,    'I',  'E',
                                             'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::uint64_t at = 8;
    while (at + 8 <= size) {
        std::uint8_t head[8];
        ReadExactly(fd, head, sizeof head, at);
        if (std::equal(head + 4, head + 8, "IDAT")) {
            part.pixelsAt = at;
            part.bytes.resize(at);
            ReadExactly(fd, part.bytes.data(), at, 0);
            part.bytes.insert(part.bytes.end(), kEnd, kEnd + sizeof kEnd);
            part.tail.assign(kEnd, kEnd + sizeof kEnd);
            return true;
        }
        at += 12 + (std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                    std::uint64_t{head[2]} << 8 | head[3]);
    }
    return false;
}

bool HeaderPartOf(int fd, HeaderPart& part) {
    const std::uint64_t size = SizeOf(fd);
    std::uint8_t magic[8] = {};
    if (size < sizeof magic) {
        return false;
    }
    ReadExactly(fd, magic, sizeof magic, 0);
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (magic[0] == 0xFF && magic[1] == 0xD8) {
        return JpegHeaderPart(fd, size, part);
    }
    if (std::equal(magic, magic + 8, kPng)) {
        return PngHeaderPart(fd, size, part);
    }
    return false;
}

// Puts header in place of the file's first `from` bytes, moving the rest by
// the difference a bounded piece at a time: from the end when it grows, so
// that nothing is overwritten before it is moved.
void ReplaceHead(QivSafeSave& save, const Exiv2::byte* header, std::uint64_t headerSize,
                 std::uint64_t from) {
    const int fd = save.Descriptor();
    const std::uint64_t size = SizeOf(fd);
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
    std::vector<std::uint8_t> piece(kPiece);
    const std::uint64_t rest = size - from;
    if (headerSize > from) {
        const std::uint64_t by = headerSize - from;
        for (std::uint64_t left = rest; left > 0;) {
            const std::uint64_t take = std::min(left, kPiece);
            left -= take;
            ReadExactly(fd, piece.data(), take, from + left);
            save.WriteAt(piece.data(), take, from + left + by);
        }
    } else if (headerSize < from) {
        const std::uint64_t by = from - headerSize;
        for (std::uint64_t done = 0; done < rest;) {
            const std::uint64_t take = std::min(rest - done, kPiece);
            ReadExactly(fd, piece.data(), take, from + done);
            save.WriteAt(piece.data(), take, from + done - by);
            done += take;
        }
        if (ftruncate(fd, static_cast<off_t>(size - by)) != 0) {
            throw QivSaveError(std::string("Cannot write the picture's metadata: ") +
                               std::strerror(errno));
        }
    }
    save.WriteAt(header, headerSize, 0);
}

// What Exiv2 made of a file given to it in memory.
std::vector<Exiv2::byte> MadeInMemory(Exiv2::Image& image) {
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0) {
        throw QivSaveError("Cannot write the picture's metadata");
    }
    const Exiv2::DataBuf read = io.read(io.size());
    io.close();
    return std::vector<Exiv2::byte>(read.pData_, read.pData_ + read.size_);
}

// --- Extended XMP in JPEG ---------------------------------------------------
// A JPEG segment holds at most 65,533 bytes, and Exiv2 refuses an XMP packet
// that does not fit one. XMP's own answer is a main packet that fits, naming
// with xmpNote:HasExtendedXMP the MD5 of the rest, which follows in segments
// of its own, each with the MD5, the whole length and its offset.

constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and a zero byte
constexpr char kExtensionSignature[] = "http://ns.adobe.com/xmp/extension/";
constexpr std::size_t kExtensionHeader = sizeof kExtensionSignature + 32 + 4 + 4;
// What Exiv2 allows a main packet, less room for the note that names the rest.
constexpr std::size_t kMostMainPacket = 65535 - 2 - 29 - 128;
constexpr std::size_t kMostExtensionPortion = 65400;
constexpr char kExtendedNote[] = "Xmp.xmpNote.HasExtendedXMP";

std::string Md5Name(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not at hand");
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned int i = 0; i < size; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 15];
    }
    return name;
}

void PutBigEndian32(std::vector<Exiv2::byte>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<Exiv2::byte>(value >> shift));
    }
}

// The serialisation Exiv2 gives a JPEG's packet.
std::string XmpPacket(const Exiv2::XmpData& xmp, bool wrapper = true) {
    std::string packet;
    std::uint16_t flags = Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting;
    if (!wrapper) {
        flags |= Exiv2::XmpParser::omitPacketWrapper;
    }
    if (Exiv2::XmpParser::encode(packet, xmp, flags) != 0) {
        throw std::runtime_error("the XMP data cannot be written");
    }
    return packet;
}

// The segments before the first scan of a JPEG held in bytes, each as where
// its marker is and where it ends.
struct JpegSegment {
    std::size_t at;
    std::size_t end;
    Exiv2::byte marker;
};

std::vector<JpegSegment> JpegSegments(const Exiv2::byte* bytes, std::size_t size) {
    std::vector<JpegSegment> segments;
    std::size_t at = 2;
    while (at + 4 <= size && bytes[at] == 0xFF) {
        const Exiv2::byte marker = bytes[at + 1];
        if (marker == 0xDA || marker == 0xD9 || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD8)) {
            break;
        }
        const std::size_t end = at + 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        if (end > size) {
            break;
        }
        segments.push_back({at, end, marker});
        at = end;
    }
    return segments;
}

bool SegmentBegins(const Exiv2::byte* bytes, const JpegSegment& segment, const char* text,
                   std::size_t size) {
    return segment.marker == 0xE1 && segment.end - segment.at >= 4 + size &&
           std::memcmp(bytes + segment.at + 4, text, size) == 0;
}

// The extension a JPEG's main packet names, joined from its segments; empty
// when it is missing, incomplete or does not match its name.
std::string JpegXmpExtension(const Exiv2::byte* bytes, std::size_t size, const std::string& name) {
    std::string joined;
    std::vector<bool> have;
    std::size_t haveCount = 0;
    for (const JpegSegment& segment : JpegSegments(bytes, size)) {
        if (!SegmentBegins(bytes, segment, kExtensionSignature, sizeof kExtensionSignature) ||
            segment.end - segment.at < 4 + kExtensionHeader) {
            continue;
        }
        const Exiv2::byte* p = bytes + segment.at + 4 + sizeof kExtensionSignature;
        if (std::string(reinterpret_cast<const char*>(p), 32) != name) {
            continue;
        }
        const std::uint32_t whole = BigEndian32(p + 32);
        const std::uint32_t offset = BigEndian32(p + 36);
        const std::size_t portion = segment.end - segment.at - 4 - kExtensionHeader;
        if (whole > kMostMetadataBytes || (!joined.empty() && whole != joined.size())) {
            return {};
        }
        if (joined.empty()) {
            joined.assign(whole, '\0');
            have.assign(whole, false);
        }
        if (offset > whole || portion > whole - offset) {
            return {};
        }
        std::memcpy(joined.data() + offset, p + 40, portion);
        for (std::size_t i = offset; i < offset + portion; ++i) {
            haveCount += have[i] ? 0 : 1;
            have[i] = true;
        }
    }
    if (joined.empty() || haveCount != joined.size() || Md5Name(joined) != name) {
        return {};
    }
    return joined;
}

// Joins to xmp the extension its main packet names, found among the
// segments of the JPEG header in bytes; the note naming it goes, since the
// packet will be written anew.
void JoinXmpExtension(const Exiv2::byte* bytes, std::size_t size, Exiv2::XmpData& xmp) {
    const auto note = xmp.findKey(Exiv2::XmpKey(kExtendedNote));
    if (note == xmp.end()) {
        return;
    }
    const std::string name = note->toString();
    xmp.erase(note);
    if (name.size() != 32) {
        return;
    }
    const std::string extension = JpegXmpExtension(bytes, size, name);
    Exiv2::XmpData extended;
    if (extension.empty() || Exiv2::XmpParser::decode(extended, extension) != 0) {
        return;
    }
    for (const Exiv2::Xmpdatum& datum : extended) {
        if (xmp.findKey(Exiv2::XmpKey(datum.key())) == xmp.end()) {
            xmp.add(datum);
        }
    }
}

// The property a datum belongs to: "Xmp.xmpMM.History" of
// "Xmp.xmpMM.History[2]/stEvt:action". A property moves whole.
std::string PropertyOf(const std::string& key) {
    const auto end = key.find_first_of("[/", key.find('.', 4) + 1);
    return key.substr(0, end);
}

// Splits xmp whose packet would not fit a JPEG segment into a main part
// that does (returned in main) and the rest (in extension), the largest
// properties going first. Empty extension when all fits.
void SplitXmp(const Exiv2::XmpData& xmp, Exiv2::XmpData& main, Exiv2::XmpData& extension) {
    main = xmp;
    extension.clear();
    if (XmpPacket(main).size() <= kMostMainPacket) {
        return;
    }
    std::vector<std::pair<std::size_t, std::string>> properties;
    {
        std::vector<std::string> names;
        for (const Exiv2::Xmpdatum& datum : xmp) {
            const std::string property = PropertyOf(datum.key());
            if (std::find(names.begin(), names.end(), property) == names.end()) {
                names.push_back(property);
            }
        }
        for (const std::string& name : names) {
            Exiv2::XmpData alone;
            for (const Exiv2::Xmpdatum& datum : xmp) {
                if (PropertyOf(datum.key()) == name) {
                    alone.add(datum);
                }
            }
            properties.emplace_back(XmpPacket(alone, false).size(), name);
        }
    }
    std::stable_sort(properties.begin(), properties.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> moved;
    for (const auto& [size, name] : properties) {
        moved.push_back(name);
        Exiv2::XmpData kept;
        Exiv2::XmpData rest;
        for (const Exiv2::Xmpdatum& datum : xmp) {
            const bool goes =
                std::find(moved.begin(), moved.end(), PropertyOf(datum.key())) != moved.end();
            (goes ? rest : kept).add(datum);
        }
        kept[kExtendedNote] = std::string(32, '0');
        if (XmpPacket(kept).size() <= kMostMainPacket) {
            main = std::move(kept);
            extension = std::move(rest);
            return;
        }
    }
    throw std::runtime_error("its XMP data cannot be split to fit a JPEG");
}

// The segments of an extension, ready to follow the main packet.
std::vector<Exiv2::byte> ExtensionSegments(const std::string& extension, const std::string& name) {
    std::vector<Exiv2::byte> out;
    for (std::size_t offset = 0; offset < extension.size(); offset += kMostExtensionPortion) {
        const std::size_t portion = std::min(kMostExtensionPortion, extension.size() - offset);
        const std::size_t length = 2 + kExtensionHeader + portion;
        out.push_back(0xFF);
        out.push_back(0xE1);
        out.push_back(static_cast<Exiv2::byte>(length >> 8));
        out.push_back(static_cast<Exiv2::byte>(length & 0xFF));
        out.insert(out.end(), kExtensionSignature,
                   kExtensionSignature + sizeof kExtensionSignature);
        out.insert(out.end(), name.begin(), name.end());
        PutBigEndian32(out, static_cast<std::uint32_t>(extension.size()));
        PutBigEndian32(out, static_cast<std::uint32_t>(offset));
        out.insert(out.end(), extension.begin() + static_cast<std::ptrdiff_t>(offset),
                   extension.begin() + static_cast<std::ptrdiff_t>(offset + portion));
    }
    return out;
}

// Puts segments after the main XMP segment of the JPEG header in made.
void InsertAfterXmp(std::vector<Exiv2::byte>& made, const std::vector<Exiv2::byte>& segments) {
    std::size_t at = 2;
    for (const JpegSegment& segment : JpegSegments(made.data(), made.size())) {
        at = segment.end;
        if (SegmentBegins(made.data(), segment, kXmpSignature, sizeof kXmpSignature)) {
            break;
        }
    }
    made.insert(made.begin() + static_cast<std::ptrdiff_t>(at), segments.begin(), segments.end());
}

// --- The writer's own texts ------------------------------------------------------
// Exiv2 takes a JPEG's first comment and a PNG's texts named "Description"
// for its own and writes them anew: the comment with a zero byte added (its
// length wrapping past 65,532 bytes) and moved before the others, the texts
// as one iTXt without their kind or language; and it cannot read a PNG
// whose texts are large. The texts the picture's writer put in the header
// (none of them metadata) are set aside before Exiv2 sees it and put back
// as they were afterwards.
bool IsSetAside(const std::vector<Exiv2::byte>& bytes, std::size_t at, bool png) {
    if (!png) {
        return bytes[at + 1] == 0xFE;
    }
    const auto type = bytes.begin() + static_cast<std::ptrdiff_t>(at + 4);
    return std::equal(type, type + 4, "tEXt") || std::equal(type, type + 4, "zTXt") ||
           std::equal(type, type + 4, "iTXt");
}

std::vector<Exiv2::byte> SetTextsAside(HeaderPart& part, bool png) {
    std::vector<Exiv2::byte> aside;
    std::vector<Exiv2::byte> kept;
    const std::size_t end = part.bytes.size() - part.tail.size();
    std::size_t at = png ? 8 : 2;
    kept.assign(part.bytes.begin(), part.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    while (at + (png ? 12 : 4) <= end) {
        const std::size_t next =
            png ? at + 12 + BigEndian32(part.bytes.data() + at)
                : at + 2 + (std::size_t{part.bytes[at + 2]} << 8 | part.bytes[at + 3]);
        if (next > end) {
            break;
        }
        auto& into = IsSetAside(part.bytes, at, png) ? aside : kept;
        into.insert(into.end(), part.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    part.bytes.begin() + static_cast<std::ptrdiff_t>(next));
        at = next;
    }
    if (aside.empty()) {
        return aside;
    }
    kept.insert(kept.end(), part.bytes.begin() + static_cast<std::ptrdiff_t>(at), part.bytes.end());
    part.bytes = std::move(kept);
    return aside;
}

// A JPEG's comments go after its application segments, a PNG's texts
// before its pixels.
void PutTextsBack(std::vector<Exiv2::byte>& made, const std::vector<Exiv2::byte>& aside, bool png) {
    std::size_t at = made.size();
    if (!png) {
        for (const JpegSegment& segment : JpegSegments(made.data(), made.size())) {
            if (segment.marker < 0xE0 || segment.marker > 0xEF) {
                at = segment.at;
                break;
            }
        }
    }
    made.insert(made.begin() + static_cast<std::ptrdiff_t>(at), aside.begin(), aside.end());
}

// --- EXIF that does not fit a JPEG -------------------------------------------
// A JPEG's EXIF lies in one segment. Exiv2 leaves out large values that do
// not fit, saying nothing; here what must go is chosen, the largest values
// first, and named for the user.
constexpr std::size_t kMostJpegExif = 65533 - 6;  // after "Exif\0\0"

std::vector<std::string> FitExifInJpeg(Exiv2::ExifData& exif) {
    std::vector<std::string> left;
    for (;;) {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        Exiv2::ExifData back;
        if (!blob.empty()) {
            Exiv2::ExifParser::decode(back, blob.data(), static_cast<std::uint32_t>(blob.size()));
        }
        std::vector<std::string> dropped;
        for (const Exiv2::Exifdatum& datum : exif) {
            if (back.findKey(Exiv2::ExifKey(datum.key())) == back.end()) {
                dropped.push_back(datum.key());
            }
        }
        if (dropped.empty() && blob.size() <= kMostJpegExif) {
            return left;
        }
        if (dropped.empty()) {
            // Still too large: the largest value goes.
            auto largest = exif.begin();
            for (auto i = exif.begin(); i != exif.end(); ++i) {
                if (i->size() > largest->size()) {
                    largest = i;
                }
            }
            if (largest == exif.end()) {
                return left;
            }
            dropped.push_back(largest->key());
        }
        for (const std::string& key : dropped) {
            const auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end()) {
                left.push_back(found->tagName() + " (" +
                               QivGroupedNumber(static_cast<std::int64_t>(found->size())) +
                               " bytes)");
                exif.erase(found);
            }
        }
    }
}

// --- A TIFF's metadata without the TIFF in memory ---------------------------
// Exiv2 lays a TIFF out anew, copying its strips into the file it makes in
// memory. It is given instead a stand-in: the written file's directory with
// every strip one shared byte. What it makes of that comes first in the
// file, the written strips follow as they are, and the stand-in's strip
// entries are pointed at them. Only a file laid out as the TIFF writer lays
// one out is taken so (one directory, its strips one after another); any
// other goes to Exiv2 whole.

class TiffOrder {
  public:
    explicit TiffOrder(bool little) : little_(little) {}
    std::uint32_t Get(const std::uint8_t* p, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (little_ ? i : size - 1 - i);
            value |= std::uint32_t{p[i]} << shift;
        }
        return value;
    }
    void Put(std::uint8_t* p, int size, std::uint32_t value) const {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (little_ ? i : size - 1 - i);
            p[i] = static_cast<std::uint8_t>(value >> shift);
        }
    }

  private:
    bool little_;
};

constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kStripByteCounts = 279;

std::uint32_t TiffTypeSize(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8:
            return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12:
            return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default:
            return 0;
    }
}

struct TiffStrips {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    std::uint64_t dataStart = 0;  // where the first strip begins
    std::uint64_t dataEnd = 0;    // and the last ends
};

// The stand-in of the TIFF written into fd (of size bytes), with the
// strips it stands for; false when the file is not laid out so.
bool TiffStandIn(int fd, std::uint64_t size, std::vector<Exiv2::byte>& standIn,
                 TiffStrips& strips) {
    std::uint8_t header[8];
    if (size < 8) {
        return false;
    }
    ReadExactly(fd, header, 8, 0);
    if ((header[0] != 'I' && header[0] != 'M') || header[1] != header[0]) {
        return false;
    }
    const TiffOrder order(header[0] == 'I');
    const std::uint32_t at = order.Get(header + 4, 4);
    if (order.Get(header + 2, 2) != 42 || at < 8 || std::uint64_t{at} + 2 > size) {
        return false;
    }
    std::uint8_t countBytes[2];
    ReadExactly(fd, countBytes, 2, at);
    const std::uint32_t entries = order.Get(countBytes, 2);
    const std::uint64_t directoryEnd = std::uint64_t{at} + 2 + 12 * std::uint64_t{entries} + 4;
    if (entries == 0 || directoryEnd > size) {
        return false;
    }
    std::vector<std::uint8_t> directory(12 * entries + 4);
    ReadExactly(fd, directory.data(), directory.size(), at + 2);
    if (order.Get(directory.data() + 12 * entries, 4) != 0) {
        return false;  // a second directory
    }
    // The stand-in: header, directory, then the values that do not fit their
    // entries, then the one byte every strip is.
    standIn.assign(8 + 2 + directory.size(), 0);
    std::copy(header, header + 4, standIn.begin());
    order.Put(standIn.data() + 4, 4, 8);
    order.Put(standIn.data() + 8, 2, entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = directory.data() + 12 * i;
        const auto tag = static_cast<std::uint16_t>(order.Get(entry, 2));
        const auto type = static_cast<std::uint16_t>(order.Get(entry + 2, 2));
        const std::uint32_t count = order.Get(entry + 4, 4);
        const std::uint64_t bytes = std::uint64_t{TiffTypeSize(type)} * count;
        std::uint8_t* out = standIn.data() + 10 + 12 * i;
        std::copy(entry, entry + 12, out);
        if (tag == kStripOffsets || tag == kStripByteCounts) {
            if ((type != 3 && type != 4) || count == 0 || count > (1u << 24)) {
                return false;
            }
            std::vector<std::uint8_t> values(bytes);
            if (bytes <= 4) {
                std::copy(entry + 8, entry + 8 + bytes, values.begin());
            } else {
                const std::uint32_t from = order.Get(entry + 8, 4);
                if (from + bytes > size) {
                    return false;
                }
                ReadExactly(fd, values.data(), values.size(), from);
            }
            auto& into = tag == kStripOffsets ? strips.offsets : strips.counts;
            into.resize(count);
            for (std::uint32_t k = 0; k < count; ++k) {
                into[k] = order.Get(values.data() + TiffTypeSize(type) * k, TiffTypeSize(type));
            }
            order.Put(out + 2, 2, 4);  // LONG, which any offset or count fits
            continue;                  // its values are set below
        }
        if (TiffTypeSize(type) == 0) {
            return false;
        }
        if (bytes > 4) {
            const std::uint32_t from = order.Get(entry + 8, 4);
            if (from + bytes > size || bytes > kMostMetadataBytes) {
                return false;
            }
            const std::size_t place = standIn.size() + (standIn.size() & 1);
            standIn.resize(place + bytes);
            ReadExactly(fd, standIn.data() + place, bytes, from);
            // The stand-in grew: its entry may have moved.
            order.Put(standIn.data() + 10 + 12 * i + 8, 4, static_cast<std::uint32_t>(place));
        }
    }
    if (strips.offsets.size() != strips.counts.size() || strips.offsets.empty()) {
        return false;
    }
    strips.dataStart = strips.offsets[0];
    std::uint64_t end = strips.dataStart;
    for (std::size_t k = 0; k < strips.offsets.size(); ++k) {
        if (strips.offsets[k] != end) {
            return false;  // not one after another
        }
        end += strips.counts[k];
    }
    strips.dataEnd = end;
    if (end > size || strips.dataStart < 8) {
        return false;
    }
    // The shared byte, then the strip entries' values pointing at it.
    const auto shared = static_cast<std::uint32_t>(standIn.size());
    standIn.push_back(0);
    const std::uint32_t count = static_cast<std::uint32_t>(strips.offsets.size());
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint8_t* out = standIn.data() + 10 + 12 * i;
        const auto tag = static_cast<std::uint16_t>(order.Get(out, 2));
        if (tag != kStripOffsets && tag != kStripByteCounts) {
            continue;
        }
        const std::uint32_t value = tag == kStripOffsets ? shared : 1;
        if (count == 1) {
            order.Put(out + 8, 4, value);
            continue;
        }
        const std::size_t place = standIn.size() + (standIn.size() & 1);
        standIn.resize(place + 4 * std::size_t{count});
        for (std::uint32_t k = 0; k < count; ++k) {
            order.Put(standIn.data() + place + 4 * k, 4, value);
        }
        // The stand-in grew: out may have moved.
        out = standIn.data() + 10 + 12 * i;
        order.Put(out + 8, 4, static_cast<std::uint32_t>(place));
    }
    return true;
}

// Points the strip entries of made, what Exiv2 made of the stand-in, at the
// written strips, which will follow it in the file; false when made is not
// laid out as expected.
bool PointAtStrips(std::vector<Exiv2::byte>& made, const TiffStrips& strips) {
    if (made.size() < 8 || (made[0] != 'I' && made[0] != 'M')) {
        return false;
    }
    const TiffOrder order(made[0] == 'I');
    const std::uint32_t at = order.Get(made.data() + 4, 4);
    if (std::uint64_t{at} + 2 > made.size()) {
        return false;
    }
    const std::uint32_t entries = order.Get(made.data() + at, 2);
    if (std::uint64_t{at} + 2 + 12 * std::uint64_t{entries} > made.size()) {
        return false;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(strips.offsets.size());
    int found = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint8_t* entry = made.data() + at + 2 + 12 * i;
        const auto tag = static_cast<std::uint16_t>(order.Get(entry, 2));
        if (tag != kStripOffsets && tag != kStripByteCounts) {
            continue;
        }
        if (order.Get(entry + 2, 2) != 4 || order.Get(entry + 4, 4) != count) {
            return false;
        }
        std::uint8_t* values = entry + 8;
        if (count > 1) {
            const std::uint32_t from = order.Get(entry + 8, 4);
            if (std::uint64_t{from} + 4 * std::uint64_t{count} > made.size()) {
                return false;
            }
            values = made.data() + from;
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t value = tag == kStripOffsets
                                            ? strips.offsets[k] - strips.dataStart + made.size()
                                            : strips.counts[k];
            if (value > 0xFFFFFFFFu) {
                return false;
            }
            order.Put(values + 4 * k, 4, static_cast<std::uint32_t>(value));
        }
        ++found;
    }
    return found == 2;
}

// --- EXIF in PNG ---------------------------------------------------------------
// PNG keeps EXIF in its eXIf chunk, as a TIFF-structured block.
// Exiv2's EXIF encoder leaves out what a JPEG's segment cannot hold; its
// TIFF encoder, used here, keeps every value, as a chunk can hold them.
std::vector<Exiv2::byte> ExifChunk(const Exiv2::ExifData& exif) {
    if (exif.empty()) {
        return {};
    }
    Exiv2::MemIo io;
    Exiv2::TiffParser::encode(io, nullptr, 0, Exiv2::littleEndian, exif, Exiv2::IptcData(),
                              Exiv2::XmpData());
    if (io.size() == 0 || io.seek(0, Exiv2::BasicIo::beg) != 0) {
        return {};
    }
    const Exiv2::DataBuf encoded = io.read(io.size());
    const std::vector<Exiv2::byte> blob(encoded.pData_, encoded.pData_ + encoded.size_);
    if (blob.empty()) {
        return {};
    }
    std::vector<Exiv2::byte> chunk(12 + blob.size());
    const auto put = [&chunk](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            chunk[at + static_cast<std::size_t>(i)] =
                static_cast<Exiv2::byte>(value >> (24 - 8 * i));
        }
    };
    put(0, static_cast<std::uint32_t>(blob.size()));
    std::memcpy(chunk.data() + 4, "eXIf", 4);
    std::copy(blob.begin(), blob.end(), chunk.begin() + 8);
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, static_cast<uInt>(blob.size() + 4));
    put(8 + blob.size(), static_cast<std::uint32_t>(crc));
    return chunk;
}

}  // namespace

QivPictureMetadata::QivPictureMetadata(std::unique_ptr<Data> data) : data_(std::move(data)) {}
QivPictureMetadata::~QivPictureMetadata() = default;

std::shared_ptr<const QivPictureMetadata> QivPictureMetadata::Read(const std::string& fileName) {
    const QivPictureFile file = QivPictureFile::Open(fileName);
    return file.IsOpen() ? Read(file, QivFormatOfFile(file)) : nullptr;
}

std::shared_ptr<const QivPictureMetadata> QivPictureMetadata::Read(const QivPictureFile& file,
                                                                   QivFileFormat format) {
    if (!file.IsOpen()) {
        return nullptr;
    }
    try {
        switch (format) {
            case QivFileFormat::Jpeg: {
                const std::vector<Exiv2::byte> bytes = JpegHeaderBytes(file);
                return FromBytes(bytes.data(), bytes.size());
            }
            case QivFileFormat::Png: {
                const std::vector<Exiv2::byte> bytes = PngBytesWithoutPixels(file);
                return FromBytes(bytes.data(), bytes.size());
            }
            case QivFileFormat::Tiff: {
                const TiffBytes bytes(file);
                return FromBytes(bytes.Data(), bytes.Size());
            }
            case QivFileFormat::Heif: {
                QivHeifMetadataBlocks blocks;
                return QivReadHeifMetadata(file.Descriptor(), blocks)
                           ? FromBlocks(blocks.exif, blocks.xmp)
                           : nullptr;
            }
            case QivFileFormat::Raw: {
                // Exiv2 knows the raw files built on TIFF (CR2, NEF, ARW,
                // DNG, ORF, RW2, PEF) and RAF; their pixels are a small part
                // of what it reads, so the file is given whole.
                std::vector<std::uint8_t> bytes;
                return QivReadWholeFile(file.Descriptor(), bytes)
                           ? FromBytes(bytes.data(), bytes.size())
                           : nullptr;
            }
            case QivFileFormat::Bmp:
            case QivFileFormat::Unknown:
                break;
        }
    } catch (const std::bad_alloc&) {
        // Without the memory for its metadata the picture opens without it.
    }
    return nullptr;
}

std::shared_ptr<const QivPictureMetadata> QivPictureMetadata::FromBytes(const std::uint8_t* bytes,
                                                                        std::size_t size) {
    if (bytes == nullptr || size == 0 || QivFormatOfContent(bytes, size) == nullptr) {
        return nullptr;
    }
    InitialiseExiv2();
    auto data = std::make_unique<Data>();
    const std::lock_guard<std::mutex> turn(Exiv2Turn());
    try {
        auto image = Exiv2::ImageFactory::open(bytes, static_cast<long>(size));
        if (image.get() == nullptr) {
            return nullptr;
        }
        image->readMetadata();
        // A TIFF's resolution is the file's own, read beside its pixels.
        const bool tiff = image->imageType() == Exiv2::ImageType::tiff;
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            if (IsKept(datum) && !(tiff && IsResolutionKey(datum.key()))) {
                data->exif.add(datum);
            }
        }
        // Many TIFF writers state the orientation of every file, which says
        // nothing about the picture.
        if (data->exif.count() == 1 && data->exif.begin()->key() == "Exif.Image.Orientation" &&
            data->exif.begin()->toLong() == 1) {
            data->exif.clear();
        }
        data->xmp = image->xmpData();
        if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
            JoinXmpExtension(bytes, size, data->xmp);
        }
        data->iptc = image->iptcData();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (data->exif.empty() && data->xmp.empty() && data->iptc.empty()) {
        return nullptr;
    }
    return std::shared_ptr<const QivPictureMetadata>(new QivPictureMetadata(std::move(data)));
}

std::shared_ptr<const QivPictureMetadata> QivPictureMetadata::FromBlocks(
    const std::vector<std::uint8_t>& exif, const std::string& xmp) {
    InitialiseExiv2();
    auto data = std::make_unique<Data>();
    const std::lock_guard<std::mutex> turn(Exiv2Turn());
    try {
        if (!exif.empty()) {
            Exiv2::ExifData decoded;
            Exiv2::ExifParser::decode(decoded, exif.data(),
                                      static_cast<std::uint32_t>(exif.size()));
            for (const Exiv2::Exifdatum& datum : decoded) {
                if (IsKept(datum)) {
                    data->exif.add(datum);
                }
            }
        }
        if (!xmp.empty() && Exiv2::XmpParser::decode(data->xmp, xmp) != 0) {
            data->xmp.clear();
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    if (data->exif.empty() && data->xmp.empty()) {
        return nullptr;
    }
    return std::shared_ptr<const QivPictureMetadata>(new QivPictureMetadata(std::move(data)));
}

int QivPictureMetadata::Orientation() const {
    const auto found = data_->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == data_->exif.end() || found->count() == 0) {
        return 1;
    }
    const long value = found->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::optional<QivResolution> QivPictureMetadata::Resolution() const {
    const auto x = data_->exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = data_->exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    if (x == data_->exif.end() || y == data_->exif.end() || x->count() == 0 || y->count() == 0) {
        return std::nullopt;
    }
    const auto unit = data_->exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    const long unitValue = unit != data_->exif.end() && unit->count() > 0 ? unit->toLong() : 2;
    const double across = x->toFloat();
    const double down = y->toFloat();
    // As with a JFIF density, 1:1 without a unit is what is written when
    // nothing is known.
    if (!(across > 0 && down > 0 && std::isfinite(across) && std::isfinite(down)) ||
        unitValue < 1 || unitValue > 3 || (unitValue == 1 && across == down)) {
        return std::nullopt;
    }
    constexpr QivResolution::Unit kUnits[] = {
        QivResolution::Unit::kNone, QivResolution::Unit::kInch, QivResolution::Unit::kCentimetre};
    return QivResolution{across, down, kUnits[unitValue - 1]};
}

bool QivPictureMetadata::HasExif() const {
    return !data_->exif.empty();
}
bool QivPictureMetadata::HasXmp() const {
    return !data_->xmp.empty();
}
bool QivPictureMetadata::HasIptc() const {
    return !data_->iptc.empty();
}

std::string QivPictureMetadata::WriteInto(QivSafeSave& save, std::int32_t width,
                                          std::int32_t height) const {
    std::vector<std::string> left;
    InitialiseExiv2();
    const int fd = save.Descriptor();
    const std::lock_guard<std::mutex> turn(Exiv2Turn());
    try {
        // A JPEG or PNG is given to Exiv2 up to where its picture data
        // begins, and the rest of the file moved to follow what Exiv2 makes
        // of that part: the same bytes as Exiv2 writing the whole file, which
        // it copies from there on as it is, without the file in memory.
        HeaderPart part;
        const bool headerOnly = HeaderPartOf(fd, part);
        const bool pngHeader = headerOnly && part.bytes.size() >= 8 && part.bytes[0] == 0x89;
        const std::vector<Exiv2::byte> aside =
            headerOnly ? SetTextsAside(part, pngHeader) : std::vector<Exiv2::byte>();
        // A TIFF's metadata lies among its own entries, and Exiv2 lays the
        // file out anew. It is given the stand-in of the file (see
        // TiffStandIn); a TIFF not laid out as one goes to it whole, through
        // a name of its own (an anonymous temporary has one under /proc), and
        // is then held once while it is made.
        const std::string name = save.TemporaryPath().empty()
                                     ? "/proc/self/fd/" + std::to_string(fd)
                                     : save.TemporaryPath();
        std::vector<Exiv2::byte> standIn;
        TiffStrips strips;
        const bool tiffStandIn = !headerOnly && TiffStandIn(fd, SizeOf(fd), standIn, strips);
        auto image =
            headerOnly
                ? Exiv2::ImageFactory::open(part.bytes.data(), static_cast<long>(part.bytes.size()))
            : tiffStandIn
                ? Exiv2::ImageFactory::open(standIn.data(), static_cast<long>(standIn.size()))
                : Exiv2::ImageFactory::open(name);
        if (image.get() == nullptr) {
            throw QivSaveError("Cannot write the picture's metadata");
        }
        image->readMetadata();
        // The file's own entries (a TIFF's layout) stay; the source's join them.
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& datum : data_->exif) {
            // A TIFF states the picture's resolution in its own entries.
            if (!headerOnly && IsResolutionKey(datum.key())) {
                continue;
            }
            const auto same = exif.findKey(Exiv2::ExifKey(datum.key()));
            if (same != exif.end()) {
                exif.erase(same);
            }
            exif.add(datum);
        }
        Exiv2::ExifThumb(exif).erase();
        SetIfPresent(exif, "Exif.Image.Orientation", 1);
        SetIfPresent(exif, "Exif.Photo.PixelXDimension", static_cast<std::uint32_t>(width));
        SetIfPresent(exif, "Exif.Photo.PixelYDimension", static_cast<std::uint32_t>(height));
        Exiv2::XmpData xmp = data_->xmp;
        // The picture was turned upright by its EXIF orientation only: an
        // orientation given in XMP alone turned nothing, and stays as it was,
        // so that what honours it shows the result as it showed the original.
        if (Orientation() != 1) {
            SetIfPresent(xmp, "Xmp.tiff.Orientation", 1);
        }
        SetIfPresent(xmp, "Xmp.exif.PixelXDimension", static_cast<std::uint32_t>(width));
        SetIfPresent(xmp, "Xmp.exif.PixelYDimension", static_cast<std::uint32_t>(height));
        const bool jpeg = image->imageType() == Exiv2::ImageType::jpeg;
        const bool png = image->imageType() == Exiv2::ImageType::png;
        Exiv2::XmpData extension;
        if (jpeg) {
            left = FitExifInJpeg(exif);
            Exiv2::XmpData main;
            SplitXmp(xmp, main, extension);
            xmp = std::move(main);
        }
        std::string extensionPacket;
        if (!extension.empty()) {
            extensionPacket = XmpPacket(extension, false);
            xmp[kExtendedNote] = Md5Name(extensionPacket);
        }
        // Exiv2 writes a PNG's EXIF as text; it goes in eXIf instead.
        const std::vector<Exiv2::byte> exifChunk =
            png ? ExifChunk(exif) : std::vector<Exiv2::byte>();
        image->setExifData(png ? Exiv2::ExifData() : exif);
        image->setXmpData(xmp);
        image->setIptcData(data_->iptc);
        image->writeMetadata();
        if (headerOnly) {
            std::vector<Exiv2::byte> made = MadeInMemory(*image);
            if (made.size() < part.tail.size() ||
                !std::equal(part.tail.begin(), part.tail.end(),
                            made.end() - static_cast<std::ptrdiff_t>(part.tail.size()))) {
                throw QivSaveError("Cannot write the picture's metadata: its header was not kept");
            }
            made.resize(made.size() - part.tail.size());
            PutTextsBack(made, aside, pngHeader);
            if (!extensionPacket.empty()) {
                InsertAfterXmp(made,
                               ExtensionSegments(extensionPacket, xmp[kExtendedNote].toString()));
            }
            // Before the pixels, as the first readers of eXIf expected.
            made.insert(made.end(), exifChunk.begin(), exifChunk.end());
            ReplaceHead(save, made.data(), made.size(), part.pixelsAt);
        }
        if (tiffStandIn) {
            std::vector<Exiv2::byte> made = MadeInMemory(*image);
            if (PointAtStrips(made, strips)) {
                // The written directory after the strips has had its day.
                if (ftruncate(fd, static_cast<off_t>(strips.dataEnd)) != 0) {
                    throw QivSaveError(std::string("Cannot write the picture's metadata: ") +
                                       std::strerror(errno));
                }
                ReplaceHead(save, made.data(), made.size(), strips.dataStart);
            } else {
                // Exiv2 laid the stand-in out otherwise than expected: the
                // file, untouched so far, goes to it whole.
                image = Exiv2::ImageFactory::open(name);
                if (image.get() == nullptr) {
                    throw QivSaveError("Cannot write the picture's metadata");
                }
                image->readMetadata();
                image->setExifData(exif);
                image->setXmpData(xmp);
                image->setIptcData(data_->iptc);
                image->writeMetadata();
            }
        }
        image.reset();
        // The descriptor reads and writes on from the end of the new file.
        if (lseek(fd, 0, SEEK_END) < 0) {
            throw QivSaveError(std::string("Cannot write the picture's metadata: ") +
                               std::strerror(errno));
        }
    } catch (const QivSaveError&) {
        throw;
    } catch (const std::exception& error) {
        throw QivSaveError(std::string("Cannot write the picture's metadata: ") + error.what());
    }
    if (left.empty()) {
        return {};
    }
    std::string note = "EXIF values too large for a JPEG were left out: ";
    for (std::size_t i = 0; i < left.size(); ++i) {
        note += (i == 0 ? "" : ", ") + left[i];
    }
    return note;
}
