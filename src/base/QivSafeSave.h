#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// A save that never destroys the file it replaces until the new one is
// complete: the bytes go to a temporary file in the target's folder, which is
// flushed to disk and then renamed over the target. Until Commit succeeds the
// old file is untouched.
//
// Nothing of an unfinished save stays behind. The temporary file is
// anonymous where the file system allows it (it gets a name only at Commit,
// just before the rename), so even a process killed outright leaves nothing;
// elsewhere it has a short hidden name. A save that is abandoned (an
// exception, no Commit) removes its temporary file, and while any save is
// under way SIGTERM, SIGHUP and SIGINT (when not ignored or handled by the
// program) remove every named temporary file before the process exits with
// 128 + the signal's number. The temporary's name is short, so a target name
// of any legal length can be written.
//
// A target that is a symbolic link keeps its link: the file the link points
// to is the one replaced. An existing target keeps its permission bits (and
// its owner where the process may set it); a new file gets the usual
// permissions of a newly created file.
//
// Only a regular file, or a name not taken yet, is ever replaced: a device,
// a named pipe or a socket (or a link to one) is refused, since a file put in
// its place would break whatever the system uses it for.
class QivSafeSave {
  public:
    // Creates the temporary file. Throws QivSaveError when the target is
    // refused (see QivSaveTargetProblem) or the folder cannot be written.
    explicit QivSafeSave(const std::string& target);
    ~QivSafeSave();
    QivSafeSave(const QivSafeSave&) = delete;
    QivSafeSave& operator=(const QivSafeSave&) = delete;

    // The temporary file's descriptor, open for reading and writing.
    int Descriptor() const { return fd_; }
    // The temporary file's name; empty while it is anonymous.
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& FinalPath() const { return final_; }

    // Writes all of data at the current position; throws QivSaveError.
    void Write(const void* data, std::size_t size);
    // Writes all of data at offset, leaving the current position where it
    // is; throws QivSaveError.
    void WriteAt(const void* data, std::size_t size, std::uint64_t offset);

    // Flushes the temporary to disk, closes it and renames it over the
    // target. Throws QivSaveError; the target is then unchanged.
    void Commit();

    // Anonymous temporary files are used wherever the file system has them;
    // false makes every save use a named one, as on a file system without
    // them (the tests cover that way through it).
    static void SetAnonymousTemporaries(bool allowed);

  private:
    void WriteAll(const void* data, std::size_t size, std::int64_t offset);
    void OpenNamedTemporary();
    void NameTheTemporary();
    // Tries fresh temporary names beside the target until create(name)
    // succeeds, covering each by the signal cleanup from before it exists;
    // a failure other than a taken name is reported as what + subject.
    void ClaimTemporaryName(const std::function<bool(const std::string&)>& create, const char* what,
                            const std::string& subject);
    void Discard() noexcept;

    std::string final_;
    std::string temporary_;
    int fd_ = -1;
    int cleanupSlot_ = -1;  // where the signal handler finds temporary_
    bool committed_ = false;
};

// Why a save may not replace path: "" when path is a regular file, a link to
// one or a name not taken yet; otherwise what it is ("a folder", "a
// character device", "a named pipe", ...).
std::string QivSaveTargetProblem(const std::string& path);

class QivSaveError : public std::runtime_error {
  public:
    explicit QivSaveError(const std::string& message) : std::runtime_error(message) {}
};
