#pragma once
// The frames of an ID3 version 2 tag as its bytes hold them, read by Folimo itself. A write
// compares them with what TagLib wrote back, so that a frame TagLib did not read (it stops at a
// frame it takes for damaged, and misreads a version 2.3 extended header) or changed on its way
// is never lost unnoticed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::audio {

struct Id3v2Frame {
    std::string id;  // "TIT2"; three characters in a version 2.2 tag
    // What the frame says. A text frame (T..., COMM, USLT) stored plainly: its language, where it
    // has one, then each of its strings decoded to UTF-8 and ended by a zero byte, so that the same
    // text in another encoding compares equal. Any other frame: its bytes.
    std::string content;
    friend bool operator==(const Id3v2Frame&, const Id3v2Frame&) = default;
};

// The frames of the tag whose bytes, from its 10-byte header on, are `tag`, in their order up to
// the padding. Nothing when the tag cannot be walked: an unknown version, a compressed version
// 2.2 tag, a frame that runs past the tag's end.
std::optional<std::vector<Id3v2Frame>> Id3v2FramesOf(std::string_view tag);

}  // namespace folimo::audio
