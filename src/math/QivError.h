#pragma once

#include <stdexcept>
#include <string>

// The program's general error: messages read "operation/problem"
// ("LU/Singular", "Matrix/Multiply matrix"), and tests compare them exactly.
class QivError : public std::runtime_error {
  public:
    explicit QivError(const std::string& message) : std::runtime_error(message) {}
};

// A floating-point division by zero, invalid operation or overflow. These abort
// the operation that met them instead of leaving an infinity or NaN behind.
class QivArithmeticError : public std::runtime_error {
  public:
    explicit QivArithmeticError(const std::string& message) : std::runtime_error(message) {}
};

// Watches the floating-point status flags over one operation. The flags raised
// before the scope began are put back when it ends, so scopes may nest.
class QivFloatScope {
  public:
    QivFloatScope();
    ~QivFloatScope();
    QivFloatScope(const QivFloatScope&) = delete;
    QivFloatScope& operator=(const QivFloatScope&) = delete;

    // Throws QivArithmeticError if a division by zero, an invalid operation or
    // an overflow happened since the scope began.
    void Check() const;

  private:
    int before_;
};

// Throws QivArithmeticError for a division by zero when divisor is exactly 0.
void QivCheckDivisor(long double divisor);
