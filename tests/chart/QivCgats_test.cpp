#include "chart/QivCgats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The chart's file with the given data format and one line per patch made by
// row(patch from 0).
template <typename Row>
std::string File(const std::string& format, Row row, int count = kQivChartPatches) {
    std::string text = "CGATS.17\nORIGINATOR \"a test\"\nNUMBER_OF_FIELDS 4\n";
    text += "BEGIN_DATA_FORMAT\n" + format + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
            std::to_string(count) + "\nBEGIN_DATA\n";
    for (int p = 0; p < count; ++p) {
        text += row(p) + "\n";
    }
    return text + "END_DATA\n";
}

std::string LabRow(int p) {
    const QivLab& lab = QivChartPublishedLabs()[p];
    char line[80];
    // Sample ids run from 1 to 24, and each Lab value is printed with two decimals.
    std::snprintf(line, sizeof line, "%d %.2Lf %.2Lf %.2Lf", p + 1, lab[0], lab[1], lab[2]);
    return line;
}

TEST(QivCgats, ReadsLabByNumberAndRgbByColumnLetter) {
    const QivChartLabs labs = QivParseCgats(File("SAMPLE_ID LAB_L LAB_A LAB_B", LabRow));
    for (int p = 0; p < kQivChartPatches; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(static_cast<double>(labs[p][c]),
                        static_cast<double>(QivChartPublishedLabs()[p][c]), 1e-12);
        }
    }
    // In reverse order, named A1..F4, other fields beside, CR LF, comments.
    std::string text =
        "CGATS.17\r\n# measured today\r\nBEGIN_DATA_FORMAT\r\nSAMPLE_ID SAMPLE_NAME\r\n"
        "RGB_R RGB_G RGB_B\r\nEND_DATA_FORMAT\r\nBEGIN_DATA\r\n";
    for (int p = kQivChartPatches - 1; p >= 0; --p) {
        // The letter comes from p % 6 and the digit from p / 6; for example, p = 7 gives "B2" and
        // p = 23 gives "F4".
        const char name[3] = {static_cast<char>('A' + p % 6), static_cast<char>('1' + p / 6), 0};
        // Patch p gets RGB (10p, 128, 255 - p); for example, p = 23 gives 230 128 232, which is
        // within 0 to 255.
        text += std::string(name) + " \"patch " + std::to_string(p) + "\" " +
                std::to_string(p * 10) + " 128 " + std::to_string(255 - p) + "\r\n";
    }
    text += "END_DATA\r\n";
    const QivChartLabs rgb = QivParseCgats(text);
    for (int p = 0; p < kQivChartPatches; ++p) {
        const QivLab expected = QivSrgbToLab({p * 10.0L, 128.0L, 255.0L - p});
        // Exact equality holds only if the parser converts each RGB value the same way
        // QivSrgbToLab does.
        EXPECT_EQ(rgb[p], expected) << p;
    }
}

TEST(QivCgats, RefusesWhatItDoesNotUnderstandNamingTheLine) {
    const auto lab = [](int p) { return LabRow(p); };
    const std::string good = File("SAMPLE_ID LAB_L LAB_A LAB_B", lab);
    // Only the first occurrence of from is replaced, and it must be present in the good file.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        std::string text;
        int line;
        std::string words;
    } cases[] = {
        {"", 1, "no BEGIN_DATA_FORMAT"},
        {File("SAMPLE_ID XYZ_X XYZ_Y XYZ_Z", lab), 4, "neither LAB_L"},
        {File("LAB_L LAB_A LAB_B SAMPLE_NAME", lab), 4, "no SAMPLE_ID"},
        {replaced("3 49.32 -3.82 -22.54", "3 49.32 -3.82"), 11, "4 fields, this line 3"},
        {replaced("3 49.32 -3.82 -22.54", "3 49.32 x -22.54"), 11, "'x' is not a number"},
        {replaced("3 49.32 -3.82 -22.54", "25 49.32 -3.82 -22.54"), 11, "not one of the 24"},
        {replaced("3 49.32 -3.82 -22.54", "2 49.32 -3.82 -22.54"), 11, "given twice"},
        {replaced("3 49.32 -3.82 -22.54", "3 149.32 -3.82 -22.54"), 11, "L* must lie"},
        {File("SAMPLE_ID LAB_L LAB_A LAB_B", lab, 23), 32, "patch 24 (black) is missing"},
        {replaced("NUMBER_OF_SETS 24", "NUMBER_OF_SETS 25"), 7, "says 25, the data has 24"},
        {replaced("END_DATA\n", ""), 32, "END_DATA is missing"},
        {replaced("END_DATA_FORMAT\n", ""), 32, "END_DATA_FORMAT is missing"},
        {replaced("ORIGINATOR \"a test\"", "ORIGINATOR \"a test"), 2, "not closed"},
        {File("SAMPLE_ID RGB_R RGB_G RGB_B",
              [](int p) { return std::to_string(p + 1) + " 1 2 300"; }),
         9, "from 0 to 255"},
    };
    for (const auto& c : cases) {
        try {
            QivParseCgats(c.text);
            ADD_FAILURE() << "accepted; expected: " << c.words;
        } catch (const QivCgatsError& error) {
            EXPECT_EQ(error.Line(), c.line) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
            // rfind starting at position 0 only matches at the start, so this checks that the
            // message begins with "line N: ".
            EXPECT_EQ(std::string(error.what()).rfind("line " + std::to_string(c.line) + ": ", 0),
                      0u);
        }
    }
}

}  // namespace
