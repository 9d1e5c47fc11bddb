#include "picture/QivJpegFile.h"
#include "QivRowSinkFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "QivPictureFiles.h"
#include "base/QivSafeSave.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivSavePicture.h"

namespace {

using namespace qivtest;

class JpegFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTool("cjpeg") || !HaveTool("djpeg")) {
            GTEST_SKIP() << "cjpeg and djpeg (libjpeg-turbo-progs) are needed";
        }
    }

    // Encodes a picture with cjpeg and the given options.
    std::string Encode(const QivBitmap& picture, const std::string& options,
                       const std::string& name = "picture.jpg") {
        const std::string ppm = dir_ / (name + ".ppm");
        const std::string jpeg = dir_ / name;
        WritePpm(ppm, picture);
        EXPECT_TRUE(
            RunCommand("cjpeg " + options + " -outfile " + Quoted(jpeg) + " " + Quoted(ppm)))
            << "cjpeg " << options;
        return jpeg;
    }

    // The reference decoder's output for the same file.
    QivBitmap Reference(const std::string& jpeg) {
        const std::string pnm = dir_ / "reference.pnm";
        EXPECT_TRUE(RunCommand("djpeg -pnm -outfile " + Quoted(pnm) + " " + Quoted(jpeg)));
        return ReadPnm(pnm);
    }

    static QivBitmap Load(const std::string& path, int expected = kQivLoaded) {
        QivBitmap bitmap;
        EXPECT_EQ(LoadPicture(bitmap, path), expected) << path;
        return bitmap;
    }

    // The same file with the size in its frame header changed.
    static Bytes WithSize(Bytes bytes, std::uint32_t width, std::uint32_t height) {
        const std::size_t frame = FindMarker(bytes, 0xC0);
        EXPECT_NE(frame, std::string::npos);
        bytes[frame + 5] = static_cast<std::uint8_t>(height >> 8);
        bytes[frame + 6] = static_cast<std::uint8_t>(height);
        bytes[frame + 7] = static_cast<std::uint8_t>(width >> 8);
        bytes[frame + 8] = static_cast<std::uint8_t>(width);
        return bytes;
    }

    // The offset of the first marker FF code, or npos.
    static std::size_t FindMarker(const Bytes& bytes, std::uint8_t code) {
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == 0xFF && bytes[i + 1] == code) {
                return i;
            }
        }
        return std::string::npos;
    }

    TempFolder dir_;
};

// ---- the same pixels as the reference decoder

struct Variant {
    const char* name;
    const char* options;
    std::int32_t w;
    std::int32_t h;
};

