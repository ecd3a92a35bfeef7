/*
 * Pairs a line edit with a completer backed by a string list that can be replaced at any time.
 */
#include "ui/inline_completion.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>

namespace folimo::ui {

QCompleter* AddInlineCompletion(QLineEdit* field) {
    // The field owns both objects, so they go when it does.
    auto* completer = new QCompleter(new QStringListModel(field), field);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModelSorting(QCompleter::UnsortedModel);  // the first match in the list's order wins
    field->setCompleter(completer);
    return completer;
}

void SetCompletions(QCompleter* completer, const std::vector<std::string>& entries) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(entries.size()));
    for (const std::string& entry : entries) list << QString::fromStdString(entry);
    // The cast holds only for completers made by AddInlineCompletion. An empty vector clears the
    // list.
    static_cast<QStringListModel*>(completer->model())->setStringList(list);
}

}  // namespace folimo::ui
