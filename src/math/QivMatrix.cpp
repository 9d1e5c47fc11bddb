/*
 * Stores a matrix as a table of row pointers, each row a separate buffer of columnCapacity_
 * elements, either owned and freed here or borrowed from a bitmap's scan lines. The visible sizes
 * rows_ and columns_ may sit below the capacities: shrinking only lowers them, and only growing
 * past a capacity allocates. Multiply and Transpose allocate every result row through
 * RowTableBuilder before computing, and accumulate in long double even for the single kind. They
 * reject pixel matrices with QivError messages in the operation/problem form.
 */
#include "math/QivMatrix.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/QivBitmap.h"
#include "math/QivError.h"

namespace {

// Every entry starts null, so a table freed before it is filled deletes only null pointers.
std::unique_ptr<std::byte* []> NewRowTable(std::int32_t entries) {
    auto table = std::make_unique<std::byte*[]>(static_cast<std::size_t>(entries));
    std::fill_n(table.get(), entries, nullptr);
    return table;
}

// Builds a result matrix row by row before any element is computed, so that
// an allocation failure leaves nothing half-made behind.
class RowTableBuilder {
  public:
    RowTableBuilder(QivKind kind, std::int32_t rows, std::int32_t columns)
        : rows_(rows), table_(NewRowTable(rows)) {
        const std::size_t bytes = QivElementSize(kind) * static_cast<std::size_t>(columns);
        for (std::int32_t r = 0; r < rows; ++r) {
            table_[r] = new std::byte[bytes];
        }
    }
    // After Release the table is null and the rows belong to the matrix, so nothing is freed here.
    ~RowTableBuilder() {
        if (table_) {
            for (std::int32_t r = 0; r < rows_; ++r) {
                delete[] table_[r];
            }
        }
    }
    RowTableBuilder(const RowTableBuilder&) = delete;
    RowTableBuilder& operator=(const RowTableBuilder&) = delete;

    std::byte* Row(std::int32_t r) { return table_[r]; }
    std::unique_ptr<std::byte* []> Release() { return std::move(table_); }

    private : std::int32_t rows_;
    std::unique_ptr<std::byte*[]> table_;
};

}  // namespace

// A non-positive dimension leaves an empty matrix: no table, and every size and capacity zero.
QivMatrix::QivMatrix(std::int32_t rows, std::int32_t columns, QivKind kind) : kind_(kind) {
    if (rows <= 0 || columns <= 0) {
        return;
    }
    RowTableBuilder builder(kind, rows, columns);
    rowTable_ = builder.Release();
    rows_ = rowCapacity_ = rows;
    columns_ = columnCapacity_ = columns;
}

// ownsRows_ is false, so FreeOwnedRows never deletes the scan lines; only the pointer table is
// this matrix's own.
QivMatrix::QivMatrix(QivBitmap& bitmap) : kind_(QivKind::Pixel), ownsRows_(false) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
        return;
    }
    rowTable_ = NewRowTable(bitmap.Height());
    for (std::int32_t r = 0; r < bitmap.Height(); ++r) {
        rowTable_[r] = reinterpret_cast<std::byte*>(bitmap.ScanLine(r));
    }
    rows_ = rowCapacity_ = bitmap.Height();
    columns_ = columnCapacity_ = bitmap.Width();
}

QivMatrix::QivMatrix(QivKind kind, std::int32_t rows, std::unique_ptr<std::byte*[]> rowTable,
                     std::int32_t columns)
    : kind_(kind),
      columnCapacity_(columns),
      columns_(columns),
      rowCapacity_(rows),
      rows_(rows),
      rowTable_(std::move(rowTable)) {}

// The source is left empty, owning and without a table, so its destructor frees nothing; it keeps
// its kind.
QivMatrix::QivMatrix(QivMatrix&& other) noexcept
    : kind_(other.kind_),
      columnCapacity_(std::exchange(other.columnCapacity_, 0)),
      columns_(std::exchange(other.columns_, 0)),
      rowCapacity_(std::exchange(other.rowCapacity_, 0)),
      rows_(std::exchange(other.rows_, 0)),
      ownsRows_(std::exchange(other.ownsRows_, true)),
      rowTable_(std::move(other.rowTable_)) {}

QivMatrix& QivMatrix::operator=(QivMatrix&& other) noexcept {
    if (this != &other) {
        Destroy();
        kind_ = other.kind_;
        columnCapacity_ = std::exchange(other.columnCapacity_, 0);
        columns_ = std::exchange(other.columns_, 0);
        rowCapacity_ = std::exchange(other.rowCapacity_, 0);
        rows_ = std::exchange(other.rows_, 0);
        ownsRows_ = std::exchange(other.ownsRows_, true);
        rowTable_ = std::move(other.rowTable_);
    }
    return *this;
}