class JpegVariants : public JpegFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(JpegVariants, DecodeEqualsTheReferenceDecoder) {
    const Variant& v = GetParam();
    const std::string jpeg = Encode(TestPicture(v.w, v.h), v.options);
    const QivBitmap expected = Reference(jpeg);
    ASSERT_FALSE(expected.Empty());
    EXPECT_TRUE(SamePixels(Load(jpeg), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, JpegVariants,
    ::testing::Values(Variant{"Baseline420", "-quality 90", 61, 37},
                      Variant{"Baseline444", "-quality 95 -sample 1x1", 61, 37},
                      Variant{"Baseline422", "-quality 75 -sample 2x1", 33, 17},
                      Variant{"Progressive", "-progressive", 257, 131},
                      Variant{"RestartsOptimised", "-restart 1 -optimize", 100, 50},
                      Variant{"Arithmetic", "-arithmetic", 64, 48},
                      Variant{"Grayscale", "-grayscale", 45, 29},
                      Variant{"RgbColourModel", "-rgb", 30, 20},
                      Variant{"OnePixel", "-quality 80", 1, 1},
                      Variant{"TallAndThin", "-quality 85", 3, 300}),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

// ---- colour models that cannot become RGB

void WriteFourChannelJpeg(const std::string& path, J_COLOR_SPACE stored) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(16 * 4, 100);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

TEST_F(JpegFixture, CmykAndYcckAreNot24Bit) {
    for (const J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
        const std::string path = dir_ / "four.jpg";
        WriteFourChannelJpeg(path, space);
        QivBitmap bitmap(4, 4);
        EXPECT_EQ(LoadPicture(bitmap, path), kQivNot24Bit);
        EXPECT_TRUE(bitmap.Empty());
    }
}

// ---- damaged files that still open: warnings stay warnings

TEST_F(JpegFixture, StrayBytesBeforeTheEndMarkerStillOpen) {
    const std::string jpeg = Encode(TestPicture(40, 24), "-quality 90");
    const QivBitmap expected = Reference(jpeg);
    Bytes bytes = ReadBytes(jpeg);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    bytes.insert(bytes.end() - 2, {0x12, 0x34, 0x56});
    WriteBytes(jpeg, bytes);
    EXPECT_TRUE(SamePixels(Load(jpeg), expected));
}

TEST_F(JpegFixture, FileCutShortOpensWithItsFirstRows) {
    const std::string jpeg = Encode(TestPicture(64, 64), "-quality 90");
    const QivBitmap expected = Reference(jpeg);
    Bytes bytes = ReadBytes(jpeg);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3), bytes.end());
    WriteBytes(jpeg, bytes);
    const QivBitmap cut = Load(jpeg, kQivDataEndsEarly);
    ASSERT_EQ(cut.Width(), 64);
    ASSERT_EQ(cut.Height(), 64);
    for (int x = 0; x < 3 * 64; ++x) {
        ASSERT_EQ(cut.ScanLine(0)[x], expected.ScanLine(0)[x]) << x;
    }
}

// A file cut in the middle of a scan opens as far as it goes, and what it
// shows is what the reference decoder shows for the same bytes.
TEST_F(JpegFixture, FileCutInAScanMatchesTheReferenceDecoder) {
    for (const char* options : {"-quality 90", "-progressive", "-restart 1B"}) {
        Bytes bytes = ReadBytes(Encode(TestPicture(64, 48), options));
        std::size_t lastScan = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                lastScan = i;
            }
        }
        ASSERT_GT(lastScan, 0u) << options;
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(lastScan + bytes.size()) / 2,
                    bytes.end());
        const std::string cut = dir_ / "cut.jpg";
        WriteBytes(cut, bytes);
        // djpeg exits with 2 after the warning about the early end.
        const std::string pnm = dir_ / "cut.pnm";
        std::filesystem::remove(pnm);
        RunCommand("djpeg -pnm -outfile " + Quoted(pnm) + " " + Quoted(cut));
        const QivBitmap expected = ReadPnm(pnm);
        ASSERT_FALSE(expected.Empty()) << options;
        EXPECT_TRUE(SamePixels(Load(cut, kQivDataEndsEarly), expected)) << options;
    }
}

// ---- files that must not open

TEST_F(JpegFixture, DamagedFilesFail) {
    const Bytes good = ReadBytes(Encode(TestPicture(16, 16), "-quality 90"));
    const std::size_t frame = FindMarker(good, 0xC0);
    ASSERT_NE(frame, std::string::npos);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"start marker only", {0xFF, 0xD8}});
    cases.push_back({"BMP data", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0}});
    cases.push_back({"cut inside the headers", Bytes(good.begin(), good.begin() + frame + 6)});
    Bytes zeroWidth = good;
    zeroWidth[frame + 7] = zeroWidth[frame + 8] = 0;
    cases.push_back({"zero width", zeroWidth});
    Bytes zeroHeight = good;
    zeroHeight[frame + 5] = zeroHeight[frame + 6] = 0;
    cases.push_back({"zero height", zeroHeight});
    // 20,000 x 20,000 is within JPEG's sides but beyond 2^28 pixels: refused
    // before the decoder or we allocate anything for it.
    cases.push_back({"too many pixels", WithSize(good, 20000, 20000)});
    Bytes wide = good;
    wide[frame + 7] = 65501 >> 8;
    wide[frame + 8] = 65501 & 0xFF;
    cases.push_back({"wider than 65,500", wide});
    cases.push_back({"65,500 x 65,500", WithSize(good, 65500, 65500)});
    for (const Case& c : cases) {
        const std::string path = dir_ / "bad.jpg";
        WriteBytes(path, c.bytes);
        QivBitmap bitmap(2, 2);
        EXPECT_EQ(LoadPicture(bitmap, path), kQivLoadFailed) << c.name;
        EXPECT_TRUE(bitmap.Empty()) << c.name;
    }
}

