/*
 * Reads CGATS text holding measurements of the chart's patches and returns one Lab triple per
 * patch. QivParseCgats walks the lines as a state machine: header keywords, a data format whose
 * field names ReadFormat turns into column indices, then data rows until END_DATA. Each row is
 * matched to a patch by its SAMPLE_ID and read either as Lab or as sRGB converted to Lab. At the
 * end the file must be complete, agree with NUMBER_OF_SETS and name every patch exactly once.
 * Every failure throws QivCgatsError with the line it concerns. QivReadCgatsFile reads a file of
 * at most 1 MiB and hands its text to the parser.
 */
#include "chart/QivCgats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "profile/QivColorDefinition.h"

namespace {

// A line's tokens: runs of non-blanks, a quoted string being one token.
std::vector<std::string> Tokens(const std::string& line, int number) {
    // Example: A1 "dark skin" 37.5 gives the tokens A1, dark skin and 37.5.
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                throw QivCgatsError(number, "a quoted text is not closed");
            }
            tokens.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) {
                ++end;
            }
            tokens.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// The patch a sample id names, or -1.
int PatchOf(const std::string& id) {
    // A whole number from 1 to kQivChartPatches maps to index number-1. Otherwise a column letter
    // in either case and a row digit is tried, giving row*kQivChartColumns+column; "A1" and "a1"
    // both give 0.
    const auto number = QivParseInteger(id);
    if (number >= 1 && number <= kQivChartPatches) {
        return number - 1;
    }
    if (id.size() == 2) {
        const int column = std::toupper(static_cast<unsigned char>(id[0])) - 'A';
        // A second character that is not a digit falls outside the row range and gives -1.
        const int row = id[1] - '1';
        if (column >= 0 && column < kQivChartColumns && row >= 0 && row < kQivChartRows) {
            return row * kQivChartColumns + column;
        }
    }
    return -1;
}

// Column positions of the fields in a data row, -1 when absent. count is the number of fields
// every data row must have.
struct Fields {
    int id = -1;
    std::array<int, 3> lab = {-1, -1, -1};
    std::array<int, 3> rgb = {-1, -1, -1};
    std::size_t count = 0;
};

Fields ReadFormat(const std::vector<std::string>& names, int line) {
    Fields fields;
    // When a name appears twice, the later column wins.
    fields.count = names.size();
    const std::array<const char*, 3> lab = {"LAB_L", "LAB_A", "LAB_B"};
    const std::array<const char*, 3> rgb = {"RGB_R", "RGB_G", "RGB_B"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int at = static_cast<int>(i);
        if (names[i] == "SAMPLE_ID") {
            fields.id = at;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            if (names[i] == lab[c]) {
                fields.lab[c] = at;
            }
            if (names[i] == rgb[c]) {
                fields.rgb[c] = at;
            }
        }
    }
    if (fields.id < 0) {
        throw QivCgatsError(line, "the data format has no SAMPLE_ID field");
    }
    const auto complete = [](const std::array<int, 3>& f) {
        return std::all_of(f.begin(), f.end(), [](int i) { return i >= 0; });
    };
    // Lab is used when all three Lab fields are present. An incomplete Lab set is dropped, and
    // then all three RGB fields are required.
    if (!complete(fields.lab)) {
        fields.lab = {-1, -1, -1};
        if (!complete(fields.rgb)) {
            throw QivCgatsError(
                line, "the data format has neither LAB_L LAB_A LAB_B nor RGB_R RGB_G RGB_B");
        }
    }
    return fields;
}

long double Number(const std::string& token, int line) {
    // Uses '.' as the decimal separator. Infinities and NaN are refused like text.
    const auto value = QivParseReal(token, '.');
    if (!value || !std::isfinite(*value)) {
        throw QivCgatsError(line, "'" + token + "' is not a number");
    }
    return *value;
}

}  // namespace

