#pragma once
// A problem's message in the window's language: its code's template translated (context
// "folimo::Problem"), then filled with the path and the detail.
#include <QString>

#include "core/problem.h"

namespace folimo::ui {

QString ProblemText(const Problem& problem);

}  // namespace folimo::ui
