#pragma once

#include <QWidget>

#include "base/QivBitmap.h"
#include "picture/QivPictureCompanions.h"

class QLabel;

// A quick render shown at its own size, one picture pixel per device pixel,
// in a window that cannot be resized or maximised. It keeps its own copy of
// the picture.
class TMDIPreview : public QWidget {
    Q_OBJECT

  public:
    static constexpr Qt::WindowFlags kWindowFlags =
        Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

    explicit TMDIPreview(const QivBitmap& bitmap, QWidget* parent = nullptr);

    // Names a profile other than sRGB that the picture carries in the tool
    // tip and status tip, as the picture windows do.
    void SetCompanions(const QivPictureCompanions& companions);

    // Fixes the sub-window around the picture once it has one.
    void FitSubWindow();

    // The picture's numbers, as the savers take them; the screen is given
    // them through the picture's profile.
    QivBitmap Picture() const;

    QLabel* Image1;
    // What the picture the preview was made from carried, for saving.
    QivPictureCompanions Companions;

  private:
    void ShowPicture();

    QivBitmap numbers_;
};

// A view of a bitmap's memory as an image, valid while the bitmap lives.
class QImage;
QImage QivImageOver(const QivBitmap& bitmap);
