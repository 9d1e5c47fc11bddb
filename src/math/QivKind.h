#pragma once

#include <cstddef>
#include <cstdint>

// Element kinds of vectors and matrices; the numbers are the codes the
// program has always used for them.
enum class QivKind : std::uint8_t {
    Extended = 0,  // long double, all numerical work
    Single = 1,    // float: computed in extended, stored rounded
    Pixel = 6,     // three bytes, blue-green-red, as in a 24-bit bitmap row
};

struct QivPixel {
    std::uint8_t b;
    std::uint8_t g;
    std::uint8_t r;
};
static_assert(sizeof(QivPixel) == 3);

constexpr std::size_t QivElementSize(QivKind kind) {
    switch (kind) {
        case QivKind::Extended:
            return sizeof(long double);
        case QivKind::Single:
            return sizeof(float);
        case QivKind::Pixel:
            return sizeof(QivPixel);
    }
    return 1;
}

constexpr bool QivIsArithmetic(QivKind kind) {
    return kind == QivKind::Extended || kind == QivKind::Single;
}
