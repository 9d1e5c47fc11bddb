#pragma once

// Colour lists and definition files for the qivcolor-apply tests.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../picture/QivPictureFiles.h"
#include "apply/QivApplyMain.h"
#include "mapping/QivPoints.h"

namespace qivtest {

struct ColorLine {
    QivRGB source;
    QivRGB destination;
};

// The five built-in colours, each its own destination, as every definition
// begins.
inline std::vector<ColorLine> BuiltInLines() {
    std::vector<ColorLine> lines;
    for (const auto& color : QivPoints::kBuiltInColors) {
        lines.push_back({{color[0], color[1], color[2]}, {color[0], color[1], color[2]}});
    }
    return lines;
}

// The same colours as a picture window's list holds them after loading.
inline std::unique_ptr<QivPoints> PointsOf(const std::vector<ColorLine>& lines) {
    auto points = std::make_unique<QivPoints>();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QivPoint* point = i < QivPoints::kBuiltInCount ? points->Find(static_cast<std::int32_t>(i))
                                                       : points->Add();
        point->source = lines[i].source;
        point->destination = lines[i].destination;
        point->pair = lines[i].source != lines[i].destination;
    }
    return points;
}

// A .qvp as the application writes it: the gamma line, then one line per
// colour, CR LF line ends.
inline void WriteDefinition(const std::string& path, const std::string& gammaLine,
                            const std::vector<ColorLine>& lines) {
    std::string text = gammaLine + "\r\n";
    for (const ColorLine& line : lines) {
        text += std::to_string(line.source[0]) + " " + std::to_string(line.source[1]) + " " +
                std::to_string(line.source[2]) + " -> " + std::to_string(line.destination[0]) +
                " " + std::to_string(line.destination[1]) + " " +
                std::to_string(line.destination[2]) + "\r\n";
    }
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// Six colour lines: the built-ins and one pair that warms a skin tone.
inline std::vector<ColorLine> SixLines() {
    std::vector<ColorLine> lines = BuiltInLines();
    lines.push_back({{180, 130, 110}, {200, 135, 100}});
    return lines;
}

// What one run of the tool gave: its exit status and both outputs.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool's main in this process, as a shell would with arguments.
inline Outcome Apply(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    run.status = QivApplyMain(arguments, out, err, {'.', false, "test"});
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace qivtest
