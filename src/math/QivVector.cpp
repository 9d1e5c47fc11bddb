/*
 * Manages the owned element buffer of a dense vector: allocation, adopting a buffer, moves that
 * leave the source empty, growth, copying, element-wise subtraction and zeroing. The element size
 * comes from the kind, so a byte count is always the element size times an element count.
 */
#include "math/QivVector.h"

#include <cstring>
#include <utility>

#include "math/QivError.h"

namespace {
std::unique_ptr<std::byte[]> Allocate(QivKind kind, std::int32_t n) {
    // The bytes are left uninitialised; new elements hold garbage until written, for example by
    // Zero or Assign.
    return std::make_unique_for_overwrite<std::byte[]>(QivElementSize(kind) *
                                                       static_cast<std::size_t>(n));
}
}  // namespace

QivVector::QivVector(QivKind kind, std::int32_t n) : kind_(kind) {
    if (n > 0) {
        items_ = Allocate(kind, n);
        capacity_ = n;
        size_ = n;
    }
}

// With n of zero or less the buffer is not adopted and is freed when the parameter goes out of
// scope.
QivVector::QivVector(QivKind kind, std::int32_t n, std::unique_ptr<std::byte[]> buffer)
    : kind_(kind) {
    if (n > 0) {
        items_ = std::move(buffer);
        capacity_ = n;
        size_ = n;
    }
}

QivVector::QivVector(QivVector&& other) noexcept
    : kind_(other.kind_),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      items_(std::move(other.items_)) {}

QivVector& QivVector::operator=(QivVector&& other) noexcept {
    if (this != &other) {
        kind_ = other.kind_;
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        items_ = std::move(other.items_);
    }
    return *this;
}

void QivVector::Clear() {
    items_.reset();
    capacity_ = 0;
    size_ = 0;
}

// The buffer never shrinks and grows to exactly n: with capacity 4 and size 4, Resize(6) allocates
// 6 elements, copies 4, and leaves the last 2 uninitialised.
void QivVector::Resize(std::int32_t n) {
    if (n <= 0) {
        Clear();
        return;
    }
    if (n > capacity_) {
        auto grown = Allocate(kind_, n);
        if (size_ > 0) {
            std::memcpy(grown.get(), items_.get(), QivElementSize(kind_) * size_);
        }
        items_ = std::move(grown);
        capacity_ = n;
    }
    size_ = n;
}

void QivVector::Assign(const QivVector& other) {
    if (this == &other) {
        return;
    }
    // Clearing first matters: capacity counts elements of the old kind, so a buffer kept across a
    // change of kind could be the wrong byte size.
    Clear();
    kind_ = other.kind_;
    Resize(other.size_);
    if (size_ > 0) {
        std::memcpy(items_.get(), other.items_.get(), QivElementSize(kind_) * size_);
    }
}

QivVector QivVector::Minus(const QivVector& other) const {
    if (size_ != other.size_ || kind_ != other.kind_) {
        throw QivError("Vector/Minus");
    }
    if (!QivIsArithmetic(kind_)) {
        throw QivError("Vector/Minus/Unknown type");
    }
    QivVector result(kind_, size_);
    if (kind_ == QivKind::Extended) {
        for (std::int32_t i = 0; i < size_; ++i) {
            result.At(i) = At(i) - other.At(i);
        }
    } else {
        // Each difference is taken in long double and rounded to float once.
        for (std::int32_t i = 0; i < size_; ++i) {
            result.AtSingle(i) = static_cast<float>(static_cast<long double>(AtSingle(i)) -
                                                    static_cast<long double>(other.AtSingle(i)));
        }
    }
    return result;
}

void QivVector::Zero() {
    if (size_ > 0) {
        std::memset(items_.get(), 0, QivElementSize(kind_) * size_);
    }
}
