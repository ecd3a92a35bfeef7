/*
 * Uses the code's English template as the translation key; without a translation Qt returns that
 * English text, which is then filled.
 */
#include "ui/problem_text.h"

#include <QCoreApplication>

namespace folimo::ui {

QString ProblemText(const Problem& problem) {
    const std::string english(MessageTemplate(problem.code));
    const QString translated = QCoreApplication::translate("folimo::Problem", english.c_str());
    return QString::fromStdString(FillTemplate(translated.toStdString(), problem.path.string(), problem.detail));
}

}  // namespace folimo::ui
