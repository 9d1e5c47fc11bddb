#include "widgets/Resources.h"

#include <QString>

// The resource file is compiled into a static library; its registration must
// be pulled in by hand or the linker leaves it out.
static void QivInitResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(QivColor);
        return true;
    }();
    (void)done;
}

QImage QivBitmapResource(int number) {
    QivInitResources();
    if (number < 1000 || number > 1005) {
        return {};
    }
    return QImage(QStringLiteral(":/bitmaps/%1.png").arg(number));
}

QIcon QivToolBarImage(int index) {
    QivInitResources();
    if (index < 0 || index > 12) {
        return {};
    }
    return QIcon(QStringLiteral(":/toolbar/%1.png").arg(index, 2, 10, QLatin1Char('0')));
}

QIcon QivProgramIcon() {
    QivInitResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icon/qivcolor-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QIcon QivFitGlyph() {
    QivInitResources();
    return QIcon(QStringLiteral(":/glyphs/fit.png"));
}
