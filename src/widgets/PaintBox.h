#pragma once

#include <QWidget>
#include <functional>

class QColor;
class QMouseEvent;
class QPainter;

// A plain drawing surface whose owner supplies the paint and mouse handling,
// so that a form keeps its handlers together (PaintBox1Paint,
// PaintBox1MouseDown, ...).
class TPaintBox : public QWidget {
  public:
    explicit TPaintBox(QWidget* parent = nullptr);

    std::function<void(QPainter&, const QRect& dirty)> OnPaint;
    std::function<void(QMouseEvent*)> OnMouseDown;
    std::function<void(QMouseEvent*)> OnMouseMove;
    std::function<void(QMouseEvent*)> OnMouseUp;
    std::function<void(QMouseEvent*)> OnDblClick;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// Fills the pixels on the border of the rectangle from (l, t) to (r, b), all
// four inclusive, one pixel wide.
void QivOutline(QPainter& canvas, int l, int t, int r, int b, const QColor& colour);
