#include "apply/QivApplyPictures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <ostream>

#include "apply/QivApplyOutputs.h"
#include "apply/QivApplyProgress.h"
#include "apply/QivApplyStream.h"
#include "apply/QivApplyText.h"
#include "apply/QivApplyTransform.h"
#include "color/QivIccTransform.h"
#include "mapping/QivRender.h"
#include "math/QivMatrix.h"
#include "picture/QivFileFormat.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivSavePicture.h"

namespace {

// Reading takes the first 30 % of a picture's bar, the render the next
// 60 %, the save the rest (the writers report no progress).
constexpr double kReadShare = 0.3;
constexpr double kRenderShare = 0.6;

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Why a picture cannot be read at all, before its output is looked at; an
// empty string when it may be.
std::string Unreadable(const std::string& picture) {
    return QivUnreadableReason(picture);
}

// One picture from its file to its output; an empty string on success,
// otherwise what went wrong. warning receives what the user should know of
// a picture that was written all the same.
// file: the picture already opened (by the stream that turned it away), or
// a closed one to open it here.
std::string ApplyOne(QivApplyTransform& transform, const QivApplyOptions& options,
                     QivOutputGuard& guard, const std::string& picture, QivPictureFile file,
                     const std::string& output, QivApplyProgressBar& bar, std::string& warning) {
    // A picture that cannot be read is the first thing to tell, whatever its
    // output.
    if (std::string problem = Unreadable(picture); !problem.empty()) {
        return problem;
    }
    // Checked before the work, so that a run repeated without --force is
    // quick, and again before writing, for a file that appeared meanwhile.
    if (std::string refused = guard.Check(output); !refused.empty()) {
        return refused;
    }
    std::unique_ptr<QivBitmap> rendered;
    QivPictureCompanions companions;
    {
        QivProgressCallbacks reading;
        reading.setPosition = [&bar](std::int32_t position) {
            bar.Show(0.0, kReadShare, position / 256.0);
        };
        if (!file.IsOpen()) {
            file = QivPictureFile::Open(picture);
        }
        QivOpenedPicture opened = QivOpenPicture(file, reading);
        const int loaded = opened.result;
        if (loaded == kQivDataEndsEarly && options.keepDamaged) {
            warning = QivReadingWords(loaded, picture, opened.reason, opened.damage) +
                      "; written all the same (--keep-damaged)";
        } else if (loaded != kQivLoaded) {
            return QivReadingWords(loaded, picture, opened.reason, opened.damage);
        }
        QivBitmap& bitmap = opened.bitmap;
        companions = std::move(opened.companions);
        if (options.toSrgb && companions.HasNonSrgbProfile()) {
            std::string problem;
            if (const auto profile = QivApplySrgbProfile(companions, &problem)) {
                try {
                    QivConvertToSrgb(bitmap, *profile, QivIntent::RelativeColorimetric);
                    companions.ConvertedTo(QivIccProfile::Srgb()->Bytes());
                } catch (const std::exception& error) {
                    return std::string("cannot be converted to sRGB: ") + error.what();
                }
            } else if (!problem.empty()) {
                const std::string kept = QivApplyProfileKept(problem);
                warning = warning.empty() ? kept : kept + "; " + warning;
            }
        }
        // What reading gave up is said beside any other warning, and a name
        // that gives another format before either.
        if (const std::string note = QivApplyReadingNote(companions); !note.empty()) {
            warning = warning.empty() ? note : note + "; " + warning;
        }
        if (!opened.note.empty()) {
            warning = warning.empty() ? opened.note : opened.note + "; " + warning;
        }
        QivProgressCallbacks rendering;
        rendering.setPosition = [&bar](std::int32_t position) {
            bar.Show(kReadShare, kRenderShare,
                     position / static_cast<double>(QivRender::kProgressMaximum));
        };
        try {
            const QivMatrix pixels(bitmap);
            rendered = QivRender().Render(pixels, transform.Fit(), options.bits, rendering);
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
        const std::string note = SavePicture(*rendered, output, settings, companions);
        if (!note.empty()) {
            warning = warning.empty() ? note : warning + "; " + note;
        }
    } catch (const std::exception& error) {
        return error.what();
    }
    guard.Written(output);
    return {};
}

}  // namespace

int QivApplyPictures(QivApplyTransform& transform, const QivApplyOptions& options,
                     QivOutputGuard& guard, std::ostream& err, bool showProgress) {
    // Every picture of a format read, to an output of a format written, is
    // streamed; a picture the stream turns away (one to be turned upright)
    // takes the ordinary way.
    std::vector<std::string> outputs;
    std::vector<bool> streamable;
    std::vector<std::string> streamed;
    // Decided before anything is written: an output this run writes is no
    // reason to skip a later picture of the same name, which the guard then
    // refuses.
    std::vector<bool> skipped;
    for (const std::string& picture : options.pictures) {
        outputs.push_back(JoinPath(options.outputFolder, QivOutputName(picture, options.format)));
        skipped.push_back(options.skipExisting && guard.HasEarlierOutput(outputs.back()));
        if (skipped.back()) {
            // Nor opened by the stream's decoder, which reads ahead.
            streamable.push_back(false);
            continue;
        }
        // By the output alone, so that no picture is opened to decide: the
        // stream reads every format it can, and hands the open file of one it
        // turns away (to be turned upright or converted) to the ordinary way.
        streamable.push_back(QivIsWritten(QivFormatOfName(outputs.back())));
        if (streamable.back()) {
            streamed.push_back(picture);
        }
    }
    std::unique_ptr<QivApplyStream> stream;
    if (!streamed.empty()) {
        try {
            stream = std::make_unique<QivApplyStream>(transform, options, streamed);
        } catch (...) {
            // Without the memory or a fit for it, every picture goes the
            // ordinary way, which says what is wrong.
        }
    }
    int failed = 0;
    for (std::size_t i = 0; i < options.pictures.size(); ++i) {
        if (skipped[i]) {
            continue;
        }
        const std::string& picture = options.pictures[i];
        QivApplyProgressBar bar(err, picture, showProgress);
        bar.Show(0.0, 0.0, 0.0);
        std::string warning;
        std::optional<std::string> outcome;
        if (stream && streamable[i]) {
            outcome = stream->Apply(picture, outputs[i], guard, bar, warning);
        }
        if (!outcome) {
            warning.clear();
            outcome = ApplyOne(transform, options, guard, picture,
                               stream ? stream->TakeTurnedAway() : QivPictureFile(), outputs[i],
                               bar, warning);
        }
        const std::string& problem = *outcome;
        bar.Finish(problem.empty());
        if (!problem.empty()) {
            err << QivPrintable(picture) << ": " << QivPrintable(problem) << '\n' << std::flush;
            ++failed;
        } else if (!warning.empty()) {
            err << QivPrintable(picture) << ": " << warning << '\n' << std::flush;
        }
    }
    return failed;
}
