#pragma once
// The About page: what Folimo is, its version and licence, the libraries it uses, and the link to
// the user guide, in the current language and the theme's colours.
#include <QWidget>
#include <functional>

class QTextBrowser;

namespace folimo::ui {

class AboutPage : public QWidget {
public:
    AboutPage();
    QTextBrowser* textView() const { return text_; }
    // Writes the text again in the current language.
    void retranslate();
    // Called when the user follows the link to the user guide.
    std::function<void()> onGuideLink;

private:
    QTextBrowser* text_;
};

}  // namespace folimo::ui