std::byte* QivMatrix::NewRow(std::int32_t elements) const {
    return new std::byte[QivElementSize(kind_) * static_cast<std::size_t>(elements)];
}

// Walks rowCapacity_, not rows_, because rows hidden by a shrink are still allocated.
void QivMatrix::FreeOwnedRows() {
    if (ownsRows_ && rowTable_) {
        for (std::int32_t r = 0; r < rowCapacity_; ++r) {
            delete[] rowTable_[r];
            rowTable_[r] = nullptr;
        }
    }
}

void QivMatrix::Destroy() {
    FreeOwnedRows();
    rowTable_.reset();
    columnCapacity_ = columns_ = rowCapacity_ = rows_ = 0;
}

void QivMatrix::SetColumns(std::int32_t n) {
    // A column count of zero or less empties the whole matrix, rows included.
    if (n <= 0) {
        Destroy();
        return;
    }
    // With no rows there is nothing to resize: only the count is kept, and SetRows later makes
    // rows this wide.
    if (rows_ == 0) {
        columns_ = columnCapacity_ = n;
        return;
    }
    if (n <= columns_) {
        columns_ = n;
        return;
    }
    // Growing within columnCapacity_ reuses the buffers, and elements past the old columns_ keep
    // whatever they held.
    if (n > columnCapacity_) {
        // Rows were counted while there were no columns, so the table and its rowCapacity_ rows of
        // n elements are made now.
        if (!rowTable_) {
            rowTable_ = NewRowTable(rowCapacity_);
            if (ownsRows_) {
                for (std::int32_t r = 0; r < rowCapacity_; ++r) {
                    rowTable_[r] = NewRow(n);
                }
            }
        } else if (ownsRows_) {
            // Each allocated row, hidden ones included, is replaced by a wider buffer holding its
            // first columns_ elements. Growing 3 columns to 5 copies 3 elements per row and leaves
            // 2 uninitialized.
            const std::size_t keep = QivElementSize(kind_) * static_cast<std::size_t>(columns_);
            for (std::int32_t r = 0; r < rowCapacity_; ++r) {
                std::byte* grown = NewRow(n);
                if (rowTable_[r] != nullptr) {
                    std::memcpy(grown, rowTable_[r], keep);
                }
                delete[] rowTable_[r];
                rowTable_[r] = grown;
            }
        }
        columnCapacity_ = n;
    }
    columns_ = n;
}

void QivMatrix::SetRows(std::int32_t n) {
    if (n <= 0) {
        Destroy();
        return;
    }
    // With no columns only the count is kept; SetColumns later builds the table.
    if (columns_ == 0) {
        rows_ = rowCapacity_ = n;
        return;
    }
    if (n <= rows_) {
        rows_ = n;
        return;
    }
    // Past rowCapacity_, a larger table takes over the old row pointers unchanged and gets new
    // rows columnCapacity_ wide, so every row fits any width up to the capacity.
    if (n > rowCapacity_) {
        auto table = NewRowTable(n);
        std::int32_t kept = 0;
        if (rowTable_) {
            std::copy_n(rowTable_.get(), rowCapacity_, table.get());
            kept = rowCapacity_;
        }
        if (ownsRows_) {
            for (std::int32_t r = kept; r < n; ++r) {
                table[r] = NewRow(columnCapacity_);
            }
        }
        rowTable_ = std::move(table);
        rowCapacity_ = n;
    }
    rows_ = n;
}

void QivMatrix::Assign(const QivMatrix& other) {
    if (this == &other) {
        return;
    }
    // Columns are set before rows, so SetColumns only records the width and SetRows allocates
    // every row at once. The copy always owns its rows, even when the source is a bitmap matrix.
    Destroy();
    ownsRows_ = true;
    kind_ = other.kind_;
    SetColumns(other.columns_);
    SetRows(other.rows_);
    const std::size_t bytes = QivElementSize(kind_) * static_cast<std::size_t>(columns_);
    for (std::int32_t r = 0; r < rows_; ++r) {
        std::memcpy(rowTable_[r], other.rowTable_[r], bytes);
    }
}

