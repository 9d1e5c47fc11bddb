/*
 * Builds the preferences dialog: three exclusive radio buttons choose where the monitor profile
 * comes from, a path field with a Browse button serves the file choice, a label reports the
 * profile in use, and two combo boxes hold the rendering intent and the sRGB conversion choice.
 * The constructor fills every control from the shared display colours through SetSettings.
 * Settings reads the controls back into a normalised QivDisplaySettings. The path field is enabled
 * only while the file radio is checked, and UpdateEnabled keeps it so after every toggle and every
 * SetSettings.
 */
#include "app/Preferences.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TPreferences::TPreferences(QWidget* parent)
    : QDialog(parent),
      RadioSystem(
          new QRadioButton(QStringLiteral("The display's own (set by its colour service)"))),
      RadioSrgb(new QRadioButton(QStringLiteral("None: an sRGB screen"))),
      RadioFile(new QRadioButton(QStringLiteral("This profile file:"))),
      EditFile(new QLineEdit),
      ButtonBrowse(new QPushButton(QStringLiteral("Browse..."))),
      LabelMonitor(new QLabel),
      ComboIntent(new QComboBox),
      ComboToSrgb(new QComboBox),
      ButtonOk(new QPushButton(QStringLiteral("OK"))),
      ButtonCancel(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QStringLiteral("Preferences"));
    setObjectName(QStringLiteral("Preferences"));
    EditFile->setObjectName(QStringLiteral("EditFile"));
    // About 36 average characters wide, so that a typical path shows without scrolling.
    EditFile->setMinimumWidth(EditFile->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);

    auto* monitor = new QGroupBox(QStringLiteral("Monitor profile"));
    auto* monitorRows = new QVBoxLayout(monitor);
    // The group, owned by the dialog, makes the three radios exclusive and gives a single toggled
    // signal to watch.
    auto* sources = new QButtonGroup(this);
    for (QRadioButton* radio : {RadioSystem, RadioSrgb, RadioFile}) {
        sources->addButton(radio);
    }
    monitorRows->addWidget(RadioSystem);
    monitorRows->addWidget(RadioSrgb);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(RadioFile);
    fileRow->addWidget(EditFile, 1);
    fileRow->addWidget(ButtonBrowse);
    monitorRows->addLayout(fileRow);
    LabelMonitor->setWordWrap(true);
    monitorRows->addWidget(LabelMonitor);

    // Settings and SetSettings cast between combo index and enum value, so these items must stay
    // in the order of QivIntent and QivToSrgbChoice.
    ComboIntent->addItem(QStringLiteral("Relative colorimetric, with black point compensation"));
    ComboIntent->addItem(QStringLiteral("Perceptual"));
    ComboToSrgb->addItem(QStringLiteral("Ask when one opens"));
    ComboToSrgb->addItem(QStringLiteral("Always convert them to sRGB"));
    ComboToSrgb->addItem(QStringLiteral("Never: keep their numbers"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Rendering intent:"), ComboIntent);
    form->addRow(QStringLiteral("Pictures with a profile other than sRGB:"), ComboToSrgb);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    ButtonOk->setDefault(true);

    auto* rows = new QVBoxLayout(this);
    rows->addWidget(monitor);
    rows->addLayout(form);
    rows->addSpacing(4);
    rows->addLayout(buttons);

    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // buttonToggled fires for the button turned off as well as the one turned on, so UpdateEnabled
    // can run twice per change; it only reads the current state.
    connect(sources, &QButtonGroup::buttonToggled, this, [this] { UpdateEnabled(); });
    connect(ButtonBrowse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Monitor profile"), EditFile->text(),
            QStringLiteral("ICC profile (*.icc *.ICC *.icm *.ICM);;Any file (*)"));
        // An empty result means the file dialog was cancelled: the field and the radios stay as
        // they were. A chosen file also checks RadioFile, whose toggle then enables the field.
        if (!chosen.isEmpty()) {
            EditFile->setText(chosen);
            RadioFile->setChecked(true);
        }
    });
    // The dialog opens showing the settings now in use.
    SetSettings(QivDisplayColors::Shared().Settings());
}

void TPreferences::SetSettings(const QivDisplaySettings& settings) {
    RadioSystem->setChecked(settings.source == QivMonitorSource::System);
    RadioSrgb->setChecked(settings.source == QivMonitorSource::Srgb);
    RadioFile->setChecked(settings.source == QivMonitorSource::File);
    EditFile->setText(settings.file);
    ComboIntent->setCurrentIndex(static_cast<int>(settings.intent));
    ComboToSrgb->setCurrentIndex(static_cast<int>(settings.toSrgb));
    const QivDisplayColors& colours = QivDisplayColors::Shared();
    // The label comes from the shared display colours, not from the settings passed in: it shows
    // the monitor problem when there is one, otherwise "In use:" with the current profile's name.
    LabelMonitor->setText(
        colours.MonitorProblem().isEmpty()
            ? QStringLiteral("In use: %1").arg(QString::fromStdString(colours.Monitor().Name()))
            : colours.MonitorProblem());
    UpdateEnabled();
}

QivDisplaySettings TPreferences::Settings() const {
    QivDisplaySettings settings;
    // File wins over sRGB; with neither checked the source is System.
    settings.source = RadioFile->isChecked()   ? QivMonitorSource::File
                      : RadioSrgb->isChecked() ? QivMonitorSource::Srgb
                                               : QivMonitorSource::System;
    // Surrounding spaces, such as those left by pasting, are dropped from the path.
    settings.file = EditFile->text().trimmed();
    settings.intent = static_cast<QivIntent>(ComboIntent->currentIndex());
    settings.toSrgb = static_cast<QivToSrgbChoice>(ComboToSrgb->currentIndex());
    return settings.Normalised();
}

void TPreferences::UpdateEnabled() {
    EditFile->setEnabled(RadioFile->isChecked());
}
