#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>

#include "app/KeptSettings.h"
#include "app/Main.h"
#include "app/Preferences.h"
#include "color/QivIccTransform.h"
#include "picture/ChildWin.h"
#include "picture/QivImageShow.h"
#include "picture/QivPictureBitmap.h"
#include "widgets/QivDisplayColors.h"

void TMainForm::Preferences1Click() {
    TPreferences dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    QivDisplayColors& colours = QivDisplayColors::Shared();
    colours.Use(dialog.Settings());
    kept_.display = colours.Settings();
    if (!colours.MonitorProblem().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Qiv Color"), colours.MonitorProblem());
    }
}

namespace {

// The picture's profile when its numbers may be converted to sRGB: one that
// can be used and is not sRGB already.
std::shared_ptr<const QivIccProfile> ConvertibleProfile(const QivPictureCompanions& companions) {
    if (!companions.HasNonSrgbProfile()) {
        return nullptr;
    }
    auto profile = QivDisplayColors::Shared().ProfileOf(companions.iccProfile);
    return profile && !profile->IsSrgb() ? profile : nullptr;
}

// The numbers converted, and the picture then carries sRGB.
void ConvertToSrgb(QivBitmap& bitmap, QivPictureCompanions& companions,
                   const QivIccProfile& profile) {
    QivConvertToSrgb(bitmap, profile, QivDisplayColors::Shared().Settings().intent);
    companions.ConvertedTo(QivIccProfile::Srgb()->Bytes());
}

}  // namespace

bool TMainForm::WorkInSrgb(QivBitmap& bitmap, QivPictureCompanions& companions) {
    const auto profile = ConvertibleProfile(companions);
    if (!profile) {
        return false;
    }
    switch (QivDisplayColors::Shared().Settings().toSrgb) {
        case QivToSrgbChoice::Always:
            try {
                ConvertToSrgb(bitmap, companions, *profile);
            } catch (const std::exception&) {
                return true;  // the profile cannot be linked to sRGB: the user decides
            }
            return false;
        case QivToSrgbChoice::Ask:
            return true;
        case QivToSrgbChoice::Never:
            break;
    }
    return false;
}

void TMainForm::OfferSrgb(TMDIChild* window) {
    const auto profile = ConvertibleProfile(window->Companions);
    if (!profile) {
        return;
    }
    window->OfferSrgb(QString::fromStdString(profile->Name()));
    // The window was sized to its picture; it grows by the offer, within
    // the workspace, so that the picture keeps its room.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        frame->resize(frame->sizeHint().boundedTo(mdiArea_->viewport()->size()));
    }
    connect(window, &TMDIChild::SrgbChosen, this, [this, window](bool convert, bool remember) {
        if (remember) {
            QivDisplaySettings settings = QivDisplayColors::Shared().Settings();
            settings.toSrgb = convert ? QivToSrgbChoice::Always : QivToSrgbChoice::Never;
            QivDisplayColors::Shared().Use(settings);
            kept_.display = settings;
        }
        if (convert) {
            // Queued: the window whose button was pressed is closed by it.
            QMetaObject::invokeMethod(
                this,
                [this, window = QPointer<TMDIChild>(window)] {
                    if (window) {
                        ConvertWindowToSrgb(window);
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

// A new window with the converted numbers takes the old one's place; the old
// one had nothing done to it yet (the offer goes when the list changes).
void TMainForm::ConvertWindowToSrgb(TMDIChild* window) {
    const auto profile = ConvertibleProfile(window->Companions);
    if (!profile || !window->View) {
        return;
    }
    QivBitmap bitmap = window->View->Ladder().Copy(0).Bitmap().Clone();
    QivPictureCompanions companions = window->Companions;
    try {
        ConvertToSrgb(bitmap, companions, *profile);
    } catch (const std::exception& failure) {
        QMessageBox::warning(this, QStringLiteral("Qiv Color"),
                             QString::fromStdString(failure.what()));
        return;
    }
    QMdiSubWindow* old = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    const QRect place = old != nullptr ? old->geometry() : QRect();
    const QVariant file = window->property(kPictureFileProperty);
    TMDIChild* converted =
        OpenPictureWindow(window->Name, std::move(bitmap), window->Number, std::move(companions));
    converted->setProperty(kPictureFileProperty, file);
    if (old != nullptr) {
        old->close();
        if (auto* frame = qobject_cast<QMdiSubWindow*>(converted->parentWidget());
            frame && place.isValid()) {
            frame->setGeometry(place);
        }
    }
}
