#pragma once
// Every question, message and text input of the window goes through a Prompter, so that tests
// can answer them. The dialogs carry the title "Folimo".
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace folimo::ui {

class Prompter {
public:
    virtual ~Prompter() = default;
    // A question with the buttons Yes and No, Yes the default; true only for Yes.
    virtual bool confirm(const QString& text) = 0;
    // A question whose two buttons name what each does ("Rename in documents" / "Only in the
    // pool"), the action the default; true only for the action. Where nobody clicks, the names do
    // not matter, hence the default: plain confirm.
    virtual bool confirmAction(const QString& text, const QString& action, const QString& other) {
        static_cast<void>(action);
        static_cast<void>(other);
        return confirm(text);
    }
    // As askText, the typed text completed inside the field from `completions` (the tags of the
    // pool and the index). Where nobody types, the completions do not matter, hence the default.
    virtual std::optional<QString> askTextCompleting(const QString& title, const QString& prompt,
                                                     const QString& initial,
                                                     const std::vector<std::string>& completions) {
        static_cast<void>(completions);
        return askText(title, prompt, initial);
    }
    // An information message with one OK button.
    virtual void inform(const QString& text) = 0;
    // A message about something that went wrong (a file not written and why), with one OK button
    // and the platform's warning icon.
    virtual void warn(const QString& text) = 0;
    // A text asked in an input box; nothing when cancelled.
    virtual std::optional<QString> askText(const QString& title, const QString& prompt, const QString& initial) = 0;
    // As askText, but with only the first selectedLength characters of the initial text selected,
    // so that typing replaces them and keeps the rest: a file's name without its extension. Where
    // nobody types, the selection does not matter, hence the default: plain askText.
    virtual std::optional<QString> askTextSelecting(const QString& title, const QString& prompt, const QString& initial,
                                                    int selectedLength) {
        static_cast<void>(selectedLength);
        return askText(title, prompt, initial);
    }
    // A password asked in an input box that does not show what is typed; nothing when cancelled.
    // Where nobody types, it is a text like any other, hence the default.
    virtual std::optional<QString> askPassword(const QString& title, const QString& prompt) {
        return askText(title, prompt, QString());
    }
    // A folder chosen in the platform's folder chooser; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& start) = 0;
    // A file to write, or one to read, chosen in the platform's file dialogs with one filter
    // ("*.dat"); nothing when cancelled.
    virtual std::optional<QString> chooseSaveFile(const QString& title, const QString& filter) = 0;
    virtual std::optional<QString> chooseOpenFile(const QString& title, const QString& filter,
                                                  const QString& start) = 0;
};

// The real dialogs, window-modal over the owner.
class DialogPrompter : public Prompter {
public:
    explicit DialogPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    bool confirm(const QString& text) override;
    bool confirmAction(const QString& text, const QString& action, const QString& other) override;
    void inform(const QString& text) override;
    void warn(const QString& text) override;
    std::optional<QString> askText(const QString& title, const QString& prompt, const QString& initial) override;
    std::optional<QString> askTextCompleting(const QString& title, const QString& prompt, const QString& initial,
                                             const std::vector<std::string>& completions) override;
    std::optional<QString> askTextSelecting(const QString& title, const QString& prompt, const QString& initial,
                                            int selectedLength) override;
    std::optional<QString> askPassword(const QString& title, const QString& prompt) override;
    std::optional<QString> chooseFolder(const QString& start) override;
    std::optional<QString> chooseSaveFile(const QString& title, const QString& filter) override;
    std::optional<QString> chooseOpenFile(const QString& title, const QString& filter, const QString& start) override;

private:
    QWidget* owner_;
};

}  // namespace folimo::ui
