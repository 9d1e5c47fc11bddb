#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apply/QivApplyOptions.h"

// The name a rendered picture gets in the output folder: its own file name,
// or with --format its name ending in .jpg, .png, .tif or .bmp (a name
// already ending in an extension of that format is kept, so photo.JPEG stays
// photo.JPEG). A picture in a format that is read, never written (HEIF, raw),
// ends in .jpg without --format.
std::string QivOutputName(const std::string& picture, QivFileFormat format);

// Decides whether an output may be written: never over an input (whatever
// name or link leads to it), never over a file written earlier in the same
// run, over an existing file only with --force, and never over anything but
// a regular file (a device, a named pipe, a folder), --force or not.
class QivOutputGuard {
  public:
    QivOutputGuard(const std::vector<std::string>& inputs, bool force);

    // An empty string when path may be written; otherwise why not, for the
    // user ("… already exists (--force replaces it)").
    std::string Check(const std::string& path) const;
    // Whether path is there already as a regular file (or a link to one)
    // that is none of the inputs: an output of an earlier run, which
    // --skip-existing keeps. Asked before anything is written, so that an
    // output of this very run is never taken for one.
    bool HasEarlierOutput(const std::string& path) const;
    // Remembers an output written in this run.
    void Written(const std::string& path);

  private:
    std::set<std::pair<dev_t, ino_t>> inputs_;
    std::set<std::pair<dev_t, ino_t>> written_;
    bool force_;
};