TEST_F(JpegFixture, HugeSizeInATinyFileIsRefusedBeforeAllocating) {
    const Bytes good = ReadBytes(Encode(TestPicture(16, 16), "-quality 90"));
    ASSERT_LT(good.size(), 2000u);
    const std::string path = dir_ / "claims.jpg";

    // The measure itself: a size within the limits, 4096 x 4096, is decoded
    // from the same few hundred bytes (the missing rest reads as grey) into
    // a 48 MB picture, and the growth shows it. The file is padded to the
    // length that so many blocks need at the least.
    Bytes padded = WithSize(good, 4096, 4096);
    padded.resize(4096 * 4096 * 3 / 2 / 64 / 8, 0);
    WriteBytes(path, padded);
    const Measured allowed = LoadInAChild(path);
    if (allowed.growth < 0) {
        GTEST_SKIP() << "the peak address space (VmPeak) cannot be read here";
    }
    EXPECT_EQ(allowed.result, kQivDataEndsEarly);
    EXPECT_GE(allowed.growth, 4096 * 4096 * 3);

    // 65,500 x 65,500 would be 12.9 GB: refused having allocated next to
    // nothing.
    WriteBytes(path, WithSize(good, 65500, 65500));
    const Measured refused = LoadInAChild(path);
    EXPECT_EQ(refused.result, kQivLoadFailed);
    EXPECT_GE(refused.growth, 0);
    EXPECT_LT(refused.growth, 16 << 20);
}

