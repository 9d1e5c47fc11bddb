// The colour definition reader: QivLoadColorDefinition on a file in memory,
// with both decimal separators. A definition that loads is saved and loaded
// again, and must come back as the same colour list.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "mapping/QivPoints.h"
#include "math/QivError.h"
#include "profile/QivColorDefinition.h"
#include "profile/QivFile.h"

namespace {

// Aborting turns a broken rule into a crash that the fuzzer keeps as a finding; the message on
// stderr names the rule that failed.
[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "The colour definition reader broke its promise: %s\n", promise);
    std::abort();
}

// Prefers /dev/shm when it is a writable folder, else the system's temporary folder. The process
// id keeps fuzzers running side by side apart, and name is appended to it: process 4242 with
// ".qvp" gives qivfuzz-4242.qvp.
std::string PathFor(const char* name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = "/dev/shm";
    if (!fs::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0) {
        folder = fs::temp_directory_path();
    }
    return (folder / ("qivfuzz-" + std::to_string(getpid()) + name)).string();
}

// Compares entry by entry in index order, so the same colours in another order count as different;
// gammas are not part of the comparison. Find is dereferenced unchecked, on the rule that every
// index below Count is present.
bool SameList(const QivPoints& a, const QivPoints& b) {
    if (a.Count() != b.Count()) {
        return false;
    }
    for (std::int32_t i = 0; i < a.Count(); ++i) {
        const QivPoint& p = *a.Find(i);
        const QivPoint& q = *b.Find(i);
        if (p.source != q.source || p.destination != q.destination || p.pair != q.pair) {
            return false;
        }
    }
    return true;
}

// Loads path into a fresh list; false when the load threw one of the errors
// the load command reports. Any other exception escapes and is a finding.
bool Load(const std::string& path, char separator, QivPoints& points,
          QivColorDefinitionResult& result, std::optional<QivGammas>& gammas) {
    try {
        result = QivLoadColorDefinition(path, points, separator,
                                        [&gammas](const QivGammas& g) { gammas = g; });
        return true;
    } catch (const QivError&) {
    } catch (const QivFileError&) {
    }
    return false;
}

// Each separator gets its own fresh list, so what a '.' load left behind cannot affect the ','
// run.
void Check(const std::string& input, char separator) {
    QivPoints points;
    // The default list is the reference for what a failed load must leave: points has to match it
    // entry for entry, whatever a default list holds.
    const QivPoints untouched;
    QivColorDefinitionResult result{};
    std::optional<QivGammas> gammas;
    const bool loaded = Load(input, separator, points, result, gammas);
    // Checked before the result is, because the callback may have run even for a load that fails
    // or returns another result.
    if (gammas) {
        for (const long double g : *gammas) {
            // Written as a negated range test so that NaN fails as well.
            if (!(g >= 0.01L && g <= 10.0L)) {
                Broken("gammas within 0.01 to 10");
            }
        }
    }
    if (!loaded || result != QivColorDefinitionResult::Loaded) {
        if (!SameList(points, untouched)) {
            Broken("the list left alone when the load fails");
        }
        return;
    }
    if (points.Count() < QivPoints::kBuiltInCount || points.Count() > kQivMaxColorLines) {
        Broken("between five and the limit of colours");
    }
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        const QivPoint& p = *points.Find(i);
        for (int c = 0; c < 3; ++c) {
            if (p.source[c] < 0 || p.source[c] > 255 || p.destination[c] < 0 ||
                p.destination[c] > 255) {
                Broken("components within 0 to 255");
            }
        }
        if (p.pair != (p.source != p.destination)) {
            Broken("a pair exactly when source and destination differ");
        }
    }

    // What was read is written and read again unchanged.
    static const std::string saved = PathFor(".saved.qvp");
    // A definition without gammas is saved with 1, 1, 1.
    QivSaveColorDefinition(saved, points, gammas.value_or(QivGammas{1, 1, 1}), separator);
    QivPoints again;
    std::optional<QivGammas> gammasAgain;
    // Only the colour list is compared after the round trip; the gammas read back are not.
    if (!Load(saved, separator, again, result, gammasAgain) ||
        result != QivColorDefinitionResult::Loaded || !SameList(points, again)) {
        Broken("a loaded definition saves and loads back the same");
    }
    // Reached only when the round trip holds, since Broken aborts before this otherwise.
    std::remove(saved.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Computed once per process; every input overwrites the same file.
    static const std::string path = PathFor(".qvp");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
        Broken("the fuzz input can be written");  // a harness fault, not a finding
    }
    std::fclose(file);
    // The same bytes are read with both separators, '.' first, each into a fresh list.
    Check(path, '.');
    Check(path, ',');
    std::remove(path.c_str());
    return 0;
}
