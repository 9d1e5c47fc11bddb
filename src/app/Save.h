#pragma once

#include <string>

#include <QDialog>
#include <QString>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QivBitmap;
struct QivPictureCompanions;
enum class QivChroma;
enum class QivFileFormat;

// The format a picture is saved in: the file name's extension decides when
// it is a picture extension; otherwise the chosen filter does, and its
// extension is added to the name.
struct QivSaveTarget {
    QString fileName;
    QivFileFormat format;
};
QivSaveTarget QivChooseSaveTarget(const QString& fileName, QivFileFormat filterFormat);

// The name the save dialog proposes for a window's caption. A render's
// caption is its source's file name and its number ("kleiber.jpg - 1"); its
// file keeps the number before the extension ("kleiber - 1.jpg"), so that
// the extension still says what the file is. The extension of a format
// read but never written is left out ("IMG_1 - 2"), for the dialog's filter
// to give one. Any other caption is proposed as it is.
QString QivProposedSaveName(const QString& caption);

// Saving the active picture: first the file, then, for a JPEG file, this
// window for the compression quality and the chroma sampling, which starts
// at the source picture's own.
class TSaveJpeg : public QDialog {
    Q_OBJECT

  public:
    explicit TSaveJpeg(QWidget* parent = nullptr);
    ~TSaveJpeg() override;

    // Runs the file dialog and, for JPEG, the quality dialog, then writes the
    // picture. False when the user cancelled or the write failed (a failure
    // has been reported to the user).
    bool Execute(const QivBitmap& picture, const QivPictureCompanions& companions);
    // Where the file dialog starts and the name it proposes: the last save
    // folder, else the given one (the picture's own), and the name made from
    // the caption by QivProposedSaveName.
    void Propose(const QString& pictureFolder, const QString& name);

    // Writes the picture in the given format, with its profile and metadata;
    // throws on failure. Returns what the user should know of a save that
    // succeeded, empty when nothing.
    static std::string WritePicture(const QivBitmap& picture, const QivSaveTarget& target,
                                    int quality, QivChroma chroma,
                                    const QivPictureCompanions& companions);

    int Quality() const;
    void SetQuality(int quality);
    QivChroma Chroma() const;
    void SetChroma(QivChroma chroma);

    // Kept for the next save of this session.
    static int LastQuality;
    static QString LastFolder;

    QLabel* Label1;
    QLabel* Label2;
    QScrollBar* ScrollBar1;
    QLineEdit* Edit1;
    QLabel* Label3;
    QRadioButton* RadioButton444;
    QRadioButton* RadioButton422;
    QRadioButton* RadioButton420;
    QPushButton* Button1;
    QPushButton* Button2;
    QFileDialog* SaveDialog1;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void ScrollBar1Change();
    void Edit1Change();
    void Edit1Exit();
};
