// qivcolor-apply against hostile surroundings: outputs that are no files,
// saves cut short by a signal, names at the limit, pictures that lie about
// their size or end early, a standard output that cannot be written, and
// the messages that must keep their reasons.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "../color/QivTestProfiles.h"
#include "../picture/QivPictureFiles.h"
#include "../picture/QivPictureVariants.h"
#include "QivApplyFixtures.h"
#include "apply/QivApplyMain.h"
#include "apply/QivApplyStream.h"
#include "picture/QivSavePicture.h"

namespace {

using qivtest::Apply;
using qivtest::Outcome;

using qivtest::Bytes;
using qivtest::TempFolder;
namespace fs = std::filesystem;

std::string Quoted(const std::string& argument) {
    std::string quoted = "'";
    for (const char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The program itself under a shell, standard output sent where redirect
// says; standard error is kept.
Outcome Execute(const TempFolder& folder, const std::vector<std::string>& arguments,
                const std::string& redirect, const std::string& prefix = "") {
    std::string command = prefix + Quoted(QIV_APPLY_EXECUTABLE);
    for (const std::string& argument : arguments) {
        command.append(" ").append(Quoted(argument));
    }
    command.append(" ").append(redirect);
    command.append(" 2>").append(Quoted(folder / "stderr"));
    const int status = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes err = qivtest::ReadBytes(folder / "stderr");
    run.err.assign(err.begin(), err.end());
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

QivBitmap Small() {
    return qivtest::TestPicture(16, 16);
}

class QivApplyFaults : public testing::Test {
  protected:
    void SetUp() override {
        qivtest::WriteDefinition(folder / "look.qvp", "Gamma=1 1 1", qivtest::SixLines());
        SavePictureBmp(Small(), folder / "plain.bmp");
    }
    std::string Look() const { return folder / "look.qvp"; }

    TempFolder folder;
};

// ---- item by item: what is refused, and that it is said

// No output replaces a device or a pipe, even with --force: run as root with
// /dev/null among the outputs, that would break the system.
// A TIFF of several pages is refused, saying how many, and nothing is
// written: its first page alone would lose the others.
TEST_F(QivApplyFaults, ATiffOfSeveralPagesIsRefusedAndNothingWritten) {
    qivtest::WriteTiffPages(folder / "m.tif", {0, FILETYPE_PAGE, FILETYPE_PAGE});
    const Outcome run =
        Apply({"-d", Look(), folder / "m.tif", "--format", "tiff", "-o", folder / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(
        run.err, folder / "m.tif" + ": has 3 pages; only single-page pictures are corrected"))
        << run.err;
    EXPECT_FALSE(fs::exists(folder.Path() / "out" / "m.tif"));
}

TEST_F(QivApplyFaults, OutputsThatAreNoRegularFilesAreRefusedEvenWithForce) {
    struct Node {
        const char* name;
        const char* says;
    };
    std::vector<Node> nodes{{"pipe", "is a named pipe"}, {"link to null", "is a character device"}};
    const auto make = [](const std::string& kind, const std::string& path) {
        if (kind == "pipe") {
            return mkfifo(path.c_str(), 0600) == 0;
        }
        if (kind == "link to null") {
            return symlink("/dev/null", path.c_str()) == 0;
        }
        return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    };
    if (make("device", folder / "probe")) {
        nodes.push_back({"device", "is a character device"});
    }  // else mknod is not permitted here: the link to /dev/null stands for it
    fs::create_directory(folder.Path() / "out");
    for (const Node& node : nodes) {
        const std::string picture = folder / "out/plain.bmp";
        const std::string cube = folder / "node.cube";
        const std::string hald = folder / "node.bmp";
        for (const std::string& path : {picture, cube, hald}) {
            ASSERT_TRUE(make(node.name, path)) << node.name;
        }
        const Outcome run =
            Apply({"-d", Look(), "--export-cube", cube, "--cube-size", "2", "--export-hald", hald,
                   "--hald-level", "2", folder / "plain.bmp", "-o", folder / "out", "--force"});
        EXPECT_EQ(run.status, 1) << node.name;
        for (const std::string& path : {picture, cube, hald}) {
            EXPECT_TRUE(Contains(
                run.err, path + " " + node.says + ": only a regular file or a new name is written"))
                << node.name << "\n"
                << run.err;
            struct stat after {};
            ASSERT_EQ(lstat(path.c_str(), &after), 0);
            EXPECT_FALSE(S_ISREG(after.st_mode)) << node.name << " " << path;
            fs::remove(path);
        }
    }
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// Ended by SIGTERM in the middle of writing a large .cube, the program
// leaves no temporary file and exits with 128 + 15.
TEST_F(QivApplyFaults, ProgramEndedDuringASaveLeavesNothing) {
    const std::string cube = folder / "big.cube";
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(QIV_APPLY_EXECUTABLE, QIV_APPLY_EXECUTABLE, "-d", Look().c_str(), "--export-cube",
              cube.c_str(), "--cube-size", "256", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Under way once the process holds its temporary file open: an anonymous
    // one shows as "#inode (deleted)", a named one as ".qiv...".
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    bool saving = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!saving && std::chrono::steady_clock::now() < deadline) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(fds, ignored)) {
            const fs::path target = fs::read_symlink(entry.path(), ignored);
            const std::string name = target.filename().string();
            saving = saving || (target.parent_path() == folder.Path() &&
                                (name.rfind("#", 0) == 0 || name.rfind(".qiv", 0) == 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(saving) << "the export never began";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"look.qvp", "plain.bmp"}));
}

// A legal name of 250 bytes is written, picture and export alike.
TEST_F(QivApplyFaults, LongestNamesAreWritten) {
    const std::string name = std::string(246, 'p') + ".bmp";
    SavePictureBmp(Small(), folder / name);
    const std::string cube = folder / (std::string(250, 'c') + ".cube").substr(0, 250);
    const Outcome run = Apply({"-d", Look(), folder / name, "-o", folder / "out", "--export-cube",
                               cube, "--cube-size", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder.Path() / "out" / name));
    EXPECT_TRUE(fs::exists(cube));
}

// A JPEG of a few hundred bytes whose header claims 16384 x 16384, made by
// the test from a real one: refused as damaged.
TEST_F(QivApplyFaults, TinyJpegClaimingAHugePictureIsDamaged) {
    SavePictureJpeg(Small(), folder / "tiny.jpg", 90);
    Bytes bytes = qivtest::ReadBytes(folder / "tiny.jpg");
    bool patched = false;
    for (std::size_t i = 0; i + 8 < bytes.size() && !patched; ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = bytes[i + 7] = 0x40;  // 16384 = 0x4000
            bytes[i + 6] = bytes[i + 8] = 0x00;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    qivtest::WriteBytes(folder / "tiny.jpg", bytes);
    const Outcome run = Apply({"-d", Look(), folder / "tiny.jpg", "-o", folder / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, folder / "tiny.jpg" + ": is damaged: " + std::to_string(bytes.size()) +
                           " bytes cannot hold a picture of 16,384 x 16,384 pixels\n");
    EXPECT_FALSE(fs::exists(folder.Path() / "out/tiny.jpg"));
}

// A JPEG that ends just after its scan header: said, counted as failed and
// not written, unless --keep-damaged asks for what there is.
TEST_F(QivApplyFaults, PictureDataEndingEarlyFailsUnlessKept) {
    SavePictureJpeg(Small(), folder / "cut.jpg", 90);
    Bytes bytes = qivtest::ReadBytes(folder / "cut.jpg");
    std::size_t scan = 0;
    while (scan + 3 < bytes.size() && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA)) {
        ++scan;
    }
    ASSERT_LT(scan + 3, bytes.size());
    bytes.resize(scan + 2 + (bytes[scan + 2] << 8) + bytes[scan + 3] + 2);
    qivtest::WriteBytes(folder / "cut.jpg", bytes);

    const Outcome run = Apply({"-d", Look(), folder / "cut.jpg", "-o", folder / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, folder / "cut.jpg" + ": the picture data ends early")) << run.err;
    EXPECT_FALSE(fs::exists(folder.Path() / "out/cut.jpg"));

    const Outcome kept =
        Apply({"-d", Look(), folder / "cut.jpg", "-o", folder / "out", "--keep-damaged"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_TRUE(Contains(kept.err, "the picture data ends early")) << kept.err;
    EXPECT_TRUE(fs::exists(folder.Path() / "out/cut.jpg"));
}

// Pictures refused or damaged are said with the reader's reason; a PNG cut
// short fails as a JPEG does, and --keep-damaged writes what there is.
TEST_F(QivApplyFaults, ReadingFailuresSayTheCodecsReason) {
    SavePicture(Small(), folder / "good.png", QivSaveSettings{QivFileFormat::Png}, {});
    const Bytes png = qivtest::ReadBytes(folder / "good.png");
    qivtest::WriteBytes(folder / "cut.png", Bytes(png.begin(), png.end() - 40));
    Bytes crc = png;
    crc[png.size() - 13] ^= 1;  // the check sum of the last IDAT chunk, before IEND
    qivtest::WriteBytes(folder / "x.png", crc);
    Bytes wide = png;
    wide[18] = 0xFF;  // 65,501 pixels wide, its check sum made right
    wide[19] = 0xDD;
    const auto sum =
        static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), wide.data() + 12, 17));
    for (int i = 0; i < 4; ++i) {
        wide[29 + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
    }
    qivtest::WriteBytes(folder / "big.png", wide);
    ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    qivtest::WriteBytes(folder / "photo.ppm",
                        Bytes{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3});
    struct Case {
        const char* name;
        std::string message;
    };
    const std::vector<Case> cases{
        {"cut.png", "the picture data ends early (Premature end of PNG file)"},
        {"x.png", "CRC error in chunk IDAT"},
        {"big.png", "is 65,501 pixels wide; at most 65,500 are read"},
        {"photo.ppm", "is a format Qiv Color does not read (it reads JPEG, PNG, TIFF, BMP, HEIF and RAW)"},
        {"pipe.jpg", "is not a regular file"},
    };
    for (const Case& c : cases) {
        const Outcome run = Apply({"-d", Look(), folder / c.name, "-o", folder / "out"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, folder / c.name + ": " + c.message + "\n") << c.name;
    }
    EXPECT_TRUE(!fs::exists(folder.Path() / "out") || fs::is_empty(folder.Path() / "out"));

    const Outcome kept =
        Apply({"-d", Look(), folder / "cut.png", "-o", folder / "out", "--keep-damaged"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, folder / "cut.png" +
                            ": the picture data ends early (Premature end of PNG file); written "
                            "all the same (--keep-damaged)\n");
    EXPECT_TRUE(fs::exists(folder.Path() / "out/cut.png"));
}

// Damaged pictures of every kind fail with what is wrong, and nothing is
// written; --keep-damaged writes those whose pixels can still be made, with
// the same words as a warning, and still fails those whose pixels cannot.
TEST_F(QivApplyFaults, DamagedPicturesFailUnlessKeptWherePixelsCanBeMade) {
    SavePicture(Small(), folder / "good.png", QivSaveSettings{QivFileFormat::Png}, {});
    const Bytes png = qivtest::ReadBytes(folder / "good.png");
    const std::size_t idat = 33;  // right after the header
    ASSERT_TRUE(std::equal(png.begin() + idat + 4, png.begin() + idat + 8, "IDAT"));
    const std::size_t idatLength =
        png[idat] << 24 | png[idat + 1] << 16 | png[idat + 2] << 8 | png[idat + 3];
    Bytes sum = png;
    sum[idat + 8 + idatLength] ^= 0x01;
    qivtest::WriteBytes(folder / "sum.png", sum);
    // 3 x 2 pixels stored without compression: the last byte before zlib's
    // sum is the last pixel's blue, which would decode as well, wrong.
    Bytes flipped = qivtest::StoredPng(3, 2, Bytes(18, 0x80));
    flipped[flipped.size() - 12 - 4 - 4 - 1] ^= 0x10;  // IEND, IDAT's sum, zlib's
    qivtest::WriteBytes(folder / "flipped.png", flipped);
    SavePictureJpeg(Small(), folder / "cut.jpg", 90);
    const Bytes jpeg = qivtest::ReadBytes(folder / "cut.jpg");
    qivtest::WriteBytes(folder / "cut.jpg", Bytes(jpeg.begin(), jpeg.end() - 60));
    qivtest::Raster indices{3, 2, 1, 8, {0, 1, 2, 2, 1, 0}};
    qivtest::TiffOptions noMap;
    noMap.photometric = PHOTOMETRIC_PALETTE;
    qivtest::WriteTiff(folder / "nomap.tif", indices, noMap);
    struct Case {
        const char* name;
        std::string words;
        bool keepable;  // its pixels can still be made
    };
    const std::vector<Case> cases{
        {"sum.png", "CRC error in chunk IDAT", true},
        {"flipped.png", "the picture data is damaged (Incorrect data check in chunk IDAT)", true},
        {"cut.jpg", "the picture data ends early (Premature end of JPEG file)", true},
        {"nomap.tif", "is damaged: a palette picture without its \"Colormap\" tag", false},
    };
    for (const Case& c : cases) {
        const Outcome run = Apply({"-d", Look(), folder / c.name, "-o", folder / "out"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, folder / c.name + ": " + c.words + "\n") << c.name;
        EXPECT_FALSE(fs::exists(folder.Path() / "out" / c.name)) << c.name;

        const Outcome kept =
            Apply({"-d", Look(), folder / c.name, "-o", folder / "kept", "--keep-damaged"});
        EXPECT_EQ(kept.status, c.keepable ? 0 : 1) << c.name;
        EXPECT_EQ(kept.err, folder / c.name + ": " + c.words +
                                (c.keepable ? "; written all the same (--keep-damaged)\n" : "\n"))
            << c.name;
        EXPECT_EQ(fs::exists(folder.Path() / "kept" / c.name), c.keepable) << c.name;
    }
}

// A picture is read by its content: a PNG named .jpg opens as the PNG it
// is, the name's mismatch is noted, and its output is the JPEG that the
// true PNG turned into JPEG gives, to the byte.
TEST_F(QivApplyFaults, APictureNamedAsAnotherFormatOpensAndIsNoted) {
    SavePicture(Small(), folder / "y.png", QivSaveSettings{QivFileFormat::Png}, {});
    fs::copy_file(folder.Path() / "y.png", folder.Path() / "y.jpg");
    const Outcome run = Apply({"-d", Look(), folder / "y.jpg", "-o", folder / "out"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, folder / "y.jpg" + ": is a PNG picture named .jpg (opened as PNG)\n");
    const Outcome truly =
        Apply({"-d", Look(), folder / "y.png", "--format", "jpeg", "-o", folder / "png"});
    ASSERT_EQ(truly.status, 0) << truly.err;
    const Bytes misnamed = qivtest::ReadBytes(folder / "out/y.jpg");
    EXPECT_FALSE(misnamed.empty());
    EXPECT_EQ(misnamed, qivtest::ReadBytes(folder / "png/y.jpg"));
}

// How far the resident memory of a child process grows at most (VmHWM)
// while it runs the program; -1 where it cannot be read.
struct MeasuredRun {
    int status = -1;
    std::int64_t growth = -1;
};

MeasuredRun ApplyInAChild(const std::vector<std::string>& arguments, const std::string& errFile) {
    return qivtest::RunInAChild<MeasuredRun>([&] {
        const std::int64_t before = qivtest::StatusBytes("VmHWM");
        const Outcome run = Apply(arguments);
        const std::int64_t after = qivtest::StatusBytes("VmHWM");
        qivtest::WriteBytes(errFile, Bytes(run.err.begin(), run.err.end()));
        return MeasuredRun{run.status, before < 0 || after < 0 ? -1 : after - before};
    });
}

// An arithmetic-coded JPEG of a few hundred bytes whose header claims 8192 x
// 8192 and whose end marker follows its scan header: its coding has no bound
// on its size, so it is read, within the stream's memory, and said to be
// damaged instead of passing as a grey picture.
TEST_F(QivApplyFaults, ArithmeticJpegWithoutDataIsDamaged) {
    if (!qivtest::HaveTool("cjpeg")) {
        GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is needed";
    }
    qivtest::WritePpm(folder / "small.ppm", Small());
    ASSERT_TRUE(qivtest::RunCommand("cjpeg -arithmetic -outfile " +
                                    qivtest::Quoted(folder / "a.jpg") + " " +
                                    qivtest::Quoted(folder / "small.ppm")));
    Bytes bytes = qivtest::ReadBytes(folder / "a.jpg");
    std::size_t scan = 0;
    while (scan + 3 < bytes.size() && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA)) {
        ++scan;
    }
    ASSERT_LT(scan + 3, bytes.size());
    bytes.resize(scan + 2 + (bytes[scan + 2] << 8) + bytes[scan + 3]);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC9) {  // arithmetic-coded baseline frame
            bytes[i + 5] = bytes[i + 7] = 0x20;          // 8192 = 0x2000
            bytes[i + 6] = bytes[i + 8] = 0x00;
        }
    }
    qivtest::WriteBytes(folder / "claims.jpg", bytes);

    // Streamed to a JPEG, and to a PNG as well, which took the whole picture,
    // rendered beside it, before.
    for (const char* format : {"jpeg", "png"}) {
        const MeasuredRun run = ApplyInAChild(
            {"-d", Look(), folder / "claims.jpg", "--format", format, "-o", folder / "out"},
            folder / "err");
        EXPECT_EQ(run.status, 1) << format;
        const Bytes err = qivtest::ReadBytes(folder / "err");
        EXPECT_EQ(std::string(err.begin(), err.end()),
                  folder / "claims.jpg" +
                      ": the picture data ends early (Corrupt JPEG data: premature end of data "
                      "segment)\n")
            << format;
        EXPECT_TRUE(!fs::exists(folder.Path() / "out") || fs::is_empty(folder.Path() / "out"))
            << format;
        // The picture would take 201 MB whole.
        if (run.growth >= 0) {
            EXPECT_LT(run.growth, 100 << 20) << format;
        }
    }
}

// ---- pictures small on disk whose pixels are not: streamed within a bound

void PutBig32(Bytes& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void PutLittle(Bytes& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void AppendPngChunk(Bytes& file, const char* type, const Bytes& data) {
    PutBig32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBig32(file, static_cast<std::uint32_t>(
                       ::crc32(0, file.data() + start, static_cast<uInt>(file.size() - start))));
}

// A valid RGB PNG of size x size pixels in bands of a few colours, each row
// but a band's first stored as "the same as the row above": under a
// megabyte for 16384 x 16384. It carries profile, when given.
void WriteBandedPng(const std::string& path, std::uint32_t size, const Bytes& profile = {}) {
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBig32(header, size);
    PutBig32(header, size);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    AppendPngChunk(file, "IHDR", header);
    if (!profile.empty()) {
        uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
        Bytes iccp{'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
        Bytes packed(packedSize);
        EXPECT_EQ(compress(packed.data(), &packedSize, profile.data(),
                           static_cast<uLong>(profile.size())),
                  Z_OK);
        iccp.insert(iccp.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
        AppendPngChunk(file, "iCCP", iccp);
    }
    z_stream zip{};
    EXPECT_EQ(deflateInit(&zip, Z_BEST_SPEED), Z_OK);
    Bytes row(1 + 3 * std::size_t{size});
    Bytes out(1 << 20);
    const auto pass = [&](int flush) {
        zip.next_in = row.data();
        zip.avail_in = static_cast<uInt>(row.size());
        do {
            zip.next_out = out.data();
            zip.avail_out = static_cast<uInt>(out.size());
            deflate(&zip, flush);
            const std::size_t made = out.size() - zip.avail_out;
            if (made > 0) {
                AppendPngChunk(file, "IDAT", Bytes(out.begin(), out.begin() + made));
            }
        } while (zip.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < size; ++y) {
        const bool first = y % 1024 == 0;
        row[0] = first ? 0 : 2;  // none, or up
        for (std::uint32_t x = 0; x < size; ++x) {
            std::uint8_t* p = row.data() + 1 + 3 * std::size_t{x};
            p[0] = first ? static_cast<std::uint8_t>(x / 1024 * 16) : 0;
            p[1] = first ? static_cast<std::uint8_t>(y / 1024 * 16) : 0;
            p[2] = first ? 128 : 0;
        }
        pass(y + 1 == size ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&zip);
    AppendPngChunk(file, "IEND", {});
    qivtest::WriteBytes(path, file);
}

// A little-endian TIFF of width x height RGB pixels in one-row strips that
// all point at the same Deflate-compressed row, the file padded to as many
// bytes as the strips claim, so that it is taken as a picture.
void WriteSharedRowTiff(const std::string& path, std::uint32_t width, std::uint32_t height) {
    Bytes row(3 * std::size_t{width});
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint8_t>(i / 3 / 512 * 40 + i % 3 * 60);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    Bytes packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, row.data(), static_cast<uLong>(row.size()), 9),
              Z_OK);
    packed.resize(packedSize);

    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;  // 3 short, 4 long
        std::uint32_t count;
        std::uint32_t value;
    };
    constexpr std::uint32_t kEntries = 10;
    const std::uint32_t directory = 8;
    const std::uint32_t bits = directory + 2 + kEntries * 12 + 4;
    const std::uint32_t offsets = bits + 6;
    const std::uint32_t counts = offsets + 4 * height;
    const std::uint32_t data = counts + 4 * height;
    const std::vector<Entry> entries{
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bits},
        {259, 3, 1, 8},     {262, 3, 1, 2},      {273, 4, height, offsets},
        {277, 3, 1, 3},     {278, 4, 1, 1},      {279, 4, height, counts},
        {284, 3, 1, 1},
    };
    Bytes file{'I', 'I', 42, 0};
    PutLittle(file, directory, 4);
    PutLittle(file, kEntries, 2);
    for (const Entry& entry : entries) {
        PutLittle(file, entry.tag, 2);
        PutLittle(file, entry.type, 2);
        PutLittle(file, entry.count, 4);
        PutLittle(file, entry.value, 4);
    }
    PutLittle(file, 0, 4);
    for (int i = 0; i < 3; ++i) {
        PutLittle(file, 8, 2);
    }
    for (std::uint32_t i = 0; i < height; ++i) {
        PutLittle(file, data, 4);
    }
    for (std::uint32_t i = 0; i < height; ++i) {
        PutLittle(file, static_cast<std::uint32_t>(packed.size()), 4);
    }
    file.insert(file.end(), packed.begin(), packed.end());
    file.resize(file.size() + std::size_t{height} * packed.size());
    qivtest::WriteBytes(path, file);
}

// Whatever a picture's pixels would take whole, its conversion holds no more
// than the stream's ring of rows, a row batch of the output, and 64 MiB.
TEST_F(QivApplyFaults, PicturesSmallOnDiskAreConvertedWithinTheirRings) {
    WriteBandedPng(folder / "wide.png", 16384);
    WriteSharedRowTiff(folder / "shared.tif", 8192, 16384);
    // Converted to sRGB row by row as it is read.
    WriteBandedPng(folder / "p3.png", 16384, qivtest::DisplayP3Profile());
    struct Case {
        const char* name;
        std::int64_t width;
        bool toSrgb;
    };
    for (const Case c : {Case{"wide.png", 16384, false}, Case{"shared.tif", 8192, false},
                         Case{"p3.png", 16384, true}}) {
        EXPECT_LT(fs::file_size(folder.Path() / c.name), 8u << 20) << c.name;
        std::vector<std::string> arguments{"-d",   Look(), folder / c.name, "--format",
                                           "jpeg", "-o",   folder / "out"};
        if (c.toSrgb) {
            arguments.emplace_back("--to-srgb");
        }
        const MeasuredRun run = ApplyInAChild(arguments, folder / "err");
        EXPECT_EQ(run.status, 0) << c.name;
        const Bytes err = qivtest::ReadBytes(folder / "err");
        EXPECT_EQ(std::string(err.begin(), err.end()), "") << c.name;
        const std::string written = folder / ("out/" + fs::path(c.name).stem().string() + ".jpg");
        EXPECT_GT(fs::exists(written) ? fs::file_size(written) : 0, 0u) << c.name;
        // Whole, the picture and its rendering would take 1.5 GB (768 MB).
        const std::int64_t rowBytes = 3 * c.width;
        const std::int64_t bound =
            QivApplyStream::kRingRows * rowBytes + 16 * rowBytes + (64 << 20);
        if (run.growth >= 0) {
            EXPECT_LT(run.growth, bound) << c.name;
        }
        fs::remove(written);
    }
}

// Results that cannot be written are a failure: a full device, a closed
// standard output.
TEST_F(QivApplyFaults, UnwritableStandardOutputIsAFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* redirect;
    };
    const std::vector<Case> cases{
        {"map to a full device", {"-d", Look(), "--map", "1", "2", "3"}, ">/dev/full"},
        {"report to a full device", {"-d", Look(), "--report"}, ">/dev/full"},
        {"help to a full device", {"--help"}, ">/dev/full"},
        {"map to a closed output", {"-d", Look(), "--map", "1", "2", "3"}, ">&-"},
        {"version to a closed output", {"--version"}, ">&-"},
    };
    for (const Case& c : cases) {
        const Outcome run = Execute(folder, c.arguments, c.redirect);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_TRUE(
            Contains(run.err, "qivcolor-apply: cannot write the results to standard output"))
            << c.name << ": " << run.err;
    }
    // The same with an output that takes it.
    EXPECT_EQ(Execute(folder, cases[0].arguments, ">/dev/null").status, 0);
}

// ---- the messages: each keeps its reason

std::vector<qivtest::ColorLine> ThousandAndOne() {
    std::vector<qivtest::ColorLine> lines = qivtest::BuiltInLines();
    for (int i = 0; static_cast<int>(lines.size()) < 1001; ++i) {
        lines.push_back({{i % 250 + 1, i / 250 + 1, 77}, {10, 20, 30}});
    }
    return lines;
}

TEST_F(QivApplyFaults, DefinitionMessagesKeepTheirReasons) {
    // Equal sources on file lines 10 and 12, blank lines between.
    const std::string equal =
        "Gamma=1 1 1\n0 0 0 -> 0 0 0\n255 0 0 -> 255 0 0\n\n0 255 0 -> 0 255 0\n0 0 255 -> 0 0 "
        "255\n\n255 255 255 -> 255 255 255\n\n10 20 30 -> 40 50 60\n\n10 20 30 -> 70 80 90\n";
    // Every source on the plane blue = red.
    std::string flat = "Gamma=1 1 1\n";
    for (const char* line :
         {"0 0 0", "255 0 255", "0 255 0", "255 255 255", "100 7 100", "30 200 30"}) {
        flat += std::string(line) + " -> 1 2 3\n";
    }
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const std::vector<Case> cases{
        {"too many colours", "",
         "more than 1000 colour lines: a colour definition holds at most 1000"},
        {"equal sources", equal,
         "the colours cannot be fitted: two sources are equal (lines 10 and 12, 10 20 30)"},
        {"sources on one plane", flat,
         "the colours cannot be fitted: the source colours all lie on one plane or one line, "
         "and at least four source colours not on one plane are needed"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "case.qvp";
        if (c.text.empty()) {
            qivtest::WriteDefinition(path, "Gamma=1 1 1", ThousandAndOne());
        } else {
            qivtest::WriteBytes(path, Bytes(c.text.begin(), c.text.end()));
        }
        const Outcome run = Apply({"-d", path, "--map", "1", "2", "3"});
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.err, path + ": " + c.message + "\n") << c.name;
    }
    fs::create_directory(folder.Path() / "folder.qvp");
    EXPECT_EQ(Apply({"-d", folder / "folder.qvp", "--report"}).err,
              folder / "folder.qvp" + ": is a folder, not a colour definition\n");
}

// The report's line column gives the file's lines, blank lines counted.
TEST_F(QivApplyFaults, ReportNumbersTheFilesLines) {
    const std::string text =
        "Gamma=1 1 1\n\n0 0 0 -> 0 0 0\n255 0 0 -> 255 0 0\n0 255 0 -> 0 255 0\n0 0 255 -> 0 0 "
        "255\n255 255 255 -> 255 255 255\n\n\n180 130 110 -> 200 135 100\n";
    qivtest::WriteBytes(folder / "gaps.qvp", Bytes(text.begin(), text.end()));
    const Outcome run = Apply({"-d", folder / "gaps.qvp", "--report"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "\n   3    0   0   0")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\n  10  180 130 110")) << run.out;
}

TEST_F(QivApplyFaults, PictureAndFolderMessagesKeepTheirReasons) {
    fs::create_directory(folder.Path() / "photo.jpg");
    ASSERT_EQ(symlink("nowhere", (folder / "dangling").c_str()), 0);
    const std::string odd = folder / "a\x1b[31mred\n.jpg";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a folder given as a picture",
         {"-d", Look(), folder / "photo.jpg", "-o", folder / "out"},
         1,
         folder / "photo.jpg" + ": is a folder\n"},
        {"a link to nowhere as the output folder",
         {"-d", Look(), folder / "plain.bmp", "-o", folder / "dangling"},
         2,
         folder / "dangling" + ": a symbolic link to nowhere, which does not exist\n"},
        {"control characters in a name",
         {"-d", Look(), odd, "-o", folder / "out"},
         1,
         folder / "a\\e[31mred\\n.jpg: does not exist\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = Apply(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, c.message) << c.name;
    }
}

// Files that cannot be read for lack of permission say so; as root the
// program runs as nobody, for whom the modes count.
TEST_F(QivApplyFaults, PermissionDeniedIsSaid) {
    std::string prefix;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "running as root without setpriv to become another user";
        }
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    fs::permissions(folder.Path(), fs::perms::all);
    fs::create_directory(folder.Path() / "out");
    fs::permissions(folder.Path() / "out", fs::perms::all);
    SavePictureJpeg(Small(), folder / "locked.jpg", 90);
    qivtest::WriteDefinition(folder / "locked.qvp", "Gamma=1 1 1", qivtest::SixLines());
    fs::permissions(Look(), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(folder / "locked.jpg", fs::perms::none);
    fs::permissions(folder / "locked.qvp", fs::perms::none);

    const Outcome definition =
        Execute(folder, {"-d", folder / "locked.qvp", "--report"}, ">/dev/null", prefix);
    EXPECT_EQ(definition.status, 2);
    EXPECT_TRUE(Contains(definition.err, "locked.qvp: cannot be read: permission denied"))
        << definition.err;
    const Outcome picture = Execute(
        folder, {"-d", Look(), folder / "locked.jpg", "-o", folder / "out"}, ">/dev/null", prefix);
    EXPECT_EQ(picture.status, 1);
    EXPECT_TRUE(Contains(picture.err, "locked.jpg: cannot be read: permission denied"))
        << picture.err;
}

}  // namespace
