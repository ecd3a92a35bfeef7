#pragma once
// Sizes and positions in the problem texts of the picture readers and writers, as people read
// them: 70211 as "70,211".
#include <cstdint>
#include <string>

namespace folimo::picture {

inline std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

}  // namespace folimo::picture
