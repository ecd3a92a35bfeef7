#pragma once
// Answers the window's questions from a script and keeps what it was told.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/prompter.h"

namespace folimo::ui {

class ScriptedPrompter : public Prompter {
public:
    std::deque<bool> answers;   // to questions; none left means No
    std::deque<QString> texts;  // to input boxes; none left means cancel
    std::deque<QString> files;  // to file dialogs; none left means cancel
    QStringList told;
    QStringList warned;                    // the messages about what went wrong
    QStringList asked;                     // the questions, in order
    QStringList selected;                  // the part of the text selected in each input box that selects a part
    QStringList prompts;                   // the prompt of each input box, in order
    std::vector<std::string> completions;  // those offered by the last input box that completes
    int questions = 0;

    bool confirm(const QString& text) override {
        ++questions;
        asked << text;
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void inform(const QString& text) override { told << text; }
    void warn(const QString& text) override { warned << text; }
    std::optional<QString> askText(const QString&, const QString& prompt, const QString&) override {
        prompts << prompt;
        return next(texts);
    }
    std::optional<QString> askTextCompleting(const QString&, const QString& prompt, const QString&,
                                             const std::vector<std::string>& offered) override {
        completions = offered;
        prompts << prompt;
        return next(texts);
    }
    std::optional<QString> askTextSelecting(const QString&, const QString&, const QString& initial,
                                            int selectedLength) override {
        selected << initial.left(selectedLength);
        return next(texts);
    }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(const QString&, const QString&) override { return next(files); }
    std::optional<QString> chooseOpenFile(const QString&, const QString&, const QString&) override {
        return next(files);
    }

private:
    static std::optional<QString> next(std::deque<QString>& queue) {
        if (queue.empty()) return std::nullopt;
        QString value = queue.front();
        queue.pop_front();
        return value;
    }
};

}  // namespace folimo::ui