// The same file with the size in its frame header changed, whichever
// kind of frame it has.
Bytes ClaimingSize(Bytes bytes, std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        // Baseline, progressive, and their arithmetic-coded kinds.
        const std::uint8_t marker = bytes[i + 1];
        if (bytes[i] == 0xFF &&
            (marker == 0xC0 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA)) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// Every block needs a bit at least: a few hundred bytes claiming 16384 x
// 16384 (1.6 GB and seconds of work for a flat grey) are refused as damaged
// before anything is allocated, baseline or progressive. Arithmetic coding
// read in several scans, whose coefficients are held whole, is bounded too.
TEST_F(JpegFixture, TinyFileClaimingAHugePictureIsRefused) {
    for (const char* options :
         {"-quality 90", "-progressive", "-grayscale", "-arithmetic -progressive"}) {
        const Bytes tiny = ReadBytes(Encode(TestPicture(16, 16), options));
        ASSERT_LT(tiny.size(), 1000u) << options;
        const std::string path = dir_ / "claims.jpg";
        // Comments before the scan, 600 KB of them, are no picture data.
        Bytes padded = ClaimingSize(tiny, 16384, 16384);
        const Bytes comment = [] {
            Bytes segment{0xFF, 0xFE, 0xFF, 0xFF};  // the longest comment
            segment.resize(2 + 0xFFFF, 'x');
            return segment;
        }();
        for (int n = 0; n < 10; ++n) {
            padded.insert(padded.begin() + 2, comment.begin(), comment.end());
        }
        for (const Bytes& bytes : {ClaimingSize(tiny, 16384, 16384), padded}) {
            WriteBytes(path, bytes);
            const Measured measured = LoadInAChild(path);
            EXPECT_EQ(measured.result, kQivLoadFailed) << options << ", " << bytes.size();
            if (measured.growth >= 0) {
                EXPECT_LT(measured.growth, 16 << 20) << options << ", " << bytes.size();
            }
        }
    }
}

// The bound itself: 1024 x 1024 in 4:2:0 has 16384 + 2 x 4096 blocks and
// needs 3072 bytes; in grey 16384 blocks, 2048 bytes.
TEST_F(JpegFixture, TheBoundIsOneBitPerBlockOfEveryComponent) {
    struct Case {
        const char* options;
        std::size_t bytes;
    };
    for (const Case c : {Case{"-quality 90", 3072}, Case{"-grayscale", 2048}}) {
        Bytes claiming =
            ClaimingSize(ReadBytes(Encode(TestPicture(16, 16), c.options)), 1024, 1024);
        ASSERT_LT(claiming.size(), c.bytes);
        const std::string path = dir_ / "bound.jpg";
        claiming.resize(c.bytes, 0);
        WriteBytes(path, claiming);
        Load(path, kQivDataEndsEarly);
        claiming.resize(c.bytes - 1);
        WriteBytes(path, claiming);
        Load(path, kQivLoadFailed);
    }
}

// A file that ends at its scan header, or just after it, opens with what the
// decoder makes of nothing, and says that its data ends early; so does a
// progressive file cut between two scans. A file that lacks no more than its
// end marker is whole.
TEST_F(JpegFixture, PictureDataEndingEarlyIsReported) {
    for (const char* options : {"-quality 90", "-progressive"}) {
        const Bytes whole = ReadBytes(Encode(TestPicture(64, 48), options));
        std::size_t firstScan = 0;
        std::size_t lastScan = 0;
        for (std::size_t i = 0; i + 3 < whole.size(); ++i) {
            if (whole[i] == 0xFF && whole[i + 1] == 0xDA) {
                firstScan = firstScan == 0 ? i : firstScan;
                lastScan = i;
            }
        }
        ASSERT_GT(firstScan, 0u) << options;
        const std::size_t headerEnd =
            firstScan + 2 + (whole[firstScan + 2] << 8) + whole[firstScan + 3];
        struct Case {
            const char* name;
            std::size_t length;
            int result;
        };
        std::vector<Case> cases = {{"ends at the scan header", headerEnd, kQivDataEndsEarly},
                                   {"ends just after it", headerEnd + 8, kQivDataEndsEarly},
                                   {"lacks its end marker", whole.size() - 2, kQivLoaded},
                                   {"whole", whole.size(), kQivLoaded}};
        if (lastScan != firstScan) {
            cases.push_back({"cut between scans", lastScan, kQivDataEndsEarly});
        }
        for (const Case& c : cases) {
            const std::string path = dir_ / "early.jpg";
            WriteBytes(path,
                       Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
            const QivBitmap bitmap = Load(path, c.result);
            EXPECT_EQ(bitmap.Width(), 64) << options << ": " << c.name;
        }
    }
}

// Arithmetic coding says nothing when its data runs out, yet a file that
// ends at its scan header, or is cut within its scans, says that its data
// ends early, with libjpeg's words, as a Huffman-coded one does; one that
// lacks no more than its end marker is whole.
TEST_F(JpegFixture, ArithmeticDataEndingEarlyIsReported) {
    for (const char* options : {"-arithmetic", "-arithmetic -progressive"}) {
        const Bytes whole = ReadBytes(Encode(TestPicture(64, 48), options));
        const std::size_t firstScan = FindMarker(whole, 0xDA);
        ASSERT_NE(firstScan, std::string::npos) << options;
        const std::size_t headerEnd =
            firstScan + 2 + (whole[firstScan + 2] << 8) + whole[firstScan + 3];
        const auto prefix = [&whole](std::size_t length) {
            return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        };
        Bytes endMarkerAfterHeader = prefix(headerEnd);
        endMarkerAfterHeader.insert(endMarkerAfterHeader.end(), {0xFF, 0xD9});
        struct Case {
            const char* name;
            Bytes bytes;
            int result;
            const char* reason;
        };
        const std::vector<Case> cases = {
            {"end marker after the scan header", endMarkerAfterHeader, kQivDataEndsEarly,
             "the picture data ends early (Corrupt JPEG data: premature end of data segment)"},
            {"ends at the scan header", prefix(headerEnd), kQivDataEndsEarly,
             "the picture data ends early (Premature end of JPEG file)"},
            {"cut two thirds into the file", prefix(whole.size() * 2 / 3), kQivDataEndsEarly,
             "the picture data ends early (Premature end of JPEG file)"},
            {"lacks its end marker", prefix(whole.size() - 2), kQivLoaded, ""},
            {"whole", whole, kQivLoaded, ""},
        };
        for (const Case& c : cases) {
            const std::string path = dir_ / "arithmetic.jpg";
            WriteBytes(path, c.bytes);
            QivBitmap bitmap;
            std::string reason;
            EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), c.result) << options << ": " << c.name;
            EXPECT_EQ(reason, c.reason) << options << ": " << c.name;
            EXPECT_EQ(bitmap.Width(), 64) << options << ": " << c.name;
        }
    }
    // A flat picture costs arithmetic coding a few bytes: its decoder meets
    // the end marker within the first rows, and the picture is whole.
    QivBitmap flat(256, 64);
    for (std::int32_t y = 0; y < flat.Height(); ++y) {
        for (std::int32_t x = 0; x < flat.Width(); ++x) {
            std::uint8_t* p = flat.ScanLine(y) + 3 * x;
            p[0] = 90;
            p[1] = 40;
            p[2] = 200;
        }
    }
    for (const char* options : {"-arithmetic", "-arithmetic -progressive"}) {
        const std::string path = Encode(flat, options, "flat.jpg");
        ASSERT_LT(ReadBytes(path).size(), 400u) << options;
        EXPECT_TRUE(SamePixels(Load(path, kQivLoaded), Reference(path))) << options;
    }
}

