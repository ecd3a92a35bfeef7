/*
 * Asks the user through modal Qt dialogs over owner_ and hands the outcome back as a plain value:
 * a bool for two-button questions, an optional for texts and paths that is empty on cancel. Simple
 * questions go to Qt's static calls. Those that need the input field itself build a QInputDialog
 * on the stack, reach its QLineEdit through findChild and read the text once exec() has returned.
 */
#include "ui/prompter.h"

#include "ui/inline_completion.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace folimo::ui {
namespace {

// An input box that selects the first characters of its text when it shows; QInputDialog
// itself selects all of it then.
class PartlySelectingInput : public QInputDialog {
public:
    PartlySelectingInput(QWidget* owner, int selectedLength) : QInputDialog(owner), selectedLength_(selectedLength) {}
    void setVisible(bool visible) override {
        // The base call comes first, since it selects the whole text on showing and would undo a
        // selection made before it. With "report.txt" and a selectedLength of 6, "report" ends up
        // selected and typing leaves ".txt" in place.
        QInputDialog::setVisible(visible);
        if (!visible) return;
        if (auto* field = findChild<QLineEdit*>()) field->setSelection(0, selectedLength_);
    }

private:
    int selectedLength_;
};

}  // namespace

bool DialogPrompter::confirm(const QString& text) {
    // Escape or closing the box comes back as No, so only an explicit Yes gives true.
    return QMessageBox::question(owner_, QStringLiteral("Folimo"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool DialogPrompter::confirmAction(const QString& text, const QString& action, const QString& other) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Folimo"), text, QMessageBox::NoButton, owner_);
    QPushButton* act = box.addButton(action, QMessageBox::AcceptRole);
    // As the one RejectRole button, this is also what Escape or closing the box stands for, so
    // dismissing it gives false.
    box.addButton(other, QMessageBox::RejectRole);
    box.setDefaultButton(act);
    box.exec();
    // Custom buttons have no StandardButton value to match against the result of exec(), so the
    // pressed button is compared by pointer.
    return box.clickedButton() == act;
}

void DialogPrompter::inform(const QString& text) { QMessageBox::information(owner_, QStringLiteral("Folimo"), text); }

void DialogPrompter::warn(const QString& text) { QMessageBox::warning(owner_, QStringLiteral("Folimo"), text); }

std::optional<QString> DialogPrompter::askText(const QString& title, const QString& prompt, const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(owner_, title, prompt, QLineEdit::Normal, initial, &ok);
    // Only ok tells a cancelled box from an empty text confirmed with OK; the latter is returned
    // as an empty string, not as nullopt.
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> DialogPrompter::askPassword(const QString& title, const QString& prompt) {
    bool ok = false;
    const QString text = QInputDialog::getText(owner_, title, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> DialogPrompter::askTextCompleting(const QString& title, const QString& prompt,
                                                         const QString& initial,
                                                         const std::vector<std::string>& completions) {
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);  // makes the dialog's field
    // Before the field exists findChild would give null, and the dialog would run without
    // completion.
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        SetCompletions(AddInlineCompletion(field), completions);
        // Enter takes the completion shown and the dialog's answer at once, not one after the other.
        QObject::connect(field, &QLineEdit::returnPressed, &dialog, &QDialog::accept);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> DialogPrompter::askTextSelecting(const QString& title, const QString& prompt,
                                                        const QString& initial, int selectedLength) {
    PartlySelectingInput dialog(owner_, selectedLength);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> DialogPrompter::chooseFolder(const QString& start) {
    const QString folder = QFileDialog::getExistingDirectory(owner_, QString(), start);
    // Qt reports a cancelled chooser as an empty path; turned into nullopt, it never reaches the
    // caller as a folder.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

std::optional<QString> DialogPrompter::chooseSaveFile(const QString& title, const QString& filter) {
    const QString file = QFileDialog::getSaveFileName(owner_, title, QString(), filter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

std::optional<QString> DialogPrompter::chooseOpenFile(const QString& title, const QString& filter,
                                                      const QString& start) {
    const QString file = QFileDialog::getOpenFileName(owner_, title, start, filter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

}  // namespace folimo::ui
