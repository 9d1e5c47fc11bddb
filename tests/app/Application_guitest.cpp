/*
 * Checks that an uncaught error is reported in a critical box saying the program is out of system
 * resources, with Abort as its only button, and that the ending callback runs only after the box
 * has been answered.
 */
#include "app/Application.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QMessageBox>

#include "GuiTestSupport.h"

namespace {

TEST(QivReportUncaughtError, SaysOutOfSystemResourcesWithOneAbortButton) {
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool boxClosed = false;
    // Answers the next modal box by clicking Abort, after recording what the box showed.
    qivtest::OnNextModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        buttons = box->standardButtons();
        icon = box->icon();
        box->button(QMessageBox::Abort)->click();
        boxClosed = true;
    });
    // The program ends only once the box has been answered.
    bool terminated = false;
    // terminated copies boxClosed, so it is true only if the box was closed before the callback
    // ran.
    QivReportUncaughtError(nullptr, [&] { terminated = boxClosed; });
    EXPECT_TRUE(terminated);
    EXPECT_EQ(text, QStringLiteral("Out of system resources"));
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
