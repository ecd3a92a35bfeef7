#pragma once
// The About page: how to use Folimo, in the current language and the theme's colours.
#include <QWidget>

class QTextBrowser;

namespace folimo::ui {

class AboutPage : public QWidget {
public:
    AboutPage();
    QTextBrowser* textView() const { return text_; }
    // Writes the text again in the current language.
    void retranslate();

private:
    QTextBrowser* text_;
};

}  // namespace folimo::ui
