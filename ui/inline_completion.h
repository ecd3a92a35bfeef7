#pragma once
// Completion of a typed text inside the field itself, the way both search fields complete tags:
// the first entry, in the list's order, that begins with the typed text (letter case aside)
// completes it, the added letters selected so that typing on replaces them.
#include <string>
#include <vector>

class QCompleter;
class QLineEdit;

namespace folimo::ui {

// Gives the field an inline completer; it completes from nothing until SetCompletions.
QCompleter* AddInlineCompletion(QLineEdit* field);
// The entries the completer offers, in this order.
void SetCompletions(QCompleter* completer, const std::vector<std::string>& entries);

}  // namespace folimo::ui
