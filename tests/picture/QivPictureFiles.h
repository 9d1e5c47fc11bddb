#pragma once

// Helpers for the picture file tests: a temporary folder, pictures made in
// memory, PNM files for the command-line JPEG tools, and running those tools.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QivIccProfileFixture.h"
#include "base/QivBitmap.h"
#include "picture/QivLoadPicture.h"

namespace qivtest {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qivpicture.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }
    int FileCount() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(path_), fs::directory_iterator()));
    }

  private:
    fs::path path_;
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A photograph-like picture: smooth gradients, a hard edge and some noise,
// so that a JPEG of it has real content in every block.
inline QivBitmap TestPicture(std::int32_t w, std::int32_t h, unsigned seed = 1) {
    QivBitmap bitmap(w, h);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            const bool edge = x > w / 2 && y < h / 3;
            p[0] = clamp(255 * x / w + noise(random));
            p[1] = clamp(255 * y / h + noise(random));
            p[2] = clamp((edge ? 230 : 40) + noise(random));
        }
    }
    return bitmap;
}

// Binary PPM (RGB) of a bitmap, for cjpeg.
inline void WritePpm(const std::string& path, const QivBitmap& bitmap) {
    std::ostringstream header;
    header << "P6\n" << bitmap.Width() << ' ' << bitmap.Height() << "\n255\n";
    const std::string text = header.str();
    Bytes bytes(text.begin(), text.end());
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            bytes.push_back(row[3 * x + 2]);
            bytes.push_back(row[3 * x + 1]);
            bytes.push_back(row[3 * x]);
        }
    }
    WriteBytes(path, bytes);
}

// Reads djpeg's binary PPM or PGM output; a grey picture becomes three equal
// channels. Returns an empty bitmap for anything else.
inline QivBitmap ReadPnm(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int w = 0, h = 0, maximum = 0;
    in >> magic >> w >> h >> maximum;
    if ((magic != "P6" && magic != "P5") || maximum != 255 || w <= 0 || h <= 0) {
        return QivBitmap();
    }
    const auto start = static_cast<std::size_t>(in.tellg()) + 1;
    const int channels = magic == "P6" ? 3 : 1;
    if (bytes.size() < start + static_cast<std::size_t>(w) * h * channels) {
        return QivBitmap();
    }
    QivBitmap bitmap(w, h);
    const std::uint8_t* in_bytes = bytes.data() + start;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x, in_bytes += channels) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = in_bytes[channels == 3 ? 2 : 0];
            p[1] = in_bytes[channels == 3 ? 1 : 0];
            p[2] = in_bytes[0];
        }
    }
    return bitmap;
}

// Equal size and equal pixels (row padding is not compared).
inline ::testing::AssertionResult SamePixels(const QivBitmap& a, const QivBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return ::testing::AssertionFailure() << "sizes differ: " << a.Width() << "x" << a.Height()
                                             << " and " << b.Width() << "x" << b.Height();
    }
    for (std::int32_t y = 0; y < a.Height(); ++y) {
        for (std::int32_t x = 0; x < 3 * a.Width(); ++x) {
            if (a.ScanLine(y)[x] != b.ScanLine(y)[x]) {
                return ::testing::AssertionFailure()
                       << "pixels differ at column " << x / 3 << ", row " << y << ", byte " << x % 3
                       << ": " << int(a.ScanLine(y)[x]) << " and " << int(b.ScanLine(y)[x]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; true when it succeeded.
inline bool RunCommand(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

inline std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// How far the address space of a child process grows at most (VmPeak)
// while it loads path: everything LoadPicture and the codec allocate, touched
// or not. growth stays -1 where it cannot be measured.
struct Measured {
    int result = -1;
    std::int64_t growth = -1;
};

// A size line of this process's status ("VmPeak", "VmHWM"), in bytes; -1
// when it cannot be read.
inline std::int64_t StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1)) * 1024;  // given in kB
        }
    }
    return -1;
}

inline std::int64_t PeakAddressSpace() {
    return StatusBytes("VmPeak");
}

// Runs work in a child process, whose peaks start at its present size, and
// hands back what it returned (a plain struct); Result{} when the child
// could not run or report.
template <typename Result, typename Work>
Result RunInAChild(const Work& work) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Result result = work();
        const ssize_t written = write(channel[1], &result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(channel[1]);
    Result result;
    if (child < 0 || read(channel[0], &result, sizeof result) != sizeof result) {
        result = Result{};
    }
    close(channel[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return result;
}

inline Measured LoadInAChild(const std::string& path) {
    return RunInAChild<Measured>([&path] {
        const std::int64_t before = PeakAddressSpace();
        Measured measured;
        QivBitmap bitmap;
        measured.result = LoadPicture(bitmap, path);
        const std::int64_t after = PeakAddressSpace();
        measured.growth = before < 0 || after < 0 ? -1 : after - before;
        return measured;
    });
}

}  // namespace qivtest
