/*
 * Saves a picture. The file dialog offers every written format sorted by name, and Execute takes
 * the format from the typed name or else from the chosen filter. For JPEG only, this dialog then
 * asks for quality and chroma before SavePicture writes the file. The last folder and quality are
 * static, so they carry over from one instance to the next. The scroll bar holds the quality value
 * and the edit box mirrors it; text that is not a whole number 0..100 gives way to the bar's value
 * when the box loses focus or OK is pressed.
 */
#include "app/Save.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

#include "picture/QivFileFormat.h"
#include "picture/QivPictureCompanions.h"
#include "picture/QivSavePicture.h"

namespace {
// The format of a filter of the save dialog; JPEG, the first offered, for
// any other text.
QivFileFormat FormatOfFilter(const QString& filter) {
    const QivFormatInfo* format = QivFormatOfDialogFilter(filter.toStdString());
    // An unknown filter text gives a null format, which falls back to JPEG.
    return format == nullptr ? QivFileFormat::Jpeg : format->format;
}

// Every format written, in the order of their names, as the save dialog has
// always offered them (BMP first).
QStringList SaveFilters() {
    std::vector<const QivFormatInfo*> formats;
    for (const QivFormatInfo& format : QivFormatInfos()) {
        if (QivIsWritten(&format)) {
            formats.push_back(&format);
        }
    }
    // The filters appear in name order, not in the order QivFormatInfos lists them.
    std::sort(formats.begin(), formats.end(), [](const QivFormatInfo* a, const QivFormatInfo* b) {
        return std::string_view(a->name) < std::string_view(b->name);
    });
    QStringList filters;
    for (const QivFormatInfo* format : formats) {
        filters.append(QString::fromStdString(format->DialogFilter()));
    }
    return filters;
}

// The quality typed in Edit1, or -1 when it is not a whole number 0..100.
int QualityFromText(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // For example, " 85 " gives 85, while "101", "-5" and "" all give -1.
    return ok && value >= 0 && value <= 100 ? value : -1;
}
}  // namespace

// Static: 90 until the first JPEG save is accepted, and then whatever was last accepted, for the
// rest of the run.
int TSaveJpeg::LastQuality = 90;
QString TSaveJpeg::LastFolder;

QString QivProposedSaveName(const QString& caption) {
    // Matches captions such as "photo.jpg - 2", the form picture windows get when they carry a
    // number: group 1 is "photo", group 2 is ".jpg" and group 3 is "2". If the format is written,
    // the proposal becomes "photo - 2.jpg".
    static const QRegularExpression numbered(QStringLiteral("^(.+)(\\.[^.]+) - (\\d+)$"));
    static const QRegularExpression plain(QStringLiteral("^(.+)(\\.[^.]+)$"));
    QRegularExpressionMatch match = numbered.match(caption);
    QString number;
    if (match.hasMatch()) {
        number = QStringLiteral(" - ") + match.captured(3);
    } else {
        match = plain.match(caption);
    }
    const QivFormatInfo* format =
        match.hasMatch()
            ? QivFormatOfName(
                  QFile::encodeName(match.captured(1) + match.captured(2)).toStdString())
            : nullptr;
    // A caption without an extension, or with one no format knows, is proposed as it stands.
    if (format == nullptr) {
        return caption;
    }
    // A picture of a format that is only read (HEIF, raw) is proposed
    // without its extension, for the chosen filter to give one written.
    return match.captured(1) + number + (QivIsWritten(format) ? match.captured(2) : QString());
}

QivSaveTarget QivChooseSaveTarget(const QString& fileName, QivFileFormat filterFormat) {
    // A name the user typed with a known extension decides the format, whatever the filter says:
    // "a.png" under the JPEG filter is saved as PNG. Otherwise the filter's format adds its first
    // extension.
    if (const QivFormatInfo* named = QivFormatOfName(QFile::encodeName(fileName).toStdString())) {
        return {fileName, named->format};
    }
    const QivFormatInfo* chosen = QivFormatInfoOf(filterFormat);
    if (chosen == nullptr) {
        chosen = QivFormatInfoOf(QivFileFormat::Jpeg);
    }
    return {fileName + QString::fromStdString(chosen->extensions.front()), chosen->format};
}

