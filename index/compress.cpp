#include "index/compress.h"

#include <zlib.h>

#include <climits>
#include <memory>

#include "core/error.h"

namespace folimo {
namespace {

// zlib counts in unsigned int: big inputs are handed over in slices of this size.
constexpr std::size_t kSlice = std::size_t(1) << 30;

}  // namespace

std::size_t CompressData(std::string_view input, std::string& output) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw Error("The index could not be compressed (out of memory).");
    }
    const std::size_t start = output.size();
    std::size_t fed = 0;
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(kSlice, input.size() - fed);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const int flush = fed == input.size() ? Z_FINISH : Z_NO_FLUSH;
        const std::size_t before = output.size();
        const std::size_t room = std::max<std::size_t>(64 * 1024, deflateBound(&z, z.avail_in));
        output.resize(before + std::min(room, kSlice));
        z.next_out = reinterpret_cast<Bytef*>(output.data() + before);
        z.avail_out = static_cast<uInt>(output.size() - before);
        rc = deflate(&z, flush);
        output.resize(output.size() - z.avail_out);
        if (rc == Z_STREAM_ERROR) break;
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        output.resize(start);
        throw Error("The index could not be compressed.");
    }
    return output.size() - start;
}

std::size_t DecompressData(std::string_view input, std::size_t chunkSize, std::string& output,
                           std::size_t maxOutput) {
    if (chunkSize == 0) return 0;
    chunkSize = std::min(chunkSize, kSlice);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw Error("The index could not be read (out of memory).");
    const auto chunk = std::make_unique<char[]>(chunkSize);
    const std::size_t start = output.size();
    std::size_t fed = 0;
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(kSlice, input.size() - fed);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        z.next_out = reinterpret_cast<Bytef*>(chunk.get());
        z.avail_out = static_cast<uInt>(chunkSize);
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = chunkSize - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0)) break;
        if (output.size() - start + got > maxOutput) {
            rc = Z_MEM_ERROR;
            break;
        }
        output.append(chunk.get(), got);
        if (rc == Z_STREAM_END) break;
        if (got == 0 && z.avail_in == 0 && fed == input.size()) {
            rc = Z_BUF_ERROR;  // the input ended before the stream did
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        output.resize(start);
        throw Error(rc == Z_MEM_ERROR ? "The index file is larger than Folimo accepts."
                                      : "The index file is damaged.");
    }
    return output.size() - start;
}

}  // namespace folimo
