#pragma once

#include <QApplication>
#include <functional>

// The application object. An error that no command caught must not unwind
// into Qt's event dispatch: it is reported once and the program ends.
class TApplication : public QApplication {
    Q_OBJECT

  public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    bool failing_ = false;
};

// Shows "Out of system resources" with one Abort button, then ends the
// program: by default it asks the event loop to end with code 1.
void QivReportUncaughtError(QWidget* parent, const std::function<void()>& terminate = {});