// Restart markers missing or out of place spoil the rest of the picture as
// a cut does, but the file is not cut short, and is not called so.
TEST_F(JpegFixture, DataOutOfOrderIsDamagedNotCutShort) {
    const Bytes restarts = ReadBytes(Encode(TestPicture(64, 48), "-restart 1B", "restarts.jpg"));
    const Bytes plain = ReadBytes(Encode(TestPicture(64, 48), "-quality 90", "plain.jpg"));
    const auto dataStart = [](const Bytes& bytes) {
        const std::size_t scan = FindMarker(bytes, 0xDA);
        return scan + 2 + (bytes[scan + 2] << 8) + bytes[scan + 3];
    };
    Bytes withoutRestarts(restarts.begin(),
                          restarts.begin() + static_cast<std::ptrdiff_t>(dataStart(restarts)));
    for (std::size_t i = withoutRestarts.size(); i < restarts.size(); ++i) {
        if (restarts[i] == 0xFF && i + 1 < restarts.size() && restarts[i + 1] >= 0xD0 &&
            restarts[i + 1] <= 0xD7) {
            ++i;  // the marker's two bytes are left out
        } else {
            withoutRestarts.push_back(restarts[i]);
        }
    }
    ASSERT_LE(withoutRestarts.size() + 20, restarts.size());  // at least ten left out
    std::size_t middle = dataStart(plain) + (plain.size() - dataStart(plain)) / 2;
    while (plain[middle - 1] == 0xFF) {
        ++middle;
    }
    Bytes strayRestart = plain;
    strayRestart.insert(strayRestart.begin() + static_cast<std::ptrdiff_t>(middle), {0xFF, 0xD3});
    for (const Bytes& bytes : {withoutRestarts, strayRestart}) {
        const std::string path = dir_ / "disorder.jpg";
        WriteBytes(path, bytes);
        QivBitmap bitmap;
        std::string reason;
        EXPECT_EQ(LoadPicture(bitmap, path, {}, reason), kQivDataEndsEarly) << bytes.size();
        EXPECT_EQ(reason.rfind("the picture data is damaged (Corrupt JPEG data: ", 0), 0u)
            << reason;
        // The codec's words stand apart from the kind of damage they go with.
        QivLoadDetails details;
        EXPECT_EQ(LoadPicture(bitmap, path, {}, details), kQivDataEndsEarly);
        EXPECT_EQ(details.damage, QivDamage::kOutOfOrder);
        EXPECT_EQ(details.reason.rfind("Corrupt JPEG data: ", 0), 0u) << details.reason;
    }
}

// A progressive grey picture with the given number of scans (at most 100,
// cjpeg's own limit): the DC scan, then one scan per AC coefficient, the
// first few split in two by successive approximation.
std::string ScanScript(int scans) {
    const int split = scans - 64;
    std::string script = "0: 0-0, 0, 0;\n";
    for (int k = 1; k <= 63; ++k) {
        const std::string band = std::to_string(k) + "-" + std::to_string(k);
        if (k <= split) {
            script += "0: " + band + ", 0, 1;\n0: " + band + ", 1, 0;\n";
        } else {
            script += "0: " + band + ", 0, 0;\n";
        }
    }
    return script;
}

int CountScans(const Bytes& bytes) {
    int found = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        found += bytes[i] == 0xFF && bytes[i + 1] == 0xDA;
    }
    return found;
}

class ScanLimit : public JpegFixture {
  protected:
    std::string WithScans(int scans) {
        const std::string script = dir_ / "scans.txt";
        const std::string text = ScanScript(scans);
        WriteBytes(script, Bytes(text.begin(), text.end()));
        return Encode(TestPicture(24, 16), "-grayscale -scans " + Quoted(script));
    }

    // Repeats the file's last scan, the way a hostile file piles up scans
    // that add nothing: each repeat is only a warning to libjpeg.
    static void RepeatLastScan(const std::string& jpeg, int times) {
        Bytes bytes = ReadBytes(jpeg);
        std::size_t last = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                last = i;
            }
        }
        const Bytes scan(bytes.begin() + static_cast<std::ptrdiff_t>(last), bytes.end() - 2);
        for (int n = 0; n < times; ++n) {
            bytes.insert(bytes.end() - 2, scan.begin(), scan.end());
        }
        WriteBytes(jpeg, bytes);
    }
};

