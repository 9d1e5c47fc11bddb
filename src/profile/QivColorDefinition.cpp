/*
 * Loads and saves colour definitions. A definition is a first line "Gamma=" with three reals, then
 * lines of three numbers from 0 to 255, an arrow and three more numbers, mapping a source colour
 * to a destination. Loading opens the path without blocking and refuses anything that is not a
 * regular file or is above the byte limit. It then hands the descriptor to a QivFile, splits it
 * into lines and tokens, gathers the colours in QivReadColors and applies them to the points; the
 * gammas reach onGammas only after parsing. Saving writes through a duplicate of a QivSafeSave's
 * descriptor and commits once the file is closed. Numbers are read and written with from_chars and
 * to_chars, using the given decimal separator.
 */
#include "profile/QivColorDefinition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "base/QivSafeSave.h"
#include "math/QivError.h"
#include "profile/QivFile.h"

namespace {

constexpr std::int32_t kSizeExponent = 16;
constexpr std::int32_t kClusterCount = 3;
// Gammas read from a file are clamped into this range.
constexpr long double kMinimumGamma = 0.01L;
constexpr long double kMaximumGamma = 10.0L;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A point whose source has any negative component is left out of a saved file.
bool AllPicked(const QivRGB& c) {
    return c[0] >= 0 && c[1] >= 0 && c[2] >= 0;
}

std::string ColorText(const QivRGB& c) {
    return std::to_string(c[0]) + ' ' + std::to_string(c[1]) + ' ' + std::to_string(c[2]);
}

// The tokens of one line: runs of bytes above 32. The line is length bytes
// long, but a zero byte may have cut its text short; a scan that reaches into
// the missing part fails the load.
class LineTokens {
  public:
    LineTokens(const std::string& text, std::int64_t length, std::int64_t start)
        : text_(text), length_(length), position_(start) {}

    // Positions run from 1 to length inclusive. Separators are bytes up to 32, so spaces, tabs, CR
    // and LF all split tokens.
    std::optional<std::string> Next() {
        while (position_ <= length_ && IsSeparator(position_)) {
            ++position_;
        }
        if (position_ > length_) {
            return std::nullopt;
        }
        const std::int64_t first = position_;
        while (position_ <= length_ && !IsSeparator(position_)) {
            ++position_;
        }
        // first - 1 turns the 1-based position into a string index.
        return text_.substr(static_cast<std::size_t>(first - 1),
                            static_cast<std::size_t>(position_ - first));
    }

  private:
    // position counts from 1.
    bool IsSeparator(std::int64_t position) const {
        if (position > static_cast<std::int64_t>(text_.size())) {
            // This is a plain QivError, so QivReadColorDefinition still hands over the gammas
            // already read.
            throw QivError("Color definition/Zero byte inside a line");
        }
        return static_cast<unsigned char>(text_[static_cast<std::size_t>(position - 1)]) <= 32;
    }

