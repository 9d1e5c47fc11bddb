#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/QivLoadResult.h"

// A picture file open for reading. A picture is opened once: its pixels, its
// companions and its metadata are all read through the one descriptor, so
// that a name replaced meanwhile (by another picture, a named pipe, a device)
// cannot give a picture the companions of another file or hang the reading.
// The readers that share it read with pread or keep their own position: none
// may count on where another left the descriptor's offset.
class QivPictureFile {
  public:
    QivPictureFile() = default;
    ~QivPictureFile();
    QivPictureFile(QivPictureFile&& other) noexcept;
    QivPictureFile& operator=(QivPictureFile&& other) noexcept;
    QivPictureFile(const QivPictureFile&) = delete;
    QivPictureFile& operator=(const QivPictureFile&) = delete;

    // Opens fileName if it is a regular file. Opening does not wait, so a
    // named pipe or a device that bears a picture's name cannot hang it. A
    // file that cannot be opened gives a closed QivPictureFile whose
    // Refusal() says why, as LoadPicture tells it: kQivNoSuchFile for a
    // missing file or a folder, kQivLoadFailed with "is not a regular file"
    // for anything else that is no regular file.
    static QivPictureFile Open(const std::string& fileName);

    // Takes over a descriptor opened elsewhere (a file in memory); fileName
    // is what its format is guessed from when its content shows none.
    static QivPictureFile Adopt(int fd, const std::string& fileName);

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Name() const { return name_; }
    const QivReadStatus& Refusal() const { return refusal_; }

    // The file's size now; 0 when it cannot be told.
    std::uint64_t Size() const;
    // Reads up to size bytes at offset without moving the descriptor's
    // position; fewer at the end of the file, and 0 on an error.
    std::size_t ReadAt(void* data, std::size_t size, std::uint64_t offset) const;

    // How many times Open has opened a file in this process: lets a test
    // see that a picture was opened once however many readers it went
    // through.
    static std::uint64_t OpenCount();

  private:
    int fd_ = -1;
    std::string name_;
    QivReadStatus refusal_;
};
