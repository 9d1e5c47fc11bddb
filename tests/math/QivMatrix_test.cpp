/*
 * Tests the matrix and vector containers: how resizing keeps, grows or frees storage, and the
 * exact messages of mismatched or unsupported operations. Further cases cover extended
 * accumulation in single-precision products, product and transpose values, reshaping in place,
 * clamped sub-vector extraction, and pixel matrices that write through to a bitmap until Assign
 * copies them. MakeMatrix builds an extended matrix from nested lists, and ErrorOf turns a thrown
 * QivError into its message so cases compare strings.
 */
#include "math/QivMatrix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/QivBitmap.h"
#include "math/QivError.h"

namespace {

QivMatrix MakeMatrix(const std::vector<std::vector<long double>>& rows) {
    // Takes the column count from the first row, so the list needs at least one row and rows of
    // equal length.
    QivMatrix m(static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(rows[0].size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            m.At(r, c) = rows[r][c];
        }
    }
    return m;
}

template <typename F>
std::string ErrorOf(F&& operation) {
    // Returns the message of a thrown QivError, or "no error" when the call returns normally;
    // other exception types propagate.
    try {
        operation();
    } catch (const QivError& e) {
        return e.what();
    }
    return "no error";
}

TEST(QivVector, ResizeDownAndUpKeepsBufferAndContents) {
    QivVector v(5);
    for (int i = 0; i < 5; ++i)
        v.At(i) = i + 1;
    const std::byte* buffer = v.Data();
    // Shrinking keeps the allocation, so growing back within capacity returns the same buffer with
    // its old values. Growing past capacity reallocates to exactly the new size and keeps the
    // values, and resizing to zero frees the buffer.
    v.Resize(2);
    EXPECT_EQ(v.Size(), 2);
    EXPECT_EQ(v.Capacity(), 5);
    v.Resize(5);
    EXPECT_EQ(v.Data(), buffer);
    EXPECT_EQ(v.At(0), 1);
    EXPECT_EQ(v.At(1), 2);
    v.Resize(7);
    EXPECT_EQ(v.Capacity(), 7);
    EXPECT_EQ(v.At(1), 2);
    v.Resize(0);
    EXPECT_EQ(v.Capacity(), 0);
    EXPECT_EQ(v.Data(), nullptr);
}

TEST(QivVector, MinusChecksSizeBeforeKind) {
    QivVector a(3), b(4);
    // The size check runs first: sizes 3 and 4 give the plain message, and so does a size-2 Single
    // against a size-3 extended vector. Only equal-size pixel vectors reach the kind check.
    EXPECT_EQ(ErrorOf([&] { a.Minus(b); }), "Vector/Minus");
    QivVector p(QivKind::Pixel, 3), q(QivKind::Pixel, 3);
    EXPECT_EQ(ErrorOf([&] { p.Minus(q); }), "Vector/Minus/Unknown type");
    QivVector s(QivKind::Single, 2);
    EXPECT_EQ(ErrorOf([&] { a.Minus(s); }), "Vector/Minus");

    QivVector x(2), y(2);
    x.At(0) = 5;
    x.At(1) = 1;
    y.At(0) = 2;
    y.At(1) = 3;
    const QivVector d = x.Minus(y);
    EXPECT_EQ(d.At(0), 3);
    EXPECT_EQ(d.At(1), -2);
}

TEST(QivMatrix, ProductsOfSinglesAccumulateInExtended) {
    QivMatrix a(1, 3, QivKind::Single), b(3, 1, QivKind::Single);
    // In float, 1e8 + 1 - 1e8 loses the 1; the extended accumulator keeps it.
    a.AtSingle(0, 0) = 1e8f;
    a.AtSingle(0, 1) = 1.0f;
    a.AtSingle(0, 2) = -1e8f;
    b.AtSingle(0, 0) = 1.0f;
    b.AtSingle(1, 0) = 1.0f;
    b.AtSingle(2, 0) = 1.0f;
    const QivMatrix c = a.Multiply(b);
    EXPECT_EQ(c.Kind(), QivKind::Single);
    EXPECT_EQ(c.AtSingle(0, 0), 1.0f);
}

TEST(QivMatrix, MultiplyShapesAndValues) {
    const QivMatrix a = MakeMatrix({{1, 2}, {3, 4}, {5, 6}});
    const QivMatrix b = MakeMatrix({{1, 0, 2, 1}, {0, 1, 1, -1}});
    const QivMatrix c = a.Multiply(b);
    ASSERT_EQ(c.Rows(), 3);
    ASSERT_EQ(c.Columns(), 4);
    // Row 2 of a is (5, 6) and column 2 of b is (2, 1), giving 16; row 1 with column 3 gives 3·1 +
    // 4·(−1) = −1.
    EXPECT_EQ(c.At(2, 2), 5 * 2 + 6 * 1);
    EXPECT_EQ(c.At(1, 3), 3 - 4);

    QivVector v(2);
    v.At(0) = 1;
    v.At(1) = -1;
    const QivVector av = a.Multiply(v);
    ASSERT_EQ(av.Size(), 3);
    // Row 2 times (1, −1) is 5 − 6 = −1.
    EXPECT_EQ(av.At(2), -1);
}

struct MatrixErrorCase {
    const char* name;
    std::string expected;
    std::function<void()> operation;
};

TEST(QivMatrix, ErrorsAreExactAndLeaveOperandsUnchanged) {
    QivMatrix a = MakeMatrix({{1, 2}, {3, 4}, {5, 6}});
    QivMatrix same = MakeMatrix({{1, 2}, {3, 4}, {5, 6}});
    QivMatrix p1(2, 3, QivKind::Pixel), p2(3, 2, QivKind::Pixel), p3(2, 2, QivKind::Pixel);
    QivVector v3(3), pv(QivKind::Pixel, 3), sv(QivKind::Single, 2);
    // Inner sizes 2 and 3 disagree for a by same. Pixel operands of matching shapes fail with
    // "/Unknown type" added, but mismatched sizes fail first with the plain message.
    const std::vector<MatrixErrorCase> cases = {
        {"3x2 by 3x2", "Matrix/Multiply matrix", [&] { a.Multiply(same); }},
        {"pixel by pixel", "Matrix/Multiply matrix/Unknown type", [&] { p1.Multiply(p2); }},
        {"pixel size mismatch", "Matrix/Multiply matrix", [&] { p1.Multiply(p3); }},
        {"vector size", "Matrix/Multiply vector", [&] { a.Multiply(v3); }},
        {"vector kind", "Matrix/Multiply vector", [&] { a.Multiply(sv); }},
        {"pixel vector", "Matrix/Multiply vector/Unknown type", [&] { p1.Multiply(pv); }},
        {"pixel transpose", "Trans/Unknown type", [&] { p1.Transpose(); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.operation), c.expected) << c.name;
    }
    // After every failure, a and v3 keep their shapes and values.
    EXPECT_EQ(a.Rows(), 3);
    EXPECT_EQ(a.Columns(), 2);
    EXPECT_EQ(a.At(2, 1), 6);
    EXPECT_EQ(v3.Size(), 3);
}

TEST(QivMatrix, EmptyShapes) {
    const QivMatrix zeroRows(0, 5);
    // A matrix with no rows also reports no columns and builds no row table.
    EXPECT_EQ(zeroRows.Rows(), 0);
    EXPECT_EQ(zeroRows.Columns(), 0);
    EXPECT_FALSE(zeroRows.HasRowTable());
    const QivMatrix t = QivMatrix().Transpose();
    EXPECT_EQ(t.Rows(), 0);
    EXPECT_EQ(t.Columns(), 0);
}

TEST(QivMatrix, TransposeSwapsIndexes) {
    const QivMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    const QivMatrix t = a.Transpose();
    ASSERT_EQ(t.Rows(), 3);
    ASSERT_EQ(t.Columns(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.At(c, r), a.At(r, c));
}

TEST(QivMatrix, SetColumnsAndRowsGrowInPlaceKeepingValues) {
    QivMatrix m = MakeMatrix({{1, 2}, {3, 4}});
    m.SetColumns(3);
    EXPECT_EQ(m.ColumnCapacity(), 3);
    m.SetRows(4);
    EXPECT_EQ(m.RowCapacity(), 4);
    EXPECT_EQ(m.At(0, 0), 1);
    EXPECT_EQ(m.At(1, 1), 4);
    m.At(3, 2) = 9;  // new rows are real, writable rows
    // Shrinking the row count keeps capacity 4; SetColumns(0) then drops the row table, and the
    // row count reads 0.
    m.SetRows(1);
    EXPECT_EQ(m.Rows(), 1);
    EXPECT_EQ(m.RowCapacity(), 4);
    m.SetColumns(0);
    EXPECT_FALSE(m.HasRowTable());
    EXPECT_EQ(m.Rows(), 0);

    QivMatrix built;
    built.SetRows(2);  // no columns yet: only counts
    EXPECT_FALSE(built.HasRowTable());
    // Columns given after rows build the row table, so At works from here.
    built.SetColumns(2);
    ASSERT_TRUE(built.HasRowTable());
    built.At(1, 1) = 7;
    EXPECT_EQ(built.At(1, 1), 7);
}

TEST(QivMatrix, SubVectorClampsBounds) {
    const QivMatrix m = MakeMatrix({{1}, {2}, {3}, {4}});
    // A negative first row clamps to 0, and a last row past the end or negative clamps to the last
    // row, so each call gives the full column.
    for (const int lastRow : {3, 99, -7}) {
        const QivVector v = m.SubVector(-2, lastRow, 0, 0);
        ASSERT_EQ(v.Size(), 4) << lastRow;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v.At(i), i + 1);
    }
    const QivMatrix block = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // Rows 1–2 and columns 1–2 give a four-element block that starts at 5 and ends at 9.
    const QivVector b = block.SubVector(1, 2, 1, 2);
    ASSERT_EQ(b.Size(), 4);
    EXPECT_EQ(b.At(0), 5);
    EXPECT_EQ(b.At(3), 9);
    EXPECT_EQ(QivMatrix().SubVector(0, 1, 0, 1).Size(), 0);
}

TEST(QivMatrix, PixelMatrixBorrowsBitmapRowsAndAssignCopies) {
    QivBitmap bitmap(3, 2);
    QivMatrix view(bitmap);
    EXPECT_EQ(view.Kind(), QivKind::Pixel);
    EXPECT_FALSE(view.OwnsRows());
    ASSERT_EQ(view.Rows(), 2);
    ASSERT_EQ(view.Columns(), 3);
    view.AtPixel(1, 2) = {10, 20, 30};
    const std::uint8_t* bytes = bitmap.ScanLine(1) + 2 * 3;
    EXPECT_EQ(bytes[0], 10);  // blue first
    EXPECT_EQ(bytes[2], 30);

    QivMatrix copy;
    // Assign copies into rows the matrix owns, so setting the copy's red to 99 leaves the bitmap's
    // 30 in place while the copy keeps the other copied channels.
    copy.Assign(view);
    EXPECT_TRUE(copy.OwnsRows());
    copy.AtPixel(1, 2).r = 99;
    EXPECT_EQ(bitmap.ScanLine(1)[2 * 3 + 2], 30);
    EXPECT_EQ(copy.AtPixel(1, 2).g, 20);
}

}  // namespace
