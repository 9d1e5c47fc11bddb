#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Marks over a picture, one byte per pixel (non-zero marked), with reduced
// copies that follow the picture's ladder (QivPictureBitmap) size for size,
// so that a view shows the marks of whichever copy it shows. A reduced pixel
// is marked when any pixel it was reduced from is: a small marked area stays
// in sight at every zoom instead of averaging away.
class QivMarkLadder {
  public:
    struct Copy {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> marks;

        const std::uint8_t* Row(std::int32_t y) const {
            return marks.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        }
    };

    // Throws QivError when marks does not hold width x height bytes or the
    // size is empty.
    QivMarkLadder(std::vector<std::uint8_t> marks, std::int32_t width, std::int32_t height);

    // Copy k (0 the marks themselves), made on the first ask, after copy
    // k mod 2 that it is reduced from. Not for several threads at once.
    // Throws QivError for an index outside the picture ladder's.
    const Copy& At(std::int32_t k);

  private:
    std::vector<std::unique_ptr<Copy>> copies_;
};