TSaveJpeg::TSaveJpeg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(QStringLiteral("JPEG Compression Quality (0 - 100)"), this)),
      Label2(new QLabel(QStringLiteral("0 - Low, 100 - Maximum"), this)),
      ScrollBar1(new QScrollBar(Qt::Horizontal, this)),
      Edit1(new QLineEdit(this)),
      Label3(new QLabel(QStringLiteral("Chroma sampling"), this)),
      RadioButton444(new QRadioButton(QStringLiteral("4:4:4"), this)),
      RadioButton422(new QRadioButton(QStringLiteral("4:2:2"), this)),
      RadioButton420(new QRadioButton(QStringLiteral("4:2:0"), this)),
      Button1(new QPushButton(QStringLiteral("Cancel"), this)),
      Button2(new QPushButton(QStringLiteral("OK"), this)),
      SaveDialog1(new QFileDialog(parent, QStringLiteral("Save picture"))) {
    setWindowTitle(QStringLiteral("JPEG Compression Quality"));
    // Laid out rather than placed, so that every text shows whole in any
    // font: the quality window grew a row for the chroma sampling, whose
    // label is wider than the room a fixed place left it.
    auto* rows = new QVBoxLayout(this);
    // The dialog takes its layout's size and cannot be resized.
    rows->setSizeConstraint(QLayout::SetFixedSize);
    rows->setContentsMargins(16, 8, 8, 8);
    rows->setSpacing(4);
    rows->addWidget(Label1);
    rows->addWidget(Label2);
    auto* quality = new QHBoxLayout;
    quality->addWidget(ScrollBar1, 1);
    quality->addSpacing(12);
    quality->addWidget(Edit1);
    rows->addLayout(quality);
    auto* chroma = new QHBoxLayout;
    chroma->addWidget(Label3);
    chroma->addSpacing(8);
    for (QRadioButton* button : {RadioButton444, RadioButton422, RadioButton420}) {
        chroma->addWidget(button);
    }
    chroma->addStretch(1);
    rows->addLayout(chroma);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    rows->addSpacing(4);
    rows->addLayout(buttons);
    ScrollBar1->setMinimumWidth(200);
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setPageStep(10);
    // Three digits and a little room.
    Edit1->setFixedWidth(Edit1->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    // Three characters allow "100", but "999" can be typed too; QualityFromText rejects it.
    Edit1->setMaxLength(3);
    RadioButton444->setToolTip(QStringLiteral("Full colour resolution"));
    RadioButton422->setToolTip(QStringLiteral("Colour at half resolution across"));
    RadioButton420->setToolTip(QStringLiteral("Colour at half resolution across and down"));
    Button1->setMinimumWidth(75);
    Button2->setMinimumWidth(75);
    Button2->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    // Edit1Exit first, so that invalid text is replaced and the box shows the value Quality will
    // return.
    connect(Button2, &QPushButton::clicked, this, [this] {
        Edit1Exit();
        accept();
    });
    // Bar and box update each other without looping: the bar rewrites the text only when the text
    // does not already mean its value, the box moves the bar only for valid values, and setValue
    // with an unchanged value emits nothing.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    Edit1->installEventFilter(this);
    FormCreate();
}

// The file dialog belongs to the main window, which it is centred on.
TSaveJpeg::~TSaveJpeg() {
    // Without this delete, one file dialog per TSaveJpeg would pile up under the main window.
    delete SaveDialog1;
}

void TSaveJpeg::FormCreate() {
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters(SaveFilters());
    // Each new instance starts on the JPEG filter; the filter chosen last time is not kept.
    SaveDialog1->selectNameFilter(
        QString::fromStdString(QivFormatInfoOf(QivFileFormat::Jpeg)->DialogFilter()));
    if (!LastFolder.isEmpty()) {
        SaveDialog1->setDirectory(LastFolder);
    }
    // SetQuality calls ScrollBar1Change directly because the edit starts empty: if LastQuality
    // equals the bar's initial value, setValue emits nothing and the box would stay blank.
    SetQuality(LastQuality);
    SetChroma(QivChroma::k444);
}

bool TSaveJpeg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::FocusOut) {
        Edit1Exit();
    }
    // Passing the event on lets the edit still handle its own focus-out.
    return QDialog::eventFilter(watched, event);
}

int TSaveJpeg::Quality() const {
    return ScrollBar1->value();
}

void TSaveJpeg::SetQuality(int quality) {
    ScrollBar1->setValue(quality);
    ScrollBar1Change();
}

