#pragma once
// Texts between the window (QString) and the plain C++ below it (UTF-8 std::string), and the
// counts of the plain C++ as Qt takes them.
#include <QString>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

namespace folimo::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }
// A count for Qt's int: the %n of a text's plural form, a progress value.
inline int Count(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

}  // namespace folimo::ui
