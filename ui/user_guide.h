#pragma once
// Help > User Guide: the guide that comes with the program, in its own window.
#include <QDialog>

class QTextBrowser;

namespace folimo::ui {

class UserGuide : public QDialog {
    Q_OBJECT

public:
    explicit UserGuide(QWidget* parent);
    QTextBrowser* textView() const { return text_; }
    // Shows the guide in the language of that code ("de" German, anything else English).
    void showIn(const QString& languageCode);

private:
    QTextBrowser* text_;
};

}  // namespace folimo::ui
