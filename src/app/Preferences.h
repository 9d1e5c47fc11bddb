#pragma once

#include <QDialog>

#include "widgets/QivDisplayColors.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Tools > Preferences: where the monitor's profile comes from, how colours
// outside its gamut are shown, and whether pictures with another profile
// than sRGB have their numbers converted when they open.
class TPreferences : public QDialog {
    Q_OBJECT

  public:
    explicit TPreferences(QWidget* parent = nullptr);

    void SetSettings(const QivDisplaySettings& settings);
    QivDisplaySettings Settings() const;

    QRadioButton* RadioSystem;
    QRadioButton* RadioSrgb;
    QRadioButton* RadioFile;
    QLineEdit* EditFile;
    QPushButton* ButtonBrowse;
    QLabel* LabelMonitor;
    QComboBox* ComboIntent;
    QComboBox* ComboToSrgb;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

  private:
    void UpdateEnabled();
};
