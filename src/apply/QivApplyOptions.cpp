/*
 * Turns the arguments of qivcolor-apply into a QivApplyOptions, or into one error message. A
 * single table gives each option its names and how many values follow it. The Parser walks the
 * arguments once: TakeOption splits off an attached "=value", looks the name up, collects the
 * values and refuses repeats, and Apply checks each value and stores it. Once every argument is
 * read, CheckTogether (or CheckChart for a calibration run) checks how the options combine. Only
 * the first failure is kept, and it stops the walk; the option names and the help text are also
 * offered for other code.
 */
#include "apply/QivApplyOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include "picture/QivFileFormat.h"
#include "profile/QivColorDefinition.h"

namespace {

// One value for each row of kOptions. seen_ holds these, so a repeat can be caught and an option
// can be known as given even when its value equals the default.
enum class Option {
    Definition,
    Output,
    Format,
    Quality,
    Chroma,
    StripMetadata,
    Bits,
    Force,
    SkipExisting,
    KeepDamaged,
    ToSrgb,
    Quiet,
    ExportCube,
    CubeSize,
    ExportHald,
    HaldLevel,
    Map,
    Report,
    Chart,
    Corners,
    ChartReference,
    NeutralOnly,
    SaveDefinition,
    Help,
    Version,
};

// One row of the option table; TakeOption's messages assume that values is 0, 1 or 3, the only
// counts the table uses.
struct OptionEntry {
    Option option;
    const char* longName;
    const char* shortName;  // nullptr when there is none
    int values;             // arguments that follow the option
};

// FindOption scans this in order and QivApplyOptionNames lists it in order, each long name
// followed by its short one if there is one.
constexpr OptionEntry kOptions[] = {
    {Option::Definition, "--definition", "-d", 1},
    {Option::Output, "--output", "-o", 1},
    {Option::Format, "--format", nullptr, 1},
    {Option::Quality, "--quality", nullptr, 1},
    {Option::Chroma, "--chroma", nullptr, 1},
    {Option::StripMetadata, "--strip-metadata", nullptr, 0},
    {Option::Bits, "--bits", nullptr, 1},
    {Option::Force, "--force", "-f", 0},
    {Option::SkipExisting, "--skip-existing", nullptr, 0},
    {Option::KeepDamaged, "--keep-damaged", nullptr, 0},
    {Option::ToSrgb, "--to-srgb", nullptr, 0},
    {Option::Quiet, "--quiet", "-q", 0},
    {Option::ExportCube, "--export-cube", nullptr, 1},
    {Option::CubeSize, "--cube-size", nullptr, 1},
    {Option::ExportHald, "--export-hald", nullptr, 1},
    {Option::HaldLevel, "--hald-level", nullptr, 1},
    {Option::Map, "--map", nullptr, 3},
    {Option::Report, "--report", nullptr, 0},
    {Option::Chart, "--chart", nullptr, 1},
    {Option::Corners, "--corners", nullptr, 1},
    {Option::ChartReference, "--chart-reference", nullptr, 1},
    {Option::NeutralOnly, "--neutral-only", nullptr, 0},
    {Option::SaveDefinition, "--save-definition", nullptr, 1},
    {Option::Help, "--help", "-h", 0},
    {Option::Version, "--version", nullptr, 0},
};

// Exact string match only, so short options cannot be bundled or have their value attached: "-qf"
// and "-dlook.qvp" are both unknown. The pointer returned points into the static table, so it
// stays valid for the whole run.
const OptionEntry* FindOption(const std::string& name) {
    for (const OptionEntry& entry : kOptions) {
        if (name == entry.longName || (entry.shortName != nullptr && name == entry.shortName)) {
            return &entry;
        }
    }
    return nullptr;
}

// A Hald picture must keep every value exactly: it is written as a BMP, PNG
// or TIFF file, as its name says; never as a JPEG.
bool NamesALosslessPicture(const std::string& fileName) {
    // The format comes from the file name alone: "clut.png" is accepted, while "clut.jpg" is
    // refused at parse time, before any fitting is done.
    const QivFileFormat format = QivFileFormatOf(fileName);
    return format == QivFileFormat::Bmp || format == QivFileFormat::Png ||
           format == QivFileFormat::Tiff;
}

// A whole argument as a decimal integer within [low, high].
std::optional<std::int32_t> ParseInRange(const std::string& text, std::int32_t low,
                                         std::int32_t high) {
    // from_chars refuses leading spaces and a '+', and stop != end refuses trailing text: "90%"
    // stops at '%' and fails. A number too large for int32 fails with an error code, and "-5"
    // parses but then fails against low. Leading zeros pass, so "0100" with the range 0 to 100
    // gives 100.
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Keeps a reference to the argument vector and reads it with next_, so it must not outlive the
// vector. Run does not reset its state, so each Parser serves one Run, as QivParseApplyArguments
// uses it.
class Parser {
  public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    QivApplyParse Run() {
        // After "--", every argument is a picture name, even one that starts with '-'. A lone "-"
        // is also a picture, because it is only one character long.
        bool optionsEnded = false;
        // Stops at the first error, so no more arguments are read once a message is set.
        while (next_ < arguments_.size() && result_.error.empty()) {
            const std::string argument = arguments_[next_++];
            if (!optionsEnded && argument == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
                TakeOption(argument);
            } else {
                result_.options.pictures.push_back(argument);
            }
        }
        // The combination checks run only when every single argument was accepted, so their
        // messages never hide an earlier one.
        if (result_.error.empty()) {
            CheckTogether();
        }
        return result_;
    }

  private:
    // The first message wins and later calls change nothing, so the user sees the earliest
    // problem.
    void Fail(const std::string& message) {
        if (result_.error.empty()) {
            result_.error = message;
        }
    }

    void TakeOption(const std::string& argument) {
        std::string name = argument;
        std::optional<std::string> attached;
        const auto equals = argument.find('=');
        // Only long options may carry "=value". The split is at the first '=', so "--output=a=b"
        // names the folder "a=b". "--output=" gives an empty value, which NonEmpty then refuses.
        // "-d=x" is looked up whole and is unknown.
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        }
        const OptionEntry* entry = FindOption(name);
        if (entry == nullptr) {
            Fail("unknown option '" + name + "'");
            return;
        }
        // An attached value is accepted only by options that take one value: "--force=yes" is
        // refused, and so is "--map=1", which needs three.
        if (attached && entry->values != 1) {
            Fail("option '" + name + "' takes " +
                 (entry->values == 0 ? std::string("no value") : "three values"));
            return;
        }
        std::vector<std::string> values;
        if (attached) {
            values.push_back(*attached);
        }
        // Values are taken from the next arguments whatever they look like, so "-o -q" makes "-q"
        // the output folder. Running out of arguments gives the "needs" message.
        while (static_cast<int>(values.size()) < entry->values) {
            if (next_ >= arguments_.size()) {
                Fail("option '" + name + "' needs " +
                     (entry->values == 1 ? std::string("a value") : "three values"));
                return;
            }
            values.push_back(arguments_[next_++]);
        }
        // Repeats are found by Option, not by spelling, so "-d a --definition b" counts as given
        // twice. --map may repeat, because each use adds one more colour to print.
        if (entry->option != Option::Map && !seen_.insert(entry->option).second) {
            Fail("option '" + std::string(entry->longName) + "' is given twice");
            return;
        }
        Apply(*entry, name, values);
    }

    // target changes only when the text is a whole number in range; on failure it keeps its
    // default and the error is set.
    void Number(const std::string& name, const std::string& text, std::int32_t low,
                std::int32_t high, std::int32_t& target) {
        const auto value = ParseInRange(text, low, high);
        if (!value) {
            Fail("option '" + name + "' needs a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + text + "'");
            return;
        }
        target = *value;
    }

    void Apply(const OptionEntry& entry, const std::string& name,
               const std::vector<std::string>& values) {
        QivApplyOptions& o = result_.options;
        switch (entry.option) {
            case Option::Definition:
                NonEmpty(name, values[0], o.definition);
                break;
            case Option::Output:
                NonEmpty(name, values[0], o.outputFolder);
                break;
            // The word must name a format that QivIsWritten accepts; any other word, known or not,
            // gets the message that lists QivFormatWords.
            case Option::Format: {
                const QivFormatInfo* format = QivFormatOfWord(values[0]);
                if (!QivIsWritten(format)) {
                    Fail("option '--format' needs " + QivFormatWords() + ", not '" + values[0] +
                         "'");
                } else {
                    o.format = format->format;
                }
                break;
            }
            case Option::Quality:
                Number(name, values[0], 0, 100, o.quality);
                break;
            case Option::Chroma:
                // QivChromaFromName gives an empty optional for an unknown name, and an empty
                // result is what marks the failure.
                o.chroma = QivChromaFromName(values[0]);
                if (!o.chroma) {
                    Fail("option '--chroma' needs 444, 422 or 420, not '" + values[0] + "'");
                }
                break;
            case Option::StripMetadata:
                o.stripMetadata = true;
                break;
            case Option::Bits:
                Number(name, values[0], 1, 8, o.bits);
                break;
            case Option::Force:
                o.force = true;
                break;
            case Option::SkipExisting:
                o.skipExisting = true;
                break;
            case Option::ToSrgb:
                o.toSrgb = true;
                break;
            case Option::KeepDamaged:
                o.keepDamaged = true;
                break;
            case Option::Quiet:
                o.quiet = true;
                break;
            case Option::ExportCube:
                NonEmpty(name, values[0], o.cubeFile);
                break;
            case Option::CubeSize:
                Number(name, values[0], QivApplyOptions::kMinCubeSize,
                       QivApplyOptions::kMaxCubeSize, o.cubeSize);
                break;
            case Option::ExportHald:
                if (!NamesALosslessPicture(values[0])) {
                    Fail(
                        "option '--export-hald' writes a BMP, PNG or TIFF picture: its file name "
                        "must end in .bmp, .png or .tif, not '" +
                        values[0] + "'");
                    break;
                }
                o.haldFile = values[0];
                break;
            case Option::HaldLevel:
                Number(name, values[0], QivApplyOptions::kMinHaldLevel,
                       QivApplyOptions::kMaxHaldLevel, o.haldLevel);
                break;
            // Each of the three values is checked from 0 to 255, and the first bad one returns
            // before anything is stored. "--map 255 128 0" adds {255, 128, 0}, and the colours are
            // kept in the order given.
            case Option::Map: {
                std::array<std::int32_t, 3> color{};
                for (int c = 0; c < 3; ++c) {
                    const auto value = ParseInRange(values[c], 0, 255);
                    if (!value) {
                        Fail(
                            "option '--map' needs three whole numbers from 0 to 255 (red green "
                            "blue), not '" +
                            values[c] + "'");
                        return;
                    }
                    color[c] = *value;
                }
                o.mapColors.push_back(color);
                break;
            }
            case Option::Report:
                o.report = true;
                break;
            case Option::Chart:
                NonEmpty(name, values[0], o.chart);
                break;
            case Option::Corners:
                Corners(values[0]);
                break;
            case Option::ChartReference:
                NonEmpty(name, values[0], o.chartReference);
                break;
            case Option::NeutralOnly:
                o.neutralOnly = true;
                break;
            case Option::SaveDefinition:
                NonEmpty(name, values[0], o.saveDefinition);
                break;
            case Option::Help:
                o.help = true;
                break;
            case Option::Version:
                o.version = true;
                break;
        }
    }

    // Eight numbers, commas between: x and y of the four corner patches.
    void Corners(const std::string& text) {
        std::vector<long double> corners;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = text.find(',', start);
            // When no comma is left, comma is npos, so the length is huge and substr takes the
            // rest of the text.
            const std::string token = text.substr(start, comma - start);
            const auto value = QivParseReal(token, '.');
            if (!value || !std::isfinite(*value)) {
                Fail("option '--corners' needs eight numbers separated by commas, not '" + text +
                     "'");
                return;
            }
            corners.push_back(*value);
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        if (corners.size() != 8) {
            Fail(
                "option '--corners' needs eight numbers (x,y of dark skin, bluish green, white "
                "and black), not " +
                std::to_string(corners.size()));
            return;
        }
        // Stored only when there are exactly eight numbers; otherwise corners stays empty and the
        // error is already set.
        result_.options.corners = corners;
    }

    // Refuses an empty name, such as an empty argument or "--definition=", for the options that
    // name a file or folder.
    void NonEmpty(const std::string& name, const std::string& value, std::string& target) {
        if (value.empty()) {
            Fail("option '" + name + "' needs a file name");
            return;
        }
        target = value;
    }

    // --help and --version skip every check, so "--help" alone succeeds without a definition. A
    // chart run has its own rules. Otherwise the checks below run in order and only the first one
    // that fails is reported.
    void CheckTogether() {
        const QivApplyOptions& o = result_.options;
        if (o.help || o.version) {
            return;
        }
        if (!o.chart.empty()) {
            CheckChart();
            return;
        }
        // seen_ is checked, not the stored values, so giving any chart-only option without --chart
        // is refused, even with a value that matches the default.
        for (Option chartOnly : {Option::Corners, Option::ChartReference, Option::NeutralOnly,
                                 Option::SaveDefinition}) {
            if (seen_.count(chartOnly) != 0) {
                Fail(
                    "options '--corners', '--chart-reference', '--neutral-only' and "
                    "'--save-definition' need '--chart'");
                return;
            }
        }
        // The two are exclusive: one replaces existing outputs and the other keeps them.
        if (o.force && o.skipExisting) {
            Fail("options '--force' and '--skip-existing' cannot be given together");
        } else if (seen_.count(Option::CubeSize) != 0 && o.cubeFile.empty()) {
            Fail("option '--cube-size' needs '--export-cube'");
        } else if (seen_.count(Option::HaldLevel) != 0 && o.haldFile.empty()) {
            Fail("option '--hald-level' needs '--export-hald'");
        } else if (o.definition.empty()) {
            Fail("no colour definition: give one with -d look.qvp");
        } else if (!o.pictures.empty() && o.outputFolder.empty()) {
            Fail("no output folder for the pictures: give one with -o FOLDER");
        } else if (o.pictures.empty() && o.cubeFile.empty() && o.haldFile.empty() &&
                   o.mapColors.empty() && !o.report) {
            Fail("nothing to do: give pictures, --export-cube, --export-hald, --map or --report");
        }
    }

    // A chart run needs corners and a place to save the definition, and it refuses everything that
    // applies an existing definition. It also refuses --skip-existing, since it renders no
    // pictures.
    void CheckChart() {
        const QivApplyOptions& o = result_.options;
        if (o.corners.empty()) {
            Fail("option '--chart' needs '--corners'");
        } else if (o.saveDefinition.empty()) {
            Fail("option '--chart' needs '--save-definition' for the definition it makes");
        } else if (!o.definition.empty() || !o.pictures.empty() || !o.cubeFile.empty() ||
                   !o.haldFile.empty() || !o.mapColors.empty() || o.report) {
            Fail("option '--chart' makes a definition: apply it in a second run with -d");
        } else if (o.skipExisting) {
            Fail("option '--skip-existing' keeps rendered pictures, and '--chart' renders none");
        }
    }

    const std::vector<std::string>& arguments_;
    // Index of the next unread argument; TakeOption moves it on as it takes each option's values.
    std::size_t next_ = 0;
    // Every Option given so far, used both to find repeats and by the combination checks.
    std::set<Option> seen_;
    QivApplyParse result_;
};

}  // namespace

// A temporary Parser reads the arguments once; the result holds the options, or a non-empty error
// message.
QivApplyParse QivParseApplyArguments(const std::vector<std::string>& arguments) {
    return Parser(arguments).Run();
}

// Built once on the first call, with thread-safe static initialisation. Each table row gives its
// long name and then its short name: 25 long names and 5 short ones, 30 in all.
const std::vector<std::string>& QivApplyOptionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const OptionEntry& entry : kOptions) {
            all.emplace_back(entry.longName);
            if (entry.shortName != nullptr) {
                all.emplace_back(entry.shortName);
            }
        }
        return all;
    }();
    return names;
}

