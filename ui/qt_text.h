#pragma once
// Texts between the window (QString) and the plain C++ below it (UTF-8 std::string).
#include <QString>
#include <string>

namespace folimo::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace folimo::ui
