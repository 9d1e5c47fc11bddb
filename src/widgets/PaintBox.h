#pragma once

#include <QWidget>
#include <functional>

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