// The help text is written out by hand, not made from kOptions, so a new table row does not appear
// here by itself. A raw string literal lets the quotes in the text stand as they are.
std::string QivApplyHelpText() {
    return R"(Usage: qivcolor-apply -d DEFINITION.qvp [options] PICTURE... -o FOLDER
       qivcolor-apply -d DEFINITION.qvp [--export-cube FILE] [--export-hald FILE]
                      [--map R G B] [--report]
       qivcolor-apply --chart CHART --corners X1,Y1,X2,Y2,X3,Y3,X4,Y4
                      [--chart-reference MEASURED.txt] [--neutral-only]
                      --save-definition DEFINITION.qvp

Applies a Qiv Color colour definition (.qvp) to JPEG, PNG, TIFF and BMP
pictures exactly as the application's Render does, and exports it for other
programs.

The colour definition is read as "Open color definition" reads it; the
transform is fitted once and every picture is rendered through it into FOLDER,
under its own name. An input is never overwritten, and an existing output is
kept unless --force is given; every file is written to a temporary file first
and only then put in place, so an output that exists is always complete, even
after a run that was interrupted.

Options:
  -d, --definition FILE   the colour definition (.qvp) to apply
  -o, --output FOLDER     where the rendered pictures go (made when missing)
      --format FORMAT     jpeg, png, tiff or bmp for every output; the output
                          name then ends in .jpg, .png, .tif or .bmp (default:
                          the picture's own format)
      --quality N         JPEG quality, 0 (lowest) to 100 (highest); default 90
      --chroma SAMPLING   JPEG chroma sampling: 444 (full colour resolution),
                          422 (half across) or 420 (half across and down);
                          default the picture's own (444 for PNG, TIFF, BMP)
      --strip-metadata    write no EXIF, XMP or IPTC data into the outputs
      --bits N            colour resolution of the render, 1 to 8; default 8
                          (8 keeps every colour distinct, as Render does)
  -f, --force             replace outputs that already exist (only ever a
                          regular file: never a device, a pipe or a folder)
      --skip-existing     a picture whose output already exists is neither
                          read nor written, and counts as done: a run
                          repeated after an interruption does only the rest
      --keep-damaged      render and write a picture whose data ends early
                          (a file cut short), instead of counting it failed
      --to-srgb           convert a picture with another colour profile to
                          sRGB before correcting it; its output carries sRGB
  -q, --quiet             no progress bars
      --export-cube FILE  write the transform as a 3D LUT in the .cube format
      --cube-size N       points per axis of the .cube LUT, 2 to 256; default 33
      --export-hald FILE  write the transform as a Hald CLUT picture: BMP, PNG or
                          TIFF, as the name's extension says
      --hald-level L      level of the Hald CLUT, 2 to 16 (L*L points per axis,
                          an image of L^3 x L^3 pixels); default 8
      --map R G B         print the colour that R G B (0 to 255) becomes
      --report            for every colour of the definition, check it against
                          the transform fitted on all the others (CIE 1976
                          Delta E) and flag the colours that they contradict
      --chart PICTURE     calibrate from a photographed 24-patch colour chart
                          (4 rows of 6, dark skin at a corner): print how well
                          each patch is met and write the colour definition
                          that corrects pictures taken under the same light
      --corners X1,Y1,X2,Y2,X3,Y3,X4,Y4
                          the centres of the dark skin, bluish green, white and
                          black patches, in pixels of the picture shown upright
                          (the chart may be turned or mirrored)
      --chart-reference FILE
                          the chart's own measured values, a CGATS text file
                          with SAMPLE_ID and LAB_L LAB_A LAB_B (D50) or RGB_R
                          RGB_G RGB_B; without it the maker's published values
      --neutral-only      fit the six grey patches only (white balance and
                          tone), still reporting all 24
      --save-definition FILE
                          where the chart's colour definition is written
  -h, --help              show this help
      --version           show the version

A picture is turned upright as its EXIF orientation says before it is
rendered. Each output keeps the picture's ICC profile (JPEG, PNG and TIFF; the
colours are computed on the file's own numbers; a grey profile becomes the RGB
profile of the same greys, since outputs are RGB) and, unless --strip-metadata
is given, its EXIF, XMP and IPTC data, with the EXIF thumbnail dropped and the
orientation set to 1. PNG and TIFF pictures of 8 or 16 bits, grey, palette or
colour, with or without alpha, are read; 16-bit samples are rounded to 8 bits
and alpha is dropped (the tool says so for each such picture). HEIF, HEIC and
AVIF pictures and camera raw files are read but never written: their outputs
are JPEG unless --format says otherwise. PNG and TIFF outputs are 8-bit RGB
(TIFF with Deflate compression); BMP outputs carry neither profile nor
metadata. The print resolution is kept in every format (TIFF and BMP outputs
of a picture that states none say 72 pixels per inch),
and so are a PNG's gAMA, cHRM and sRGB chunks and texts and a JPEG's comments
(a JPEG's comment becomes a PNG's "Comment" text and back). A PNG's EXIF goes
in its eXIf chunk; XMP too large for one JPEG segment is written as extended
XMP; EXIF values a JPEG cannot hold are left out with a warning naming them.

Exit status: 0 when everything succeeded, 1 when a picture or an export failed
(the other pictures are still written) or the results cannot be written to
standard output, 2 for a usage error or a colour definition that cannot be
used. A picture whose output exists already fails (status 1) unless --force
or --skip-existing is given. Run on one picture at a time, the status says
whether that picture is done: written, or kept by --skip-existing.
)";
}