QivMatrix QivMatrix::Multiply(const QivMatrix& other) const {
    // Both matrices must share a kind and agree in the inner dimension: a 2x3 times a 3x4 gives a
    // 2x4, each element a sum of 3 products.
    if (columns_ != other.rows_ || kind_ != other.kind_) {
        throw QivError("Matrix/Multiply matrix");
    }
    if (!QivIsArithmetic(kind_)) {
        throw QivError("Matrix/Multiply matrix/Unknown type");
    }
    const std::int32_t rows = rows_;
    const std::int32_t columns = other.columns_;
    // An empty operand gives an empty result of the same kind, without a table.
    if (rows <= 0 || columns <= 0) {
        QivMatrix empty;
        empty.kind_ = kind_;
        return empty;
    }
    RowTableBuilder result(kind_, rows, columns);
    if (kind_ == QivKind::Extended) {
        for (std::int32_t j = 0; j < rows; ++j) {
            auto* out = reinterpret_cast<long double*>(result.Row(j));
            for (std::int32_t k = 0; k < columns; ++k) {
                long double sum = 0.0L;
                for (std::int32_t i = 0; i < columns_; ++i) {
                    sum += At(j, i) * other.At(i, k);
                }
                out[k] = sum;
            }
        }
    } else {
        for (std::int32_t j = 0; j < rows; ++j) {
            auto* out = reinterpret_cast<float*>(result.Row(j));
            for (std::int32_t k = 0; k < columns; ++k) {
                // Single elements are widened and summed in long double; only the finished sum is
                // rounded to float.
                long double sum = 0.0L;
                for (std::int32_t i = 0; i < columns_; ++i) {
                    sum += static_cast<long double>(AtSingle(j, i)) *
                           static_cast<long double>(other.AtSingle(i, k));
                }
                out[k] = static_cast<float>(sum);
            }
        }
    }
    return QivMatrix(kind_, rows, result.Release(), columns);
}

QivVector QivMatrix::Multiply(const QivVector& v) const {
    if (v.Size() != columns_ || v.Kind() != kind_) {
        throw QivError("Matrix/Multiply vector");
    }
    if (!QivIsArithmetic(kind_)) {
        throw QivError("Matrix/Multiply vector/Unknown type");
    }
    QivVector result(kind_, rows_);
    if (kind_ == QivKind::Extended) {
        for (std::int32_t j = 0; j < rows_; ++j) {
            long double sum = 0.0L;
            for (std::int32_t i = 0; i < columns_; ++i) {
                sum += At(j, i) * v.At(i);
            }
            result.At(j) = sum;
        }
    } else {
        for (std::int32_t j = 0; j < rows_; ++j) {
            long double sum = 0.0L;
            for (std::int32_t i = 0; i < columns_; ++i) {
                sum += static_cast<long double>(AtSingle(j, i)) *
                       static_cast<long double>(v.AtSingle(i));
            }
            result.AtSingle(j) = static_cast<float>(sum);
        }
    }
    return result;
}

QivMatrix QivMatrix::Transpose() const {
    if (!QivIsArithmetic(kind_)) {
        throw QivError("Trans/Unknown type");
    }
    if (rows_ <= 0 || columns_ <= 0) {
        QivMatrix empty;
        empty.kind_ = kind_;
        return empty;
    }
    // The result has columns_ rows of rows_ elements, and element (r, c) goes to (c, r).
    RowTableBuilder result(kind_, columns_, rows_);
    for (std::int32_t c = 0; c < columns_; ++c) {
        if (kind_ == QivKind::Extended) {
            auto* out = reinterpret_cast<long double*>(result.Row(c));
            for (std::int32_t r = 0; r < rows_; ++r) {
                out[r] = At(r, c);
            }
        } else {
            auto* out = reinterpret_cast<float*>(result.Row(c));
            for (std::int32_t r = 0; r < rows_; ++r) {
                out[r] = AtSingle(r, c);
            }
        }
    }
    return QivMatrix(kind_, columns_, result.Release(), rows_);
}

QivVector QivMatrix::SubVector(std::int32_t firstRow, std::int32_t lastRow,
                               std::int32_t firstColumn, std::int32_t lastColumn) const {
    // A matrix without a table gives an empty vector.
    if (!rowTable_) {
        return QivVector(kind_, 0);
    }
    // Negative first indices become 0, and a last index past the end or before its first becomes
    // the last row or column. On a 4x5 matrix, (1, -1, 2, 3) takes rows 1 to 3 and columns 2 to 3,
    // six elements copied row after row. A first index past the end gives an empty vector.
    firstRow = std::max(firstRow, 0);
    firstColumn = std::max(firstColumn, 0);
    if (lastRow > rows_ - 1 || lastRow < firstRow) {
        lastRow = rows_ - 1;
    }
    if (lastColumn > columns_ - 1 || lastColumn < firstColumn) {
        lastColumn = columns_ - 1;
    }
    const std::int32_t rowCount = std::max(0, lastRow - firstRow + 1);
    const std::int32_t columnCount = std::max(0, lastColumn - firstColumn + 1);
    QivVector result(kind_, rowCount * columnCount);
    const std::size_t element = QivElementSize(kind_);
    std::byte* out = result.Data();
    for (std::int32_t r = 0; r < rowCount; ++r) {
        std::memcpy(out, rowTable_[firstRow + r] + element * firstColumn, element * columnCount);
        out += element * columnCount;
    }
    return result;
}
