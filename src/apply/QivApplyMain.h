#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// What qivcolor-apply takes from its surroundings; main() finds it, tests
// choose it.
struct QivApplyEnvironment {
    // The decimal separator of the user's number format: a colour definition
    // written under it has its gammas in it, as the application reads them.
    char decimalSeparator = '.';
    // Whether err is a terminal, where progress bars may be drawn.
    bool errIsTerminal = false;
    std::string version;
};

// Exit statuses.
inline constexpr int kQivApplySucceeded = 0;
inline constexpr int kQivApplySomeFailed = 1;
inline constexpr int kQivApplyUnusable = 2;

// The whole of qivcolor-apply: arguments without the program name; results
// on out, progress and problems on err. Returns the exit status.
int QivApplyMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 const QivApplyEnvironment& environment);
