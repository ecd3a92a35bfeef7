#include "ui/prompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace folimo::ui {

bool DialogPrompter::confirm(const QString& text) {
    return QMessageBox::question(owner_, QStringLiteral("Folimo"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void DialogPrompter::inform(const QString& text) {
    QMessageBox::information(owner_, QStringLiteral("Folimo"), text);
}

std::optional<QString> DialogPrompter::askText(const QString& title, const QString& prompt, const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(owner_, title, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> DialogPrompter::chooseFolder(const QString& start) {
    const QString folder = QFileDialog::getExistingDirectory(owner_, QString(), start);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

std::optional<QString> DialogPrompter::chooseSaveFile(const QString& title, const QString& filter) {
    const QString file = QFileDialog::getSaveFileName(owner_, title, QString(), filter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

std::optional<QString> DialogPrompter::chooseOpenFile(const QString& title, const QString& filter, const QString& start) {
    const QString file = QFileDialog::getOpenFileName(owner_, title, start, filter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

}  // namespace folimo::ui
