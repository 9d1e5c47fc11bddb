#include "apply/QivApplyMain.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>

#include "apply/QivApplyChart.h"
#include "apply/QivApplyOptions.h"
#include "apply/QivApplyOutputs.h"
#include "apply/QivApplyPictures.h"
#include "apply/QivApplyProgress.h"
#include "apply/QivApplyText.h"
#include "apply/QivApplyTransform.h"
#include "apply/QivFitReport.h"
#include "apply/QivLutExport.h"
#include "color/QivColor.h"
#include "mapping/QivFastSplines.h"
#include "picture/QivFileFormat.h"
#include "picture/QivSavePicture.h"

namespace {

const char* const kProgram = "qivcolor-apply";

int UsageError(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << QivPrintable(message) << "\nTry '" << kProgram
        << " --help' for more information.\n";
    return kQivApplyUnusable;
}

// Results that cannot be written are a failure like any other: a script
// reading them would otherwise take nothing for the answer. True when
// everything written to out so far has reached it.
bool Delivered(std::ostream& out, std::ostream& err) {
    errno = 0;
    out.flush();
    if (out) {
        return true;
    }
    const int error = errno;
    err << kProgram << ": cannot write the results to standard output"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return false;
}

// One line of err for a file: its name, escaped, and what happened to it.
void Tell(std::ostream& err, const std::string& name, const std::string& message) {
    err << QivPrintable(name) << ": " << QivPrintable(message) << '\n';
}

// Quick steps leave no bar behind.
constexpr std::chrono::milliseconds kBarDelay(300);

// The definition's file name without folder and extension, as the title of
// the tables exported from it.
std::string TitleOf(const std::string& definition) {
    return std::filesystem::path(definition).stem().string();
}

// Makes the output folder when it is missing; an empty string when it is
// there, otherwise why not.
std::string PrepareOutputFolder(const std::string& folder) {
    // A link to nowhere is not made into a folder: where it points may be a
    // typing error of the user's, and making folders there is no answer.
    struct stat link {};
    struct stat target {};
    if (lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        stat(folder.c_str(), &target) != 0) {
        std::error_code ignored;
        return "a symbolic link to " + std::filesystem::read_symlink(folder, ignored).string() +
               ", which does not exist";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (std::filesystem::is_directory(folder)) {
        return {};
    }
    return error ? "cannot make the output folder: " + error.message() : "not a folder";
}

// The exports write through the safe replacement like the pictures; an
// empty string on success.
template <typename Write>
std::string Export(QivOutputGuard& guard, const std::string& path, Write write) {
    if (std::string refused = guard.Check(path); !refused.empty()) {
        return refused;
    }
    try {
        write();
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& error) {
        return error.what();
    }
    guard.Written(path);
    return {};
}

}  // namespace

int QivApplyMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 const QivApplyEnvironment& environment) {
    const QivApplyParse parsed = QivParseApplyArguments(arguments);
    if (!parsed.error.empty()) {
        return UsageError(err, parsed.error);
    }
    const QivApplyOptions& options = parsed.options;
    if (options.help) {
        out << QivApplyHelpText();
        return Delivered(out, err) ? kQivApplySucceeded : kQivApplySomeFailed;
    }
    if (options.version) {
        out << kProgram << ' ' << environment.version << '\n';
        return Delivered(out, err) ? kQivApplySucceeded : kQivApplySomeFailed;
    }
    if (!options.chart.empty()) {
        return QivApplyChart(options, out, err, environment);
    }
    const bool bars = environment.errIsTerminal && !options.quiet;
    // Pictures are recoloured through the fast splines, whose shared table
    // takes a while to make: made meanwhile, it is ready by the time the
    // first picture's colours are.
    std::jthread prepare;
    if (!options.pictures.empty()) {
        try {
            prepare = std::jthread([] { QivFastSplines::PrepareTable(); });
        } catch (const std::system_error&) {
            // No thread to spare: the first picture makes it.
        }
    }

    std::unique_ptr<QivApplyTransform> transform;
    std::vector<std::string> warnings;
    std::string unusable;
    {
        QivApplyProgressBar bar(err, "fitting " + options.definition, bars, kBarDelay);
        try {
            transform =
                QivApplyTransform::Load(options.definition, environment.decimalSeparator, warnings,
                                        [&bar](double fraction) { bar.Show(0.0, 1.0, fraction); });
        } catch (const QivDefinitionError& error) {
            unusable = error.what();
        } catch (const std::bad_alloc&) {
            unusable = "not enough memory";
        }
        bar.Finish(transform != nullptr);
    }
    // The warnings first: a lost first line can be why too few colours remain.
    for (const std::string& warning : warnings) {
        Tell(err, options.definition, warning);
    }
    if (!transform) {
        Tell(err, options.definition, unusable);
        return kQivApplyUnusable;
    }
    if (!options.pictures.empty()) {
        if (std::string problem = PrepareOutputFolder(options.outputFolder); !problem.empty()) {
            Tell(err, options.outputFolder, problem);
            return kQivApplyUnusable;
        }
    }

    std::vector<std::string> inputs = options.pictures;
    inputs.push_back(options.definition);
    QivOutputGuard guard(inputs, options.force);
    int failed = 0;

    if (options.report) {
        try {
            const QivColor color;
            out << QivFormatFitReport(QivMakeFitReport(*transform, color),
                                      QivPrintable(options.definition));
        } catch (const std::exception& error) {
            Tell(err, options.definition, std::string("the report failed: ") + error.what());
            ++failed;
        }
    }
    for (const auto& color : options.mapColors) {
        try {
            const QivRGB mapped = transform->Map({color[0], color[1], color[2]});
            out << mapped[0] << ' ' << mapped[1] << ' ' << mapped[2] << '\n';
        } catch (const std::exception& error) {
            err << color[0] << ' ' << color[1] << ' ' << color[2] << ": " << error.what() << '\n';
            ++failed;
        }
    }
    if ((options.report || !options.mapColors.empty()) && !Delivered(out, err)) {
        ++failed;
    }

    const QivFit& fit = *transform->Fit();
    if (!options.cubeFile.empty()) {
        QivApplyProgressBar bar(err, options.cubeFile, bars, kBarDelay);
        const std::string problem = Export(guard, options.cubeFile, [&] {
            QivExportCube(fit, options.cubeSize, TitleOf(options.definition), options.cubeFile,
                          [&bar](double fraction) { bar.Show(0.0, 1.0, fraction); });
        });
        bar.Finish(problem.empty());
        if (!problem.empty()) {
            Tell(err, options.cubeFile, problem);
            ++failed;
        }
    }
    if (!options.haldFile.empty()) {
        QivApplyProgressBar bar(err, options.haldFile, bars, kBarDelay);
        const std::string problem = Export(guard, options.haldFile, [&] {
            // Making the picture is the work; writing it is quick.
            QivSaveSettings settings;
            settings.format = QivFileFormatOf(options.haldFile);
            SavePicture(QivHaldPicture(fit, options.haldLevel,
                                       [&bar](double fraction) { bar.Show(0.0, 0.95, fraction); }),
                        options.haldFile, settings, {});
        });
        bar.Finish(problem.empty());
        if (!problem.empty()) {
            Tell(err, options.haldFile, problem);
            ++failed;
        }
    }

    failed += QivApplyPictures(*transform, options, guard, err, bars);
    return failed == 0 ? kQivApplySucceeded : kQivApplySomeFailed;
}
