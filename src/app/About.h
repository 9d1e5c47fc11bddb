#pragma once

#include <QDialog>
#include <QImage>

class QMouseEvent;
class QPainter;
class TPaintBox;

// The about box: a picture with the version written on it and a picture of
// a button that closes the box when it is pressed and let go.
class TAboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    static constexpr int kButtonLeft = 160;
    static constexpr int kButtonTop = 106;

    bool Pressed() const { return pressed_; }

    TPaintBox* PaintBox1;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    void PaintBox1Paint(QPainter& canvas);
    void PaintBox1MouseDown(QMouseEvent* event);
    void PaintBox1MouseUp(QMouseEvent* event);

    QImage background_;
    QImage buttonUp_;
    QImage buttonDown_;
    bool pressed_ = false;
};
