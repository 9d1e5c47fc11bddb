#include "picture/QivGammaText.h"

#include <QLocale>
#include <charconv>
#include <cstdio>
#include <cstdlib>

QString QivGammaToText(long double gamma) {
    // Three significant digits first, so that 9.999 becomes 10.0 and then
    // "10.00" instead of rounding once to two decimals.
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.2Le", gamma);
    const double rounded = std::strtod(digits, nullptr);
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(rounded, 'f', 2);
}

long double QivTextToNumber(const QString& text, bool* ok) {
    const QLocale locale = QLocale::system();
    const QString trimmed = text.trimmed();
    bool converted = false;
    const double value = locale.toDouble(trimmed, &converted);
    if (ok != nullptr) {
        *ok = converted;
    }
    if (!converted) {
        return 0.0L;
    }
    // The locale decides what is a number; the digits are then read again in
    // extended precision, so that 2.2 is the nearest extended value and not
    // the nearest double.
    QString plain = trimmed;
    plain.replace(locale.decimalPoint(), QStringLiteral("."));
    const QByteArray bytes = plain.toLatin1();
    long double extended = 0.0L;
    const auto [end, error] =
        std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), extended);
    if (error == std::errc() && end == bytes.constData() + bytes.size()) {
        return extended;
    }
    return static_cast<long double>(value);
}

long double QivTextToGamma(const QString& text) {
    bool ok = false;
    const long double value = QivTextToNumber(text, &ok);
    return ok ? value : 1.0L;
}
