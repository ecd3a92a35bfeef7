#pragma once
// Answers every question of the window with Yes and every input with cancel: the benchmarks
// drive the window without anybody at it.
#include "ui/prompter.h"

namespace bench {

class SilentPrompter : public folimo::ui::Prompter {
public:
    bool confirm(const QString&) override { return true; }
    void inform(const QString&) override {}
    void warn(const QString&) override {}
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseOpenFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

}  // namespace bench
