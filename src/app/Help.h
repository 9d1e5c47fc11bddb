#pragma once

#include <QWidget>

class QTextBrowser;

// The user guide, an HTML document that ships beside the program.
class THelpForm : public QWidget {
    Q_OBJECT

  public:
    explicit THelpForm(QWidget* parent = nullptr);

    // Shows the document scrolled to the named anchor; false when the file
    // cannot be read.
    bool ShowTopic(const QString& fileName, const QString& topic);

    QTextBrowser* Browser;
};
