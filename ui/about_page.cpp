#include "ui/about_page.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QPalette>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "organizer/about_text.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace folimo::ui {
namespace {

// The address of the link that opens the guide built into the program.
const QString kGuideLink = QStringLiteral("folimo:user-guide");

}  // namespace

AboutPage::AboutPage() : text_(new QTextBrowser) {
    auto* layout = new QVBoxLayout(this);
    // The guide opens in the program; the libraries' pages in the browser.
    text_->setOpenLinks(false);
    connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (link.toString() == kGuideLink) {
            if (onGuideLink) onGuideLink();
        } else if (link.scheme() == QStringLiteral("https")) {
            QDesktopServices::openUrl(link);
        }
    });
    layout->addWidget(text_);
}

void AboutPage::retranslate() {
    const QPalette palette = QApplication::palette();
    const QColor bg = palette.color(QPalette::Window), fg = palette.color(QPalette::WindowText);
    const bool dark = IsDarkTheme({bg.red(), bg.green(), bg.blue()}, {fg.red(), fg.green(), fg.blue()});
    AboutFacts facts{S(MainWindow::FileVersionAsString()), UsedLibraries(), S(kGuideLink)};
    facts.libraries.push_back(UsedLibrary{"Qt", qVersion(), "LGPL-3.0-only", "https://www.qt.io"});
    std::sort(facts.libraries.begin(), facts.libraries.end(), [](const UsedLibrary& a, const UsedLibrary& b) {
        return QString::compare(Q(a.name), Q(b.name), Qt::CaseInsensitive) < 0;
    });
    // The text is made below the window, without Qt; its sentences are in the window's catalogue.
    text_->setHtml(Q(BuildAboutText(dark, facts, [](const char* english) {
        return S(QCoreApplication::translate("folimo::ui::MainWindow", english));
    })));
}

}  // namespace folimo::ui
