#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// A save that never destroys the file it replaces until the new one is
// complete: the bytes go to a temporary file in the target's folder, which is
// flushed to disk and then renamed over the target. Until Commit succeeds the
// old file is untouched; a save that is abandoned (an exception, no Commit)
// removes its temporary file.
//
// A target that is a symbolic link keeps its link: the file the link points
// to is the one replaced. An existing target keeps its permission bits (and
// its owner where the process may set it); a new file gets the usual
// permissions of a newly created file.
class QivSafeSave {
  public:
    // Creates the temporary file. Throws QivSaveError when the folder cannot
    // be written.
    explicit QivSafeSave(const std::string& target);
    ~QivSafeSave();
    QivSafeSave(const QivSafeSave&) = delete;
    QivSafeSave& operator=(const QivSafeSave&) = delete;

    // The temporary file's descriptor, open for reading and writing.
    int Descriptor() const { return fd_; }
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& FinalPath() const { return final_; }

    // Writes all of data at the current position; throws QivSaveError.
    void Write(const void* data, std::size_t size);

    // Flushes the temporary to disk, closes it and renames it over the
    // target. Throws QivSaveError; the target is then unchanged.
    void Commit();

  private:
    void Discard() noexcept;

    std::string final_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

class QivSaveError : public std::runtime_error {
  public:
    explicit QivSaveError(const std::string& message) : std::runtime_error(message) {}
};