    const std::string& text_;
    std::int64_t length_;
    std::int64_t position_;
};

// Its own type lets QivReadColorDefinition rethrow it without handing the gammas over.
QivDefinitionTooLong TooManyColors() {
    return QivDefinitionTooLong("more than " + std::to_string(kQivMaxColorLines) +
                                " colour lines: a colour definition holds at most " +
                                std::to_string(kQivMaxColorLines));
}

std::optional<QivGammas> ReadGammaLine(const std::string& text, std::int64_t length,
                                       char decimalSeparator) {
    // "Gamma=" must match exactly and be followed by something. A missing or unreadable value
    // drops the whole line rather than failing the load, and tokens after the third are ignored.
    // For example, "Gamma=2.2 1 0.005" gives 2.2, 1 and 0.01.
    if (length <= 6 || text.compare(0, 6, "Gamma=") != 0) {
        return std::nullopt;
    }
    LineTokens tokens(text, length, 7);
    QivGammas gammas{};
    for (long double& gamma : gammas) {
        const std::optional<std::string> token = tokens.Next();
        if (!token) {
            return std::nullopt;
        }
        const std::optional<long double> value = QivParseReal(*token, decimalSeparator);
        if (!value) {
            return std::nullopt;
        }
        gamma = std::clamp(*value, kMinimumGamma, kMaximumGamma);
    }
    return gammas;
}

void ReadColorLine(const std::string& text, std::int64_t length, std::int32_t line,
                   QivReadColors& colors) {
    LineTokens tokens(text, length, 1);
    std::int32_t numbers[6];
    // Seven tokens are taken: three numbers, the arrow, three numbers. A shorter line is skipped
    // and tokens after the seventh are ignored. A token that is not a number parses as -1, which
    // clamps to 0: "10 20 300 -> x 5 6" gives 10 20 255 to 0 5 6.
    for (int t = 0, n = 0; t < 7; ++t) {
        const std::optional<std::string> token = tokens.Next();
        if (!token) {
            return;
        }
        if (t != 3) {  // the arrow, whatever it says
            numbers[n++] = std::clamp(QivParseInteger(*token), 0, 255);
        }
    }
    // The limit counts only lines that yield a colour.
    if (colors.Count() >= kQivMaxColorLines) {
        throw TooManyColors();
    }
    colors.Add({numbers[0], numbers[1], numbers[2]}, {numbers[3], numbers[4], numbers[5]}, line);
}

void ReadLines(QivFile& file, char decimalSeparator, QivReadColors& colors,
               std::optional<QivGammas>& gammas) {
    std::int64_t position = 0;
    std::int64_t line = 0;
    // Lines are counted from 1, gamma line included, so the numbers stored with the colours are
    // the file's own line numbers.
    while (position < file.FileSize()) {
        ++line;
        std::int64_t end = position;
        for (;;) {
            const int byte = file.ByteAt(end);
            // 256 marks the end of the file, so a last line without a newline still counts.
            if (byte == 256) {
                break;
            }
            ++end;
            if (byte == '\n') {
                break;
            }
        }
        const std::int64_t length = end - position;
        // ReadString takes an int32 length.
        if (length > std::numeric_limits<std::int32_t>::max()) {
            throw QivError("Color definition/Line too long");
        }
        const std::string text = file.ReadString(static_cast<std::int32_t>(length), position);
        position = end;
        // The first line is always taken as the gamma line; when it is not one, it gives no gammas
        // and is not read as a colour either.
        if (line == 1) {
            gammas = ReadGammaLine(text, length, decimalSeparator);
        } else {
            // Numbers beyond int32 only where no line can be reported anyway.
            ReadColorLine(text, length,
                          static_cast<std::int32_t>(std::min<std::int64_t>(
                              line, std::numeric_limits<std::int32_t>::max())),
                          colors);
        }
    }
}

}  // namespace

std::string QivFormatGeneral15(long double value, char decimalSeparator) {
    char buffer[64];
    // Fifteen significant digits in general format, with the point then swapped for the separator:
    // 2.2 with ',' gives "2,2".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

// Accepts an optional sign, digits with an optional point ('.' or the separator) and an optional
// exponent that must have digits. The whole token must be used. The token is rebuilt in the form
// from_chars reads, without a '+', so "-1,5e2" with ',' gives -150. ".5" and "5." are accepted;
// "e5" and out-of-range values are refused.
std::optional<long double> QivParseReal(std::string_view token, char decimalSeparator) {
    std::string plain;
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        if (token[i] == '-') {
            plain.push_back('-');
        }
        ++i;
    }
    bool digits = false;
    for (; i < token.size() && IsDigit(token[i]); ++i) {
        plain.push_back(token[i]);
        digits = true;
    }
    if (i < token.size() && (token[i] == '.' || token[i] == decimalSeparator)) {
        plain.push_back('.');
        for (++i; i < token.size() && IsDigit(token[i]); ++i) {
            plain.push_back(token[i]);
            digits = true;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            plain.push_back(token[i++]);
        }
        bool exponentDigits = false;
        for (; i < token.size() && IsDigit(token[i]); ++i) {
            plain.push_back(token[i]);
            exponentDigits = true;
        }
        if (!exponentDigits) {
            return std::nullopt;
        }
    }
    if (i != token.size()) {
        return std::nullopt;
    }
    long double value = 0.0L;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
        return std::nullopt;
    }
    return value;
}

