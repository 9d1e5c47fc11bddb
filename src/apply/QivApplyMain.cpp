#include "apply/QivApplyMain.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "apply/QivApplyOptions.h"
#include "apply/QivApplyOutputs.h"
#include "apply/QivApplyPictures.h"
#include "apply/QivApplyTransform.h"
#include "apply/QivFitReport.h"
#include "apply/QivLutExport.h"
#include "color/QivColor.h"
#include "picture/QivSavePicture.h"

namespace {

const char* const kProgram = "qivcolor-apply";

int UsageError(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << message << "\nTry '" << kProgram
        << " --help' for more information.\n";
    return kQivApplyUnusable;
}

// The definition's file name without folder and extension, as the title of
// the tables exported from it.
std::string TitleOf(const std::string& definition) {
    return std::filesystem::path(definition).stem().string();
}

// Makes the output folder when it is missing; an empty string when it is
// there, otherwise why not.
std::string PrepareOutputFolder(const std::string& folder) {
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
        return kQivApplySucceeded;
    }
    if (options.version) {
        out << kProgram << ' ' << environment.version << '\n';
        return kQivApplySucceeded;
    }

    std::unique_ptr<QivApplyTransform> transform;
    std::vector<std::string> warnings;
    std::string unusable;
    try {
        transform =
            QivApplyTransform::Load(options.definition, environment.decimalSeparator, warnings);
    } catch (const QivDefinitionError& error) {
        unusable = error.what();
    } catch (const std::bad_alloc&) {
        unusable = "not enough memory";
    }
    // The warnings first: a lost first line can be why too few colours remain.
    for (const std::string& warning : warnings) {
        err << options.definition << ": " << warning << '\n';
    }
    if (!transform) {
        err << options.definition << ": " << unusable << '\n';
        return kQivApplyUnusable;
    }
    if (!options.pictures.empty()) {
        if (std::string problem = PrepareOutputFolder(options.outputFolder); !problem.empty()) {
            err << options.outputFolder << ": " << problem << '\n';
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
            out << QivFormatFitReport(QivMakeFitReport(*transform, color), options.definition);
        } catch (const std::exception& error) {
            err << options.definition << ": the report failed: " << error.what() << '\n';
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
    out << std::flush;

    const QivRender& render = transform->Render();
    if (!options.cubeFile.empty()) {
        const std::string problem = Export(guard, options.cubeFile, [&] {
            QivExportCube(render.Splines(), render.Gammas(), options.cubeSize,
                          TitleOf(options.definition), options.cubeFile);
        });
        if (!problem.empty()) {
            err << options.cubeFile << ": " << problem << '\n';
            ++failed;
        }
    }
    if (!options.haldFile.empty()) {
        const std::string problem = Export(guard, options.haldFile, [&] {
            SavePictureBmp(QivHaldPicture(render.Splines(), render.Gammas(), options.haldLevel),
                           options.haldFile);
        });
        if (!problem.empty()) {
            err << options.haldFile << ": " << problem << '\n';
            ++failed;
        }
    }

    failed += QivApplyPictures(*transform, options, guard, err,
                               environment.errIsTerminal && !options.quiet);
    return failed == 0 ? kQivApplySucceeded : kQivApplySomeFailed;
}
