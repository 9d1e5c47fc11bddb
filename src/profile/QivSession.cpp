/*
 * Reads and writes session text: a header line, then for each window a "picture" line that opens a
 * block of "key value" lines, and an "end" line that closes it. QivReadSessionText parses what
 * QivSessionText writes. A damaged window is dropped whole and reported through problems, while
 * the other windows still load. Session files are named after a process number inside a per-user
 * state folder, and QivAbandonedSessions finds the files whose process no longer runs. A session
 * file's size is checked before any of it is read into memory.
 */
#include "profile/QivSession.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/QivSafeSave.h"

namespace {
// The first line must match this exactly, or nothing of the text is read.
constexpr const char* kHeader = "Qiv Color session 1";
constexpr const char* kFilePrefix = "session-";
constexpr const char* kFileSuffix = ".txt";
// A session file of a sane program is a few kilobytes per window; anything
// far larger is not one and is not read into memory.
constexpr std::uintmax_t kMaxSessionBytes = std::uintmax_t{16} << 20;

// A file name may hold any byte but NUL, newlines included: those and the
// backslash are escaped so that every value stays on its line.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Escape. A trailing lone backslash, or any escape other than \\, \n or \r (for example
// \t), returns false, which marks the window's picture line as damaged.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

void WriteColour(std::ostream& out, const QivRGB& rgb) {
    out << rgb[0] << ' ' << rgb[1] << ' ' << rgb[2];
}

bool ReadColour(std::istream& in, QivRGB& rgb) {
    for (std::int32_t& c : rgb) {
        // Each component must be a number from -1 to 255; anything else fails the whole line.
        if (!(in >> c) || c < -1 || c > 255) {
            return false;
        }
    }
    return true;
}

// Nothing may follow the values of a line.
bool AtEnd(std::istream& in) {
    // One more token is read, so a line like "scale 2 x" counts as damaged.
    std::string rest;
    return !(in >> rest);
}

// The value of one "key value" line of a window; false when the line is
// damaged.
bool ReadWindowLine(const std::string& key, std::istringstream& in, QivSessionWindow& window) {
    if (key == "selected") {
        return static_cast<bool>(in >> window.points.selected) && window.points.selected >= -1 &&
               AtEnd(in);
    }
    if (key == "gammas") {
        // Gammas are kept as the text tokens they were written as, with no numeric check.
        for (std::string& gamma : window.gammas) {
            if (!(in >> gamma)) {
                return false;
            }
        }
        return AtEnd(in);
    }
    if (key == "scale") {
        return static_cast<bool>(in >> window.scale) && AtEnd(in);
    }
    if (key == "centre") {
        // Both centre values must lie in 0..1.
        return static_cast<bool>(in >> window.centreX >> window.centreY) && window.centreX >= 0 &&
               window.centreX <= 1 && window.centreY >= 0 && window.centreY <= 1 && AtEnd(in);
    }
    if (key == "frame") {
        for (std::int32_t& value : window.frame) {
            if (!(in >> value)) {
                return false;
            }
        }
        // The third and fourth frame values must not be negative.
        return window.frame[2] >= 0 && window.frame[3] >= 0 && AtEnd(in);
    }
    // Accepts "color pair 1 2 3 -> 4 5 6" or "color flat 1 2 3"; a flat colour copies its source
    // into its destination.
    if (key == "color") {
        std::string kind;
        QivPointValue point;
        if (!(in >> kind) || (kind != "pair" && kind != "flat") || !ReadColour(in, point.source)) {
            return false;
        }
        point.pair = kind == "pair";
        if (point.pair) {
            std::string arrow;
            if (!(in >> arrow) || arrow != "->" || !ReadColour(in, point.destination)) {
                return false;
            }
        } else {
            point.destination = point.source;
        }
        window.points.points.push_back(point);
        return AtEnd(in);
    }
    // An unknown key damages the window.
    return false;
}
}  // namespace

std::string QivSessionText(const QivSession& session) {
    std::ostringstream out;
    out << kHeader << '\n';
    for (const QivSessionWindow& window : session.windows) {
        out << "picture " << Escape(window.picture) << '\n';
        out << "gammas " << window.gammas[0] << ' ' << window.gammas[1] << ' ' << window.gammas[2]
            << '\n';
        out << "scale " << window.scale << '\n';
        out.precision(17);
        // Centre values are written with 17 significant digits.
        out << "centre " << window.centreX << ' ' << window.centreY << '\n';
        out << "frame " << window.frame[0] << ' ' << window.frame[1] << ' ' << window.frame[2]
            << ' ' << window.frame[3] << '\n';
        out << "selected " << window.points.selected << '\n';
        for (const QivPointValue& point : window.points.points) {
            out << "color " << (point.pair ? "pair " : "flat ");
            WriteColour(out, point.source);
            if (point.pair) {
                out << " -> ";
                WriteColour(out, point.destination);
            }
            out << '\n';
        }
        out << "end\n";
    }
    return out.str();
}

