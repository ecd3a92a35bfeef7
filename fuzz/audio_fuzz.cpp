// libFuzzer target for audio files: the ID3v1 block parser and renderer on the input's last 128
// bytes, then the whole input as an MP3, FLAC, Ogg and M4A file that is read, given one more tag
// and written back (write_check.h says what must hold).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/write_check.h"
#include "media/id3v1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    folimo::Id3v1Bytes block{};
    const std::size_t n = std::min(size, block.size());
    std::copy(data + size - n, data + size, block.begin());
    if (auto parsed = folimo::ParseId3v1(block)) (void)folimo::RenderId3v1(*parsed);
    const auto bytes = folimo::fuzz::Bytes(data, size);
    for (const char* name : {"input.mp3", "input.flac", "input.ogg", "input.m4a"}) {
        folimo::fuzz::ReadAddTagWrite(folimo::fuzz::WriteInput(name, bytes), bytes);
    }
    return 0;
}
