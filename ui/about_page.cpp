#include "ui/about_page.h"

#include <QApplication>
#include <QPalette>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "organizer/about_text.h"
#include "ui/qt_text.h"

namespace folimo::ui {

AboutPage::AboutPage() : text_(new QTextBrowser) {
    auto* layout = new QVBoxLayout(this);
    text_->setOpenExternalLinks(true);
    layout->addWidget(text_);
}

void AboutPage::retranslate() {
    const QPalette palette = QApplication::palette();
    const QColor bg = palette.color(QPalette::Window), fg = palette.color(QPalette::WindowText);
    const bool dark = IsDarkTheme({bg.red(), bg.green(), bg.blue()}, {fg.red(), fg.green(), fg.blue()});
    // The text is made below the window, without Qt; its sentences are in the window's catalogue.
    text_->setHtml(Q(BuildAboutText(
        dark, [](const char* english) { return S(QCoreApplication::translate("folimo::ui::MainWindow", english)); })));
}

}  // namespace folimo::ui