TEST_F(ScanLimit, HundredScansOpen) {
    const std::string jpeg = WithScans(100);
    ASSERT_EQ(CountScans(ReadBytes(jpeg)), 100);
    EXPECT_TRUE(SamePixels(Load(jpeg), Reference(jpeg)));

    const std::string repeated = WithScans(99);
    RepeatLastScan(repeated, 1);
    ASSERT_EQ(CountScans(ReadBytes(repeated)), 100);
    Load(repeated, kQivLoaded);
}

TEST_F(ScanLimit, MoreScansAreRefused) {
    for (const int extra : {1, 5000}) {
        const std::string jpeg = WithScans(100);
        RepeatLastScan(jpeg, extra);
        ASSERT_EQ(CountScans(ReadBytes(jpeg)), 100 + extra);
        Load(jpeg, kQivLoadFailed);
    }
}

// Random damage anywhere in a file: every outcome is a result code, never a
// crash (the sanitizer build also catches any read or write out of bounds).
TEST_F(JpegFixture, RandomDamageGivesAResultCode) {
    std::mt19937 random(11);
    for (const char* options : {"-quality 90", "-progressive -sample 1x1", "-arithmetic"}) {
        const Bytes good = ReadBytes(Encode(TestPicture(40, 30), options));
        std::uniform_int_distribution<std::size_t> position(0, good.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255), count(1, 4);
        for (int round = 0; round < 150; ++round) {
            Bytes bytes = good;
            for (int n = count(random); n > 0; --n) {
                bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
            }
            const std::string path = dir_ / "damaged.jpg";
            WriteBytes(path, bytes);
            QivBitmap bitmap;
            const int result = LoadPicture(bitmap, path);
            ASSERT_TRUE(result == kQivLoaded || result == kQivLoadFailed ||
                        result == kQivNot24Bit || result == kQivDataEndsEarly)
                << result;
            EXPECT_EQ(bitmap.Empty(), result != kQivLoaded && result != kQivDataEndsEarly);
        }
    }
}

using qivtest::CollectingSink;

int ReadRows(const std::string& path, QivJpegRowSink& sink) {
    const QivProgressCallbacks none;
    QivReadProgress progress(none);
    FILE* file = std::fopen(path.c_str(), "rb");
    const int result = QivReadJpegRows(fileno(file), sink, progress).result;
    std::fclose(file);
    return result;
}

TEST(JpegRows, RowsHandedOverAreThePicturesAndASinkMayStopThem) {
    TempFolder dir;
    QivBitmap picture(7, 37);
    std::mt19937 random(5);
    for (std::size_t i = 0; i < picture.ByteSize(); ++i) {
        picture.Bits()[i] = static_cast<std::uint8_t>(random());
    }
    SavePictureJpeg(picture, dir / "p.jpg", 90);
    QivBitmap whole;
    ASSERT_EQ(LoadPicture(whole, dir / "p.jpg"), kQivLoaded);

    CollectingSink all;
    ASSERT_EQ(ReadRows(dir / "p.jpg", all), kQivLoaded);
    EXPECT_EQ(all.decoded, 37);
    for (std::int32_t y = 0; y < 37; ++y) {
        EXPECT_EQ(all.rows[static_cast<std::size_t>(y)],
                  std::vector<std::uint8_t>(whole.ScanLine(y), whole.ScanLine(y) + 21))
            << "row " << y;
    }
    CollectingSink stopping(20);
    EXPECT_EQ(ReadRows(dir / "p.jpg", stopping), kQivLoadFailed);
    EXPECT_LE(stopping.decoded, 20);
}

// The encoder asks for rows as it goes; one that cannot be had ends the
// save with the reason, and the target stays as it was.
TEST(JpegRows, ARowThatCannotBeHadEndsTheSaveAndKeepsTheTarget) {
    TempFolder dir;
    const std::string target = dir / "kept.jpg";
    WriteBytes(target, Bytes{9, 9, 9});
    const std::vector<std::uint8_t> row(3 * 5, 128);
    std::int32_t asked = 0;
    {
        QivSafeSave save(target);
        EXPECT_THROW(QivWriteJpegRows(
                         5, 40,
                         [&](std::int32_t y) -> const std::uint8_t* {
                             EXPECT_EQ(y, asked++);
                             if (y == 33) {
                                 throw std::runtime_error("the source is gone");
                             }
                             return row.data();
                         },
                         90, save),
                     std::runtime_error);
    }
    EXPECT_EQ(asked, 34);
    EXPECT_EQ(ReadBytes(target), (Bytes{9, 9, 9}));
    EXPECT_EQ(dir.FileCount(), 1);
}

}  // namespace
