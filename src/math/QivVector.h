#pragma once

#include <cstdint>
#include <memory>

#include "math/QivKind.h"

// A dense vector of one element kind. It owns one contiguous buffer of
// capacity elements, of which size are in use; element access is unchecked.
class QivVector {
  public:
    QivVector() = default;
    explicit QivVector(std::int32_t n) : QivVector(QivKind::Extended, n) {}
    QivVector(QivKind kind, std::int32_t n);
    // Takes over a buffer of n elements of the given kind.
    QivVector(QivKind kind, std::int32_t n, std::unique_ptr<std::byte[]> buffer);

    QivVector(const QivVector&) = delete;
    QivVector& operator=(const QivVector&) = delete;
    QivVector(QivVector&& other) noexcept;
    QivVector& operator=(QivVector&& other) noexcept;
    ~QivVector() = default;

    QivKind Kind() const { return kind_; }
    std::int32_t Size() const { return size_; }
    std::int32_t Capacity() const { return capacity_; }
    std::byte* Data() { return items_.get(); }
    const std::byte* Data() const { return items_.get(); }

    long double& At(std::int32_t i) { return reinterpret_cast<long double*>(items_.get())[i]; }
    long double At(std::int32_t i) const {
        return reinterpret_cast<const long double*>(items_.get())[i];
    }
    float& AtSingle(std::int32_t i) { return reinterpret_cast<float*>(items_.get())[i]; }
    float AtSingle(std::int32_t i) const { return reinterpret_cast<const float*>(items_.get())[i]; }
    QivPixel& AtPixel(std::int32_t i) { return reinterpret_cast<QivPixel*>(items_.get())[i]; }

    void Clear();
    void Resize(std::int32_t n);
    void Assign(const QivVector& other);
    QivVector Minus(const QivVector& other) const;
    void Zero();

  private:
    QivKind kind_ = QivKind::Extended;
    std::int32_t capacity_ = 0;
    std::int32_t size_ = 0;
    std::unique_ptr<std::byte[]> items_;
};