QivChartLabs QivParseCgats(const std::string& text) {
    enum class Part { Header, Format, Data, Done };
    Part part = Part::Header;
    std::optional<Fields> fields;
    std::vector<std::string> names;
    int formatLine = 0;
    // -1 means NUMBER_OF_SETS was not given, so the count of rows goes unchecked.
    long sets = -1;
    int setsLine = 0;
    QivChartLabs labs{};
    std::array<bool, kQivChartPatches> seen{};
    int rows = 0;

    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Strips the carriage return of CRLF line ends, which the binary read keeps.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find('\0') != std::string::npos) {
            throw QivCgatsError(number, "a zero byte: not a text file");
        }
        // '#' starts a comment even inside quotes, since the line is cut before it is tokenized.
        const auto hash = line.find('#');
        const auto tokens = Tokens(hash == std::string::npos ? line : line.substr(0, hash), number);
        if (tokens.empty()) {
            continue;
        }
        const std::string& key = tokens[0];
        switch (part) {
            case Part::Header:
                if (key == "BEGIN_DATA_FORMAT") {
                    part = Part::Format;
                    formatLine = number;
                } else if (key == "NUMBER_OF_SETS") {
                    // Exactly one value must follow the keyword. QivParseInteger's result must be
                    // non-negative.
                    const auto n = tokens.size() == 2 ? QivParseInteger(tokens[1]) : -1;
                    if (n < 0) {
                        throw QivCgatsError(number, "NUMBER_OF_SETS needs one whole number");
                    }
                    sets = n;
                    setsLine = number;
                }
                // Any other keyword (ORIGINATOR, DESCRIPTOR, CREATED, ...)
                // describes the file and changes nothing here.
                break;
            case Part::Format:
                if (key == "END_DATA_FORMAT") {
                    // Format errors are reported at the BEGIN_DATA_FORMAT line. Returning to
                    // Header lets keywords such as NUMBER_OF_SETS follow the format too.
                    fields = ReadFormat(names, formatLine);
                    part = Part::Header;
                } else {
                    // Field names may span several lines and are collected in order.
                    names.insert(names.end(), tokens.begin(), tokens.end());
                }
                break;
            case Part::Data: {
                if (key == "END_DATA") {
                    part = Part::Done;
                    break;
                }
                // fields is set here, since the check below enters Data only after a format was
                // read.
                if (tokens.size() != fields->count) {
                    throw QivCgatsError(number,
                                        "the data format has " + std::to_string(fields->count) +
                                            " fields, this line " + std::to_string(tokens.size()));
                }
                const int patch = PatchOf(tokens[static_cast<std::size_t>(fields->id)]);
                if (patch < 0) {
                    throw QivCgatsError(
                        number, "sample '" + tokens[fields->id] + "' is not one of the 24 patches");
                }
                // A patch named twice, e.g. as "1" and as "A1", is refused like a repeated id.
                if (seen[patch]) {
                    throw QivCgatsError(number,
                                        "sample '" + tokens[fields->id] + "' is given twice");
                }
                seen[patch] = true;
                ++rows;
                QivExactRGB values{};
                const bool lab = fields->lab[0] >= 0;
                for (std::size_t c = 0; c < 3; ++c) {
                    const int at = lab ? fields->lab[c] : fields->rgb[c];
                    values[c] = Number(tokens[static_cast<std::size_t>(at)], number);
                }
                if (lab) {
                    // Only L* has a fixed range; a* and b* are taken as given.
                    if (values[0] < 0 || values[0] > 100) {
                        throw QivCgatsError(number, "L* must lie from 0 to 100");
                    }
                    labs[patch] = values;
                } else {
                    if (std::any_of(values.begin(), values.end(),
                                    [](long double v) { return v < 0 || v > 255; })) {
                        throw QivCgatsError(number, "RGB values must lie from 0 to 255");
                    }
                    // RGB values are read as 0–255 sRGB and converted, so both kinds of file yield
                    // Lab.
                    labs[patch] = QivSrgbToLab(values);
                }
                break;
            }
            // Lines after END_DATA are ignored, though a zero byte or an unclosed quote on them
            // still throws.
            case Part::Done:
                break;
        }
        // Checked after the switch and only in Header, so BEGIN_DATA inside a format block is
        // taken as a field name instead.
        if (part == Part::Header && key == "BEGIN_DATA") {
            if (!fields) {
                throw QivCgatsError(number, "BEGIN_DATA before the data format");
            }
            part = Part::Data;
        }
    }
    number = std::max(number, 1);
    if (part == Part::Format) {
        throw QivCgatsError(number, "END_DATA_FORMAT is missing");
    }
    if (part == Part::Header) {
        throw QivCgatsError(number, fields ? "BEGIN_DATA is missing" : "no BEGIN_DATA_FORMAT");
    }
    if (part == Part::Data) {
        throw QivCgatsError(number, "END_DATA is missing");
    }
    // A declared count must equal the data rows actually read.
    if (sets >= 0 && sets != rows) {
        throw QivCgatsError(setsLine, "NUMBER_OF_SETS says " + std::to_string(sets) +
                                          ", the data has " + std::to_string(rows));
    }
    // A missing patch is reported at the last line of the file.
    for (int p = 0; p < kQivChartPatches; ++p) {
        if (!seen[p]) {
            throw QivCgatsError(number, "patch " + std::to_string(p + 1) + " (" +
                                            QivChartPatchNames()[p] + ") is missing");
        }
    }
    return labs;
}

QivChartLabs QivReadCgatsFile(const std::string& path) {
    // Binary mode keeps the bytes as they are; the parser handles CR and zero bytes itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(std::string("cannot be read: ") + std::strerror(errno));
    }
    // A chart's file is a few kilobytes; anything far larger is not one.
    constexpr std::streamsize kLimit = 1 << 20;
    // One byte more than the limit is requested so that an oversized file shows itself. A file of
    // exactly 1048576 bytes is accepted, and one of 1048577 is refused.
    std::string text(static_cast<std::size_t>(kLimit) + 1, '\0');
    file.read(text.data(), kLimit + 1);
    // Reaching the end before the buffer is full only sets eof and fail, which is the normal case
    // for a small file; bad marks a real read error.
    if (file.bad()) {
        throw std::runtime_error("cannot be read");
    }
    if (file.gcount() > kLimit) {
        throw std::runtime_error("is larger than 1 MB: not a chart's measurements");
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    return QivParseCgats(text);
}
