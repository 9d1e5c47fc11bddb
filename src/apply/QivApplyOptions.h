#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/QivFileFormat.h"
#include "picture/QivPictureCompanions.h"

// What one run of qivcolor-apply was asked to do.

struct QivApplyOptions {
    static constexpr std::int32_t kDefaultQuality = 90;
    static constexpr std::int32_t kDefaultBits = 8;
    static constexpr std::int32_t kDefaultCubeSize = 33;
    static constexpr std::int32_t kMinCubeSize = 2;
    static constexpr std::int32_t kMaxCubeSize = 256;
    // A Hald image of level L holds a cube of L x L points per axis in an
    // image of L^3 x L^3 pixels; 16 gives every byte value its own point.
    static constexpr std::int32_t kDefaultHaldLevel = 8;
    static constexpr std::int32_t kMinHaldLevel = 2;
    static constexpr std::int32_t kMaxHaldLevel = 16;

    bool help = false;
    bool version = false;
    std::string definition;
    std::vector<std::string> pictures;
    std::string outputFolder;
    // Of every output; Unknown: each picture keeps its own name and so its own
    // format.
    QivFileFormat format = QivFileFormat::Unknown;
    std::int32_t quality = kDefaultQuality;
    // The JPEG chroma sampling; without --chroma each picture's own.
    std::optional<QivChroma> chroma;
    bool stripMetadata = false;
    std::int32_t bits = kDefaultBits;
    bool force = false;
    // An output already there from an earlier run is kept, its picture left
    // unread, and the picture counts as done.
    bool skipExisting = false;
    bool keepDamaged = false;
    // Pictures with another colour profile are converted to sRGB first.
    bool toSrgb = false;
    bool quiet = false;
    std::string cubeFile;
    std::int32_t cubeSize = kDefaultCubeSize;
    std::string haldFile;
    std::int32_t haldLevel = kDefaultHaldLevel;
    std::vector<std::array<std::int32_t, 3>> mapColors;
    bool report = false;
    // Calibration from a photographed colour chart instead of a definition:
    // the chart's picture, the centres of its corner patches (dark skin,
    // bluish green, white, black; x then y each), the chart's own measured
    // values when given, and where the definition goes.
    std::string chart;
    std::vector<long double> corners;
    std::string chartReference;
    bool neutralOnly = false;
    std::string saveDefinition;
};

struct QivApplyParse {
    QivApplyOptions options;
    // Empty when the arguments were understood; otherwise what was wrong.
    std::string error;
};

// Reads the command-line arguments (without the program name). Options and
// pictures may come in any order; "--" ends the options. An option's value
// follows it as the next argument or after "=" ("--quality=80").
QivApplyParse QivParseApplyArguments(const std::vector<std::string>& arguments);

// The text of --help: every option with what it does.
std::string QivApplyHelpText();

// Every option the parser knows, long and short spellings, for checks that
// the help leaves none out.
const std::vector<std::string>& QivApplyOptionNames();
