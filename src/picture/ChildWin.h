#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "mapping/QivPoints.h"
#include "picture/QivBitmap.h"

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QStatusBar;
class QToolButton;
class QivImageShow;
class TPaintBox;

// The document window: one per opened or rendered picture. It owns the
// picture's view (and through it the picture), the colour list and the three
// gammas that the main window's commands work on.
class TMDIChild : public QWidget {
    Q_OBJECT

  public:
    explicit TMDIChild(QivBitmap bitmap, QWidget* parent = nullptr);
    ~TMDIChild() override;

    void FormActivate();

    QSize sizeHint() const override;

    QivPoints Points;
    std::unique_ptr<QivImageShow> View;
    // The last accepted value of each gamma edit.
    QString GammaR;
    QString GammaG;
    QString GammaB;
    QString Name;
    int Number = 0;

    QFrame* Panel5;
    QFrame* Panel8;
    TPaintBox* PaintBox3;
    QScrollArea* ScrollBox2;
    TPaintBox* PaintBox2;
    QFrame* Panel9;
    QLineEdit* EditGammaR;
    QLineEdit* EditGammaG;
    QLineEdit* EditGammaB;
    QFrame* Panel6;
    QScrollArea* ScrollBox1;
    TPaintBox* PaintBox1;
    QFrame* Panel1;
    QLabel* Panel3;
    QSlider* TrackBar1;
    QToolButton* BitBtn1;
    QStatusBar* StatusBar1;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void CreateLayout();
    void FormClose();
    void FormShow();
    void PointsSelect();
    void PointsChange();
    void TrackBar1Change();
    void BitBtn1Click();
    void GammaChange(QLineEdit* edit, QString& gamma);
    void GammaExit(QLineEdit* edit, const QString& gamma);

    QSize fittedSize_;
};
