#include "apply/QivApplyOutputs.h"

#include <sys/stat.h>

#include "base/QivSafeSave.h"
#include "picture/QivFileFormat.h"

namespace {

std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string WithoutExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string QivOutputName(const std::string& picture, QivFileFormat format) {
    const std::string name = BaseName(picture);
    const QivFormatInfo* info = QivFormatInfoOf(format);
    if (info == nullptr) {
        // A phone's or camera's picture, in a format read but never written,
        // goes out as the JPEG such a device would make of it.
        const QivFormatInfo* own = QivFormatOfName(name);
        if (own == nullptr || QivIsWritten(own)) {
            return name;
        }
        info = QivFormatInfoOf(QivFileFormat::Jpeg);
    }
    if (QivNameHasExtensionOf(name, *info)) {
        return name;
    }
    return WithoutExtension(name) + info->extensions.front();
}

QivOutputGuard::QivOutputGuard(const std::vector<std::string>& inputs, bool force) : force_(force) {
    for (const std::string& input : inputs) {
        struct stat info {};
        if (stat(input.c_str(), &info) == 0) {
            inputs_.emplace(info.st_dev, info.st_ino);
        }
    }
}

std::string QivOutputGuard::Check(const std::string& path) const {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        return {};
    }
    // The save replaces what a link leads to, so the link's target is what
    // must not be an input.
    struct stat target {};
    if (stat(path.c_str(), &target) == 0) {
        const std::pair<dev_t, ino_t> identity{target.st_dev, target.st_ino};
        if (inputs_.count(identity) != 0) {
            return path + " is one of the inputs, which are never overwritten";
        }
        if (written_.count(identity) != 0) {
            return path + " was already written by this run (two inputs of the same name?)";
        }
    }
    // Whatever --force says: replacing a device or a pipe by a file would
    // break what the system uses it for.
    if (const std::string problem = QivSaveTargetProblem(path); !problem.empty()) {
        return path + " is " + problem + ": only a regular file or a new name is written";
    }
    if (!force_) {
        return path + " already exists (--force replaces it)";
    }
    return {};
}

bool QivOutputGuard::HasEarlierOutput(const std::string& path) const {
    struct stat target {};
    return stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
           inputs_.count({target.st_dev, target.st_ino}) == 0 &&
           written_.count({target.st_dev, target.st_ino}) == 0;
}

void QivOutputGuard::Written(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        written_.emplace(info.st_dev, info.st_ino);
    }
}
