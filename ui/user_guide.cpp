/*
 * Creates the guide window with an empty text view; each showIn call loads the text for the given
 * language, so a later call can switch it.
 */
#include "ui/user_guide.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace folimo::ui {

UserGuide::UserGuide(QWidget* parent) : QDialog(parent), text_(new QTextBrowser) {
    setWindowTitle(tr("Folimo User Guide"));
    text_->setOpenExternalLinks(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    // The layout gives both parentless widgets to this dialog, which then deletes them.
    layout->addWidget(text_);
    layout->addWidget(buttons);
    resize(720, 640);
}

void UserGuide::showIn(const QString& languageCode) {
    // The constructor's title stays in the language active back then, so it is translated again.
    setWindowTitle(tr("Folimo User Guide"));
    // The guides are built into the program, so that it needs no installed documentation.
    QFile guide(languageCode == QStringLiteral("de") ? QStringLiteral(":/folimo/user-guide.de.md")
                                                     : QStringLiteral(":/folimo/user-guide.md"));
    if (guide.open(QIODevice::ReadOnly))
        text_->setMarkdown(QString::fromUtf8(guide.readAll()));
    else
        text_->setPlainText(tr("The user guide is missing from this installation."));
    show();
    // show() alone leaves an already open window behind others.
    raise();
    activateWindow();
}

}  // namespace folimo::ui
