#pragma once
// A small MP3 file for tests that need a document with tags: some audio bytes, then an ID3 v1
// block whose comment holds the tag list.
#include <string>

namespace folimo::test {

inline std::string Mp3WithComment(const std::string& comment, std::size_t audioBytes = 64) {
    const auto field = [](std::string s, std::size_t n) {
        s.resize(n, '\0');
        return s;
    };
    return std::string(audioBytes, '\x55') + "TAG" + field("", 30) + field("", 30) + field("", 30) + field("", 4) +
           field(comment, 30) + '\x0c';
}

}  // namespace folimo::test
