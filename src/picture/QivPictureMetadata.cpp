#include "picture/QivPictureMetadata.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <vector>

#include "base/QivSafeSave.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivPictureFile.h"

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
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            if (IsKept(datum)) {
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
        data->iptc = image->iptcData();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (data->exif.empty() && data->xmp.empty() && data->iptc.empty()) {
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

bool QivPictureMetadata::HasExif() const {
    return !data_->exif.empty();
}
bool QivPictureMetadata::HasXmp() const {
    return !data_->xmp.empty();
}
bool QivPictureMetadata::HasIptc() const {
    return !data_->iptc.empty();
}

void QivPictureMetadata::WriteInto(QivSafeSave& save, std::int32_t width,
                                   std::int32_t height) const {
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
        // A TIFF's metadata lies among its own entries, and Exiv2 lays the
        // file out anew: it works on the written file itself, through a name
        // of its own (an anonymous temporary has one under /proc), and holds
        // the file it makes once.
        const std::string name = save.TemporaryPath().empty()
                                     ? "/proc/self/fd/" + std::to_string(fd)
                                     : save.TemporaryPath();
        auto image = headerOnly ? Exiv2::ImageFactory::open(part.bytes.data(),
                                                            static_cast<long>(part.bytes.size()))
                                : Exiv2::ImageFactory::open(name);
        if (image.get() == nullptr) {
            throw QivSaveError("Cannot write the picture's metadata");
        }
        image->readMetadata();
        // The file's own entries (a TIFF's layout) stay; the source's join them.
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& datum : data_->exif) {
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
        image->setExifData(exif);
        image->setXmpData(xmp);
        image->setIptcData(data_->iptc);
        image->writeMetadata();
        if (headerOnly) {
            Exiv2::BasicIo& io = image->io();
            if (io.open() != 0) {
                throw QivSaveError("Cannot write the picture's metadata");
            }
            const Exiv2::DataBuf made = io.read(io.size());
            io.close();
            const auto madeSize = static_cast<std::size_t>(made.size_);
            if (madeSize < part.tail.size() ||
                !std::equal(part.tail.begin(), part.tail.end(),
                            made.pData_ + (madeSize - part.tail.size()))) {
                throw QivSaveError("Cannot write the picture's metadata: its header was not kept");
            }
            ReplaceHead(save, made.pData_, madeSize - part.tail.size(), part.pixelsAt);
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
}