// Gives -1 for an empty token, a lone sign or any non-digit. Digits stop growing at 2^31 so that a
// long token cannot overflow, and the result is clamped to int32: "3000000000" gives INT32_MAX.
std::int32_t QivParseInteger(std::string_view token) {
    std::size_t i = 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        i = 1;
    }
    if (i == token.size()) {
        return -1;
    }
    std::int64_t value = 0;
    for (; i < token.size(); ++i) {
        if (!IsDigit(token[i])) {
            return -1;
        }
        value = std::min<std::int64_t>(value * 10 + (token[i] - '0'),
                                       std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void QivWriteColorDefinition(QivFile& file, const QivPoints& points, const QivGammas& gammas,
                             char decimalSeparator) {
    std::int64_t position = 0;
    // Lines end in CR LF, whose CR reads back as a separator.
    file.WriteString(position, "Gamma=" + QivFormatGeneral15(gammas[0], decimalSeparator) + ' ' +
                                   QivFormatGeneral15(gammas[1], decimalSeparator) + ' ' +
                                   QivFormatGeneral15(gammas[2], decimalSeparator) + "\r\n");
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        const QivPoint& point = *points.Find(i);
        if (!AllPicked(point.source)) {
            continue;
        }
        // A destination is written only for a pair whose destination is fully picked; otherwise
        // the source is repeated, mapping the colour onto itself.
        const QivRGB& destination =
            point.pair && AllPicked(point.destination) ? point.destination : point.source;
        file.WriteString(position,
                         ColorText(point.source) + " -> " + ColorText(destination) + "\r\n");
    }
}

void QivReadColorDefinition(QivFile& file, char decimalSeparator, QivReadColors& colors,
                            const std::function<void(const QivGammas&)>& onGammas) {
    // The gammas are handed over once the whole file has been read, or when
    // the reading fails for any reason but the refusal of its length: in
    // either case they end up applied, as if handed over at once, while a
    // refused definition leaves them alone.
    std::optional<QivGammas> gammas;
    const auto handOver = [&gammas, &onGammas] {
        if (gammas && onGammas) {
            onGammas(*gammas);
        }
    };
    // QivDefinitionTooLong is caught first so that the catch-all cannot hand over gammas for a
    // refused definition.
    try {
        ReadLines(file, decimalSeparator, colors, gammas);
    } catch (const QivDefinitionTooLong&) {
        throw;
    } catch (...) {
        handOver();
        throw;
    }
    handOver();
}

namespace {

// Hands the descriptor to the file; when the file cannot take it, it is
// closed here so that no failure leaks it.
void OpenOnDescriptor(QivFile& file, int descriptor) {
    try {
        file.Open(descriptor, kSizeExponent, kClusterCount);
    } catch (...) {
        // A file that is already open owns the descriptor and closes it itself; closing it here
        // too would close it twice.
        if (!file.IsOpen()) {
            close(descriptor);
        }
        throw;
    }
}

}  // namespace

void QivSaveColorDefinition(const std::string& path, const QivPoints& points,
                            const QivGammas& gammas, char decimalSeparator) {
    QivSafeSave save(path);
    // The file closes its own descriptor; the save keeps its own to commit.
    const int descriptor = fcntl(save.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        throw QivFileError();
    }
    QivFile file;
    OpenOnDescriptor(file, descriptor);
    QivWriteColorDefinition(file, points, gammas, decimalSeparator);
    file.Close();
    // If writing or closing throws, Commit is never reached and the save is left uncommitted.
    save.Commit();
}

QivColorDefinitionResult QivLoadColorDefinition(
    const std::string& path, QivPoints& points, char decimalSeparator,
    const std::function<void(const QivGammas&)>& onGammas, std::vector<std::int32_t>* fileLines) {
    // Opening does not wait, so a named pipe given a definition's name cannot
    // hang the window; what is not a regular file is refused.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        throw QivFileError();
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(descriptor);
        throw QivFileError();
    }
    // Checked before anything is read; >> 20 turns the limit into megabytes for the message.
    if (info.st_size > kQivMaxDefinitionBytes) {
        close(descriptor);
        throw QivDefinitionTooLong("larger than " + std::to_string(kQivMaxDefinitionBytes >> 20) +
                                   " MB: a colour definition of " +
                                   std::to_string(kQivMaxColorLines) +
                                   " colour lines is far smaller");
    }
    QivFile file;
    OpenOnDescriptor(file, descriptor);
    QivReadColors colors;
    QivReadColorDefinition(file, decimalSeparator, colors, onGammas);
    file.Close();
    // By this point onGammas has already been called; failing to apply the colours gives a result
    // rather than an exception.
    if (!colors.ApplyTo(points)) {
        return QivColorDefinitionResult::Corrupted;
    }
    // The file line of each colour, in the order the colours were read.
    if (fileLines != nullptr) {
        fileLines->clear();
        for (std::int32_t i = 0; i < colors.Count(); ++i) {
            fileLines->push_back(colors.Item(i).line);
        }
    }
    return QivColorDefinitionResult::Loaded;
}

std::string QivDefinitionFileProblem(const std::string& path) {
    struct stat info {};
    // ENOTDIR, a path through something that is not a folder, is reported as a missing file too.
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR
                   ? "file does not exist"
                   : std::string("cannot be read: ") + std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder, not a colour definition";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a colour definition file";
    }
    if (access(path.c_str(), R_OK) != 0) {
        return errno == EACCES ? "cannot be read: permission denied"
                               : std::string("cannot be read: ") + std::strerror(errno);
    }
    // An empty text means no problem was found.
    return {};
}