QivSession QivReadSessionText(const std::string& text, std::vector<std::string>* problems) {
    QivSession session;
    const auto problem = [problems](const std::string& what) {
        if (problems != nullptr) {
            problems->push_back(what);
        }
    };
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) {
        problem("the session file is not one this program wrote");
        return session;
    }
    int lineNumber = 1;
    int windowNumber = 0;
    QivSessionWindow window;
    bool inWindow = false;
    bool damaged = false;
    int damagedLine = 0;
    // Ends the open window. A window with fewer than five colours is marked damaged at the line
    // being read, and a damaged window is reported with its number and the line where the damage
    // was found, never added.
    const auto finish = [&] {
        if (!inWindow) {
            return;
        }
        // A list always begins with its five built-in colours.
        if (!damaged &&
            static_cast<std::int32_t>(window.points.points.size()) < QivPoints::kBuiltInCount) {
            damaged = true;
            damagedLine = lineNumber;
        }
        if (damaged) {
            problem("window " + std::to_string(windowNumber) +
                    " of the session is damaged at line " + std::to_string(damagedLine));
        } else {
            session.windows.push_back(window);
        }
        inWindow = false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        // The key is the text before the first space; a line with no space has an empty value.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "picture") {
            // A new picture line finishes any open window first, so a window whose "end" is
            // missing but is followed by another picture is still kept when it is otherwise whole.
            finish();
            ++windowNumber;
            window = QivSessionWindow();
            inWindow = true;
            // An empty name or a broken escape damages the window from this line on.
            damaged = !Unescape(value, window.picture) || window.picture.empty();
            damagedLine = lineNumber;
            continue;
        }
        if (key == "end") {
            finish();
            continue;
        }
        // Lines outside any window are reported one by one; lines inside a damaged window are
        // skipped silently, since finish reports that window once.
        if (!inWindow || damaged) {
            if (!inWindow) {
                problem("line " + std::to_string(lineNumber) + " of the session is damaged");
            }
            continue;
        }
        std::istringstream in(value);
        if (!ReadWindowLine(key, in, window)) {
            damaged = true;
            damagedLine = lineNumber;
        }
    }
    // Text that ends inside a window marks it damaged at the last line read, unless it is already
    // damaged.
    if (inWindow) {
        // Cut short: the last window never reached its end.
        if (!damaged) {
            damaged = true;
            damagedLine = lineNumber;
        }
        finish();
    }
    return session;
}

std::string QivSessionFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/qivcolor";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/qivcolor";
}

std::string QivSessionFile(const std::string& folder, long processId) {
    return folder + '/' + kFilePrefix + std::to_string(processId) + kFileSuffix;
}

// Lists session files whose writer process is gone. A folder error stops the walk and returns
// whatever was gathered so far.
std::vector<std::string> QivAbandonedSessions(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string prefix = kFilePrefix;
        const std::string suffix = kFileSuffix;
        // The name must be longer than prefix plus suffix, so at least one character lies between
        // them.
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // At most nine digits keeps the value within the range of long and of pid_t for stol and
        // kill.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
            continue;
        }
        const long id = std::stol(digits);
        // ESRCH: no such process. Any other answer (EPERM among them) means
        // a process of that number is running, which may be the writer.
        const bool running = id > 0 && (kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH);
        // Only regular files are returned.
        if (!running && it->is_regular_file(error)) {
            files.push_back(it->path().string());
        }
    }
    return files;
}

void QivWriteSession(const std::string& fileName, const QivSession& session) {
    // create_directories throws on failure, before any text is built.
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path());
    const std::string text = QivSessionText(session);
    QivSafeSave save(fileName);
    save.Write(text.data(), text.size());
    save.Commit();
}

QivSession QivReadSessionFile(const std::string& fileName, std::vector<std::string>* problems) {
    std::error_code error;
    // The size is checked before the read, so a file larger than 16 MiB, one whose size cannot be
    // found, or one that will not open gives an empty session and a single problem.
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    std::ifstream in(fileName, std::ios::binary);
    if (error || size > kMaxSessionBytes || !in) {
        if (problems != nullptr) {
            problems->push_back("the session file cannot be read");
        }
        return {};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QivReadSessionText(text, problems);
}
