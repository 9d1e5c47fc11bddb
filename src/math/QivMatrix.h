#pragma once

#include <cstdint>
#include <memory>

#include "math/QivKind.h"
#include "math/QivVector.h"

class QivBitmap;

// A dense matrix with one buffer per row. It either owns its rows or borrows
// them: a pixel matrix over a bitmap addresses the bitmap's scan lines, so the
// picture code can work by row and column without copying. Element access is
// unchecked.
class QivMatrix {
  public:
    QivMatrix() = default;
    QivMatrix(std::int32_t rows, std::int32_t columns, QivKind kind = QivKind::Extended);
    // Pixel matrix over the scan lines of a bitmap, row 0 at the top; the
    // bitmap must outlive the matrix.
    explicit QivMatrix(QivBitmap& bitmap);
    // Takes over a row table of rows owned buffers of columns elements each.
    QivMatrix(QivKind kind, std::int32_t rows, std::unique_ptr<std::byte*[]> rowTable,
              std::int32_t columns);

    QivMatrix(const QivMatrix&) = delete;
    QivMatrix& operator=(const QivMatrix&) = delete;
    QivMatrix(QivMatrix&& other) noexcept;
    QivMatrix& operator=(QivMatrix&& other) noexcept;
    ~QivMatrix() { Destroy(); }

    QivKind Kind() const { return kind_; }
    std::int32_t Rows() const { return rows_; }
    std::int32_t Columns() const { return columns_; }
    std::int32_t RowCapacity() const { return rowCapacity_; }
    std::int32_t ColumnCapacity() const { return columnCapacity_; }
    bool OwnsRows() const { return ownsRows_; }
    bool HasRowTable() const { return rowTable_ != nullptr; }

    std::byte* Row(std::int32_t r) { return rowTable_[r]; }
    const std::byte* Row(std::int32_t r) const { return rowTable_[r]; }

    long double& At(std::int32_t r, std::int32_t c) {
        return reinterpret_cast<long double*>(rowTable_[r])[c];
    }
    long double At(std::int32_t r, std::int32_t c) const {
        return reinterpret_cast<const long double*>(rowTable_[r])[c];
    }
    float& AtSingle(std::int32_t r, std::int32_t c) {
        return reinterpret_cast<float*>(rowTable_[r])[c];
    }
    float AtSingle(std::int32_t r, std::int32_t c) const {
        return reinterpret_cast<const float*>(rowTable_[r])[c];
    }
    QivPixel* PixelRow(std::int32_t r) { return reinterpret_cast<QivPixel*>(rowTable_[r]); }
    const QivPixel* PixelRow(std::int32_t r) const {
        return reinterpret_cast<const QivPixel*>(rowTable_[r]);
    }
    QivPixel& AtPixel(std::int32_t r, std::int32_t c) { return PixelRow(r)[c]; }
    const QivPixel& AtPixel(std::int32_t r, std::int32_t c) const { return PixelRow(r)[c]; }

    void Destroy();
    void SetColumns(std::int32_t n);
    void SetRows(std::int32_t n);
    void Assign(const QivMatrix& other);
    QivMatrix Multiply(const QivMatrix& other) const;
    QivVector Multiply(const QivVector& v) const;
    QivMatrix Transpose() const;
    QivVector SubVector(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                        std::int32_t lastColumn) const;

  private:
    std::byte* NewRow(std::int32_t elements) const;
    void FreeOwnedRows();

    QivKind kind_ = QivKind::Extended;
    std::int32_t columnCapacity_ = 0;
    std::int32_t columns_ = 0;
    std::int32_t rowCapacity_ = 0;
    std::int32_t rows_ = 0;
    bool ownsRows_ = true;
    std::unique_ptr<std::byte*[]> rowTable_;
};
