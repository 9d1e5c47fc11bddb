#pragma once

#include <cstdint>
#include <memory>

// One cached page of a QivFile: cluster-size bytes starting at a file
// position that is a multiple of the cluster size. The bytes that differ from
// the disk form one range, dirty start to dirty end, so a write-back writes
// only what changed.
class QivFileCluster {
  public:
    explicit QivFileCluster(std::int32_t size)
        : buffer(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size))),
          dirtyStart(size),
          size_(size) {}

    bool Dirty() const { return dirtyEnd > dirtyStart; }
    void MarkClean() {
        dirtyStart = size_;
        dirtyEnd = 0;
    }
    // Forgets what the cluster held, changes included.
    void Empty() {
        position = -1;
        validCount = 0;
        MarkClean();
    }

    std::unique_ptr<std::uint8_t[]> buffer;
    std::int64_t position = -1;   // -1 while it holds nothing
    std::int32_t validCount = 0;  // bytes from the start that hold file contents
    std::int32_t dirtyStart;      // the cluster size while clean
    std::int32_t dirtyEnd = 0;    // 0 while clean

  private:
    std::int32_t size_;
};
