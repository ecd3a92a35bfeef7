#pragma once
// The one exception of Folimo: it carries a Problem (core/problem.h), and its what() is the
// problem's English message, meant for the user, naming the file where there is one.
#include <stdexcept>
#include <string>

#include "core/problem.h"

namespace folimo {

class Error : public std::runtime_error {
public:
    // A failure described by its message alone.
    explicit Error(const std::string& message)
        : std::runtime_error(message), problem_{ProblemCode::Failed, {}, message} {}
    explicit Error(Problem problem) : std::runtime_error(Describe(problem)), problem_(std::move(problem)) {}

    const Problem& problem() const { return problem_; }

private:
    Problem problem_;
};

}  // namespace folimo
