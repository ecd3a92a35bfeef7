// Problem messages: one template per code, filled with the path and the detail.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/problem.h"

namespace folimo {
namespace {

// "%%" becomes one percent sign, while "%3" and a percent sign before a space are copied as they
// stand. An empty detail is allowed.
TEST(FillTemplate, PutsThePathAndTheDetailInOnce) {
    const struct {
        const char* messageTemplate;
        const char* path;
        const char* detail;
        const char* filled;
    } cases[] = {
        {"%1 could not be read: %2", "/a.pdf", "no access", "/a.pdf could not be read: no access"},
        {"%2 (%1)", "/a.pdf", "gone", "gone (/a.pdf)"},  // a translation may turn them round
        {"%1: %2", "/100%2.pdf", "x", "/100%2.pdf: x"},  // what is put in is not filled again
        {"Directory does not seem to be empty.", "/d", "", "Directory does not seem to be empty."},
        {"50%% of %1", "/a", "", "50% of /a"},
        {"%3 stays, a lone % too", "/a", "", "%3 stays, a lone % too"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillTemplate(c.messageTemplate, c.path, c.detail), c.filled) << c.messageTemplate;
}

TEST(Problem, EveryCodeHasAMessageAndAnErrorCarriesItsProblem) {
    // Walks the codes by number, which needs them to run from 0 without gaps and IndexSetAside to
    // be the last; a code added behind it would not be reached here.
    for (int code = 0; code <= static_cast<int>(ProblemCode::IndexSetAside); ++code) {
        const Problem problem{static_cast<ProblemCode>(code), "/docs/a.pdf", "why"};
        EXPECT_FALSE(Describe(problem).empty()) << code;
    }
    const Error error(Problem{ProblemCode::CannotRead, "/docs/a.pdf", "no access"});
    EXPECT_STREQ(error.what(), "/docs/a.pdf could not be read: no access");
    EXPECT_EQ(error.problem().code, ProblemCode::CannotRead);
    // A bare text becomes the detail of a Failed problem with an empty path, so such an error
    // still has a problem to ask for.
    EXPECT_EQ(Error("plain text").problem(), (Problem{ProblemCode::Failed, "", "plain text"}));
}

}  // namespace
}  // namespace folimo
