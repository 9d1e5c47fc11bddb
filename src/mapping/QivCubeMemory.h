#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

// A lookup cube's memory: fresh anonymous pages, zero from the start, so
// that only the pages a picture's colours need are ever touched. Neighbouring
// pixels land far apart in a cube (a step in blue is a whole slab), so it
// asks for huge pages: with 4 KiB pages nearly every cube access of a
// mapping pass would miss the TLB.
class QivCubeMemory {
  public:
    explicit QivCubeMemory(std::size_t bytes) {
        mappedBytes_ = bytes + kHugePage;
        void* mapped =
            mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        mapped_ = static_cast<std::uint8_t*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(mapped_);
        bytes_ = mapped_ + ((kHugePage - address % kHugePage) % kHugePage);
        madvise(bytes_, bytes, MADV_HUGEPAGE);  // a hint: without it the cube only runs slower
    }
    ~QivCubeMemory() { munmap(mapped_, mappedBytes_); }
    QivCubeMemory(const QivCubeMemory&) = delete;
    QivCubeMemory& operator=(const QivCubeMemory&) = delete;

    std::uint8_t* Bytes() const { return bytes_; }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    std::uint8_t* mapped_ = nullptr;
    std::uint8_t* bytes_ = nullptr;
    std::size_t mappedBytes_ = 0;
};