QivChroma TSaveJpeg::Chroma() const {
    if (RadioButton444->isChecked()) {
        return QivChroma::k444;
    }
    return RadioButton422->isChecked() ? QivChroma::k422 : QivChroma::k420;
}

void TSaveJpeg::SetChroma(QivChroma chroma) {
    RadioButton444->setChecked(chroma == QivChroma::k444);
    RadioButton422->setChecked(chroma == QivChroma::k422);
    RadioButton420->setChecked(chroma == QivChroma::k420);
}

void TSaveJpeg::ScrollBar1Change() {
    const QString text = QString::number(ScrollBar1->value());
    // Text that already means this value, such as "075" for 75, is left alone, so it is not
    // rewritten while the user types.
    if (QualityFromText(Edit1->text()) != ScrollBar1->value()) {
        Edit1->setText(text);
    }
}

void TSaveJpeg::Edit1Change() {
    const int value = QualityFromText(Edit1->text());
    // Partial or invalid text such as "" or "abc" leaves the bar where it is; Edit1Exit puts the
    // bar's value back later.
    if (value >= 0) {
        ScrollBar1->setValue(value);
    }
}

void TSaveJpeg::Edit1Exit() {
    // Anything but a whole number 0..100 gives way to the bar's value.
    if (QualityFromText(Edit1->text()) != ScrollBar1->value()) {
        Edit1->setText(QString::number(ScrollBar1->value()));
    }
}

std::string TSaveJpeg::WritePicture(const QivBitmap& picture, const QivSaveTarget& target,
                                    int quality, QivChroma chroma,
                                    const QivPictureCompanions& companions) {
    QivSaveSettings settings;
    settings.format = target.format;
    settings.quality = quality;
    settings.chroma = chroma;
    return SavePicture(picture, QFile::encodeName(target.fileName).toStdString(), settings,
                       companions);
}

void TSaveJpeg::Propose(const QString& pictureFolder, const QString& name) {
    // Once anything has been saved this run, the last folder is offered instead of the picture's
    // own folder.
    const QString folder = !LastFolder.isEmpty() ? LastFolder : pictureFolder;
    if (!folder.isEmpty()) {
        SaveDialog1->setDirectory(folder);
    }
    if (!name.isEmpty()) {
        SaveDialog1->selectFile(QivProposedSaveName(name));
    }
}

bool TSaveJpeg::Execute(const QivBitmap& picture, const QivPictureCompanions& companions) {
    // Cancelling the file dialog writes nothing and leaves LastFolder unchanged.
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) {
        return false;
    }
    const QivFileFormat filterFormat = FormatOfFilter(SaveDialog1->selectedNameFilter());
    const QivSaveTarget target =
        QivChooseSaveTarget(SaveDialog1->selectedFiles().constFirst(), filterFormat);
    // The folder is remembered even if the quality dialog is then cancelled or the write fails.
    LastFolder = QFileInfo(target.fileName).absolutePath();
    // Formats other than JPEG get quality 0 and the chroma the picture came with.
    int quality = 0;
    QivChroma chroma = companions.chroma;
    if (target.format == QivFileFormat::Jpeg) {
        // Each time, the dialog starts at the last accepted quality but at the picture's own
        // chroma, not the chroma chosen last.
        SetQuality(LastQuality);
        SetChroma(companions.chroma);
        if (exec() != QDialog::Accepted) {
            return false;
        }
        quality = Quality();
        chroma = Chroma();
        // Updated only when the quality dialog is accepted.
        LastQuality = quality;
    }
    try {
        const std::string note = WritePicture(picture, target, quality, chroma, companions);
        // A non-empty note means the file was written but there is something to report.
        if (!note.empty()) {
            QMessageBox::warning(
                parentWidget(), QStringLiteral("Qiv Color"),
                QStringLiteral("The picture was saved as %1.\n%2.")
                    .arg(QDir::toNativeSeparators(target.fileName), QString::fromStdString(note)));
        }
    } catch (const std::exception& error) {
        // Only std::exception is caught; its message is read as local 8-bit text.
        QMessageBox::critical(parentWidget(), QStringLiteral("Qiv Color"),
                              QStringLiteral("The picture could not be saved as %1.\n%2")
                                  .arg(QDir::toNativeSeparators(target.fileName),
                                       QString::fromLocal8Bit(error.what())));
        return false;
    }
    return true;
}
