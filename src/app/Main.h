#pragma once

#include <QMainWindow>

class QMdiArea;

// The frame window: every picture and preview window lives in its MDI area.
class TMainForm : public QMainWindow {
    Q_OBJECT

  public:
    explicit TMainForm(QWidget* parent = nullptr);

    QMdiArea* MdiArea() const { return mdiArea_; }

  private:
    QMdiArea* mdiArea_;
};
