/*
 * Passes the widget's paint and mouse events to the handlers its owner set, skipping any handler
 * left empty, and draws one-pixel rectangle borders.
 */
#include "widgets/PaintBox.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    // Every pixel is drawn by the handler; Qt need not clear them first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    if (!OnPaint) {
        return;
    }
    QPainter painter(this);
    OnPaint(painter, event->rect());
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) {
        OnMouseDown(event);
    }
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) {
        OnMouseMove(event);
    }
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp) {
        OnMouseUp(event);
    }
}

// Qt reports the second press of a double click as this event, so without OnDblClick that press
// still reaches OnMouseDown.
void TPaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick) {
        OnDblClick(event);
    } else if (OnMouseDown) {
        OnMouseDown(event);
    }
}

// For (2, 3) to (5, 4) the top and bottom rows are 5 - 2 + 1 = 4 pixels wide and the two sides 2
// pixels high.
void QivOutline(QPainter& canvas, int l, int t, int r, int b, const QColor& colour) {
    canvas.fillRect(QRect(l, t, r - l + 1, 1), colour);
    canvas.fillRect(QRect(l, b, r - l + 1, 1), colour);
    canvas.fillRect(QRect(l, t, 1, b - t + 1), colour);
    canvas.fillRect(QRect(r, t, 1, b - t + 1), colour);
}
