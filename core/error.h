#pragma once
// The one error type of Folimo: its message is meant for the user and says what went wrong
// and, where it helps, with which file.
#include <stdexcept>
#include <string>

namespace folimo {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace folimo
