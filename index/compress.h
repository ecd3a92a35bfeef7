#pragma once
// The index files hold one raw DEFLATE stream each (no zlib or gzip header, no checksum, no
// length field), made at level 9 with a 15-bit window and memory level 8.
#include <cstddef>
#include <string>
#include <string_view>

namespace folimo {

// Deflates the whole input and appends the raw stream to output. Returns the number of bytes
// appended. An input of several pieces of pieceSize bytes is deflated piece by piece on as many
// threads, giving one stream all the same.
std::size_t CompressData(std::string_view input, std::string& output, std::size_t pieceSize = std::size_t(4) << 20);

// Inflates the raw stream in input, in pieces of at most chunkSize bytes, and appends the bytes
// to output. Returns the number of bytes appended; a chunkSize of 0 yields nothing. A stream
// that is damaged or ends early, or that would grow output beyond maxOutput bytes, raises Error.
std::size_t DecompressData(std::string_view input, std::size_t chunkSize, std::string& output,
                           std::size_t maxOutput = std::size_t(2) << 30);

}  // namespace folimo
