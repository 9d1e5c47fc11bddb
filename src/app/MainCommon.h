#pragma once

// What the parts of the main window share: the fixed messages, the numbers
// of the render, and small conversions. For the Main*.cpp files only.

#include <QFile>
#include <QLocale>
#include <QString>
#include <exception>
#include <string>

#include "mapping/QivFit.h"
#include "mapping/QivPoints.h"
#include "mapping/QivSplineColor.h"
#include "picture/ChildWin.h"
#include "picture/QivGammaText.h"

namespace qivmain {

constexpr int kButtonSize = 24;
constexpr int kRenderBits = 8;
constexpr int kPreviewBits = 6;

inline const QString kRenderError =
    QStringLiteral("Error during rendering. Try to change some colors");
inline const QString kProfileSaveError = QStringLiteral("Error during saving color profile");
inline const QString kProfileLoadError = QStringLiteral("Error during loading color profile");
inline const QString kProfileCorrupted = QStringLiteral("Color profile is corrupted");
inline const QString kProfileFilter = QStringLiteral("Color profile (*.qvp)");

// The decimal separator of the user's number format, for the colour
// definition files.
inline char DecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 128 ? point.at(0).toLatin1() : '.';
}

// The render's error, with a second line naming two colours that no fit can
// pass through, when the fit found such (their rows in the list).
inline QString RenderErrorFor(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const QivFitError& fit) {
        if (fit.ErrorKind() == QivFitError::Kind::EqualSources) {
            return kRenderError +
                   QStringLiteral("\nColors %1 and %2 in the list have the same source.")
                       .arg(fit.Rows().at(0))
                       .arg(fit.Rows().at(1));
        }
    } catch (...) {
    }
    return kRenderError;
}

inline QivGammas GammasOf(const TMDIChild& window) {
    return {QivTextToGamma(window.GammaR), QivTextToGamma(window.GammaG),
            QivTextToGamma(window.GammaB)};
}

inline std::string LocalFileName(const QString& fileName) {
    return QFile::encodeName(fileName).toStdString();
}

}  // namespace qivmain
