#pragma once

// The main window as the window tests start from: no settings kept from an
// earlier test, a given size, on screen.

#include <gtest/gtest.h>
#include <QSettings>
#include <QSize>
#include <QTest>
#include <memory>

#include "app/KeptSettings.h"
#include "app/Main.h"

namespace qivtest {

inline std::unique_ptr<TMainForm> MakeShownMainForm(QSize size = QSize(1000, 800)) {
    std::unique_ptr<QSettings> file = QivOpenUserSettings();
    file->clear();
    file->sync();
    auto form = std::make_unique<TMainForm>();
    form->resize(size);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
}

}  // namespace qivtest
