#pragma once
// The libraries Folimo is built on, for the About page: each with the version it runs with
// (where the library tells it), its licence and its home page.
#include <string>
#include <vector>

namespace folimo {

struct UsedLibrary {
    std::string name;
    std::string version;  // empty where the library names none
    std::string licence;  // an SPDX expression, or a few words
    std::string homePage;
};

// Those below the window; the window adds Qt.
std::vector<UsedLibrary> UsedLibraries();

}  // namespace folimo
