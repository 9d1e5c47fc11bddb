#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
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

// A standard stream that was closed must stay closed to writing: otherwise
// the next file opened (a picture's temporary) would get its number, and the
// results meant for standard output would land in it. /dev/null opened for
// reading holds the number, and writing to it fails as to a closed stream.
void HoldClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                close(held);  // an earlier stream took it: nothing to hold
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardStreams();
    QivApplyEnvironment environment;
    environment.decimalSeparator = UserDecimalSeparator();
    environment.errIsTerminal = isatty(STDERR_FILENO) != 0;
    environment.version = QIV_VERSION;
    int status = QivApplyMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                              environment);
    // The last flush must not fail unseen either; a failure already told
    // has left the stream bad.
    const bool untold = static_cast<bool>(std::cout);
    errno = 0;
    std::cout.flush();
    if (untold && (!std::cout || std::fflush(stdout) != 0)) {
        const int error = errno;
        std::cerr << "qivcolor-apply: cannot write the results to standard output: "
                  << std::strerror(error) << '\n';
        status = status == kQivApplySucceeded ? kQivApplySomeFailed : status;
    }
    return status;
}
