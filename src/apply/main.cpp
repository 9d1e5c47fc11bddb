#include <unistd.h>

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "apply/QivApplyMain.h"

namespace {

// The decimal separator of the user's number format, as the application
// takes it from the system; everything printed here keeps the C locale.
char UserDecimalSeparator() {
    char separator = '.';
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const char* point = std::localeconv()->decimal_point;
        if (point != nullptr && point[0] != '\0' && point[1] == '\0') {
            separator = point[0];
        }
    }
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

}  // namespace

int main(int argc, char** argv) {
    QivApplyEnvironment environment;
    environment.decimalSeparator = UserDecimalSeparator();
    environment.errIsTerminal = isatty(STDERR_FILENO) != 0;
    environment.version = QIV_VERSION;
    return QivApplyMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                        environment);
}
