#include "apply/QivApplyPictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "apply/QivApplyOutputs.h"
#include "apply/QivApplyTransform.h"
#include "math/QivMatrix.h"
#include "picture/QivFileFormat.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivSavePicture.h"

namespace {

// One line on a terminal, redrawn in place: the picture's name, a bar and
// the percentage. Reading takes the first 30 % of the bar, the render the
// next 60 %, the save the rest (the writers report no progress).
class ProgressBar {
  public:
    ProgressBar(std::ostream& err, const std::string& name, bool enabled)
        : err_(err), name_(Shortened(name)), enabled_(enabled) {}

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction of the part [start, start + share) of the whole.
    void Show(double start, double share, double fraction) {
        const int percent =
            static_cast<int>(100.0 * (start + share * std::clamp(fraction, 0.0, 1.0)));
        if (!enabled_ || percent == shown_) {
            return;
        }
        shown_ = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        err_ << '\r' << name_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent
             << "% " << std::flush;
    }

    // Ends the bar's line; a failure erases it so that its message stands alone.
    void Finish(bool succeeded) {
        if (!enabled_ || shown_ < 0) {
            return;
        }
        if (succeeded) {
            Show(0.0, 1.0, 1.0);
            err_ << '\n';
        } else {
            err_ << "\r\033[K";
        }
        err_ << std::flush;
        shown_ = -1;
    }

  private:
    static std::string Shortened(const std::string& name) {
        constexpr std::size_t kLongest = 40;
        return name.size() <= kLongest ? name : "..." + name.substr(name.size() - kLongest + 3);
    }

    std::ostream& err_;
    std::string name_;
    bool enabled_;
    int shown_ = -1;
};

constexpr double kReadShare = 0.3;
constexpr double kRenderShare = 0.6;

std::string LoadMessage(int result, const std::string& picture) {
    switch (result) {
        case kQivNoSuchFile:
            return "file does not exist";
        case kQivNot24Bit:
            return "not a 24-bit picture";
        default:
            return QivIsPictureName(picture)
                       ? "cannot be read: a damaged or unreadable picture"
                       : "not a JPEG, PNG, TIFF or BMP picture (the name must end in .jpg, "
                         ".jpeg, .png, .tif, .tiff or .bmp)";
    }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What reading a picture gave up, for the user; empty when nothing.
std::string ReadingNote(const QivPictureCompanions& companions) {
    if (companions.roundedFrom16Bits && companions.alphaDropped) {
        return "16-bit samples rounded to 8 bits, alpha dropped";
    }
    if (companions.roundedFrom16Bits) {
        return "16-bit samples rounded to 8 bits";
    }
    return companions.alphaDropped ? "alpha dropped" : "";
}

// One picture from its file to its output; an empty string on success,
// otherwise what went wrong. What reading gave up goes to note.
std::string ApplyOne(QivApplyTransform& transform, const QivApplyOptions& options,
                     QivOutputGuard& guard, const std::string& picture, ProgressBar& bar,
                     std::string& note) {
    const std::string output =
        JoinPath(options.outputFolder, QivOutputName(picture, options.format));
    // A missing picture is the first thing to tell, whatever its output.
    struct stat info {};
    if (stat(picture.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return LoadMessage(kQivNoSuchFile, picture);
    }
    // Checked before the work, so that a run repeated without --force is
    // quick, and again before writing, for a file that appeared meanwhile.
    if (std::string refused = guard.Check(output); !refused.empty()) {
        return refused;
    }
    std::unique_ptr<QivBitmap> rendered;
    QivPictureCompanions companions;
    {
        QivLoadProgress reading;
        reading.setPosition = [&bar](std::int32_t position) {
            bar.Show(0.0, kReadShare, position / 256.0);
        };
        QivOpenedPicture opened = QivOpenPicture(picture, reading);
        if (opened.result != kQivLoaded) {
            return LoadMessage(opened.result, picture);
        }
        QivBitmap& bitmap = opened.bitmap;
        companions = std::move(opened.companions);
        note = ReadingNote(companions);
        QivRenderProgress rendering;
        rendering.setPosition = [&bar](std::int32_t position) {
            bar.Show(kReadShare, kRenderShare,
                     position / static_cast<double>(QivRender::kProgressMaximum));
        };
        try {
            transform.EnsureFitted();
            const QivMatrix pixels(bitmap);
            rendered = transform.Render().Render(pixels, nullptr, 1.0L, 1.0L, 1.0L, options.bits,
                                                 rendering);
        } catch (const std::bad_alloc&) {
            return "rendering failed: not enough memory";
        } catch (const std::exception& error) {
            return std::string("rendering failed: ") + error.what();
        }
        if (!rendered) {
            return "rendering failed: no fitted transform";
        }
    }
    if (std::string refused = guard.Check(output); !refused.empty()) {
        return refused;
    }
    bar.Show(kReadShare + kRenderShare, 0.0, 0.0);
    try {
        QivSaveSettings settings;
        settings.format = QivFileFormatOf(output);
        settings.quality = options.quality;
        settings.chroma = options.chroma.value_or(companions.chroma);
        settings.keepMetadata = !options.stripMetadata;
        SavePicture(*rendered, output, settings, companions);
    } catch (const std::exception& error) {
        return error.what();
    }
    guard.Written(output);
    return {};
}

}  // namespace

int QivApplyPictures(QivApplyTransform& transform, const QivApplyOptions& options,
                     QivOutputGuard& guard, std::ostream& err, bool showProgress) {
    int failed = 0;
    for (const std::string& picture : options.pictures) {
        ProgressBar bar(err, picture, showProgress);
        bar.Show(0.0, 0.0, 0.0);
        std::string note;
        const std::string problem = ApplyOne(transform, options, guard, picture, bar, note);
        bar.Finish(problem.empty());
        if (problem.empty() && !note.empty()) {
            err << picture << ": " << note << '\n' << std::flush;
        }
        if (!problem.empty()) {
            err << picture << ": " << problem << '\n' << std::flush;
            ++failed;
        }
    }
    return failed;
}
