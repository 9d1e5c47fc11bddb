#pragma once

// Helpers shared by the window tests: small pictures, and answering the
// modal dialogs that commands open, as a user would.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "../picture/QivPictureFiles.h"  // SamePixels, among others
#include "base/QivBitmap.h"

namespace qivtest {

// A picture whose pixel (x, y) has the colour colour(x, y) as blue, green,
// red bytes.
inline QivBitmap MakeBitmap(std::int32_t width, std::int32_t height,
                            const std::function<void(int x, int y, std::uint8_t* bgr)>& colour) {
    QivBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            colour(x, y, row + 3 * x);
        }
    }
    return bitmap;
}

// A picture with many different colours, so that a render has work to do.
inline QivBitmap MakeGradient(std::int32_t width, std::int32_t height) {
    return MakeBitmap(width, height, [width, height](int x, int y, std::uint8_t* bgr) {
        bgr[0] = static_cast<std::uint8_t>(255 * x / std::max(width - 1, 1));
        bgr[1] = static_cast<std::uint8_t>(255 * y / std::max(height - 1, 1));
        bgr[2] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
    });
}

// Pixel (x, y) is red x * 8, green y * 8, blue 100: every pixel of a 32 x 32
// picture differs, so any mistake in a picked area shows in its mean.
inline QivBitmap MakeChecker(std::int32_t width, std::int32_t height) {
    return MakeBitmap(width, height, [](int x, int y, std::uint8_t* bgr) {
        bgr[2] = static_cast<std::uint8_t>(x * 8 % 256);
        bgr[1] = static_cast<std::uint8_t>(y * 8 % 256);
        bgr[0] = 100;
    });
}

// What the screen holds at a widget's place: its window's backing store as
// last flushed, not a fresh paint.
inline QImage OnScreen(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return widget->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Let queued events (showing, laying out, activating) take effect.
inline void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// The MDI frame a picture window sits in.
inline QMdiSubWindow* Frame(const QWidget* child) {
    return qobject_cast<QMdiSubWindow*>(child->parentWidget());
}

// Runs handle on the next modal dialog of type T once it is on screen. Gives
// up after a few seconds, so that a dialog that never comes fails the test
// instead of leaving a timer behind.
template <class T>
void OnNextModal(std::function<void(T*)> handle) {
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, handle] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            handle(dialog);
        } else if (++*ticks > 1000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Answers the next message box with its first button and keeps its text.
inline void AnswerNextMessageBox(QString* text, int* buttonCount = nullptr) {
    OnNextModal<QMessageBox>([text, buttonCount](QMessageBox* box) {
        if (text != nullptr) {
            *text = box->text();
        }
        if (buttonCount != nullptr) {
            *buttonCount = static_cast<int>(box->buttons().size());
        }
        box->buttons().constFirst()->click();
    });
}

// Clicks the button of the next message box that reads caption (without
// its & marks), after keeping the box's text and informative text in text
// and running before.
inline void AnswerWith(const QString& caption, QString* text = nullptr,
                       std::function<void()> before = {}) {
    OnNextModal<QMessageBox>([caption, text, before](QMessageBox* box) {
        if (text != nullptr) {
            *text = box->text() + QLatin1Char('\n') + box->informativeText();
        }
        if (before) {
            before();
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == caption) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << caption.toStdString();
        box->buttons().constFirst()->click();
    });
}

}  // namespace qivtest
