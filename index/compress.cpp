#include "index/compress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/error.h"

namespace folimo {
namespace {

// zlib counts in unsigned int: big inputs are handed over in slices of this size.
constexpr std::size_t kSlice = std::size_t(1) << 30;

}  // namespace

namespace {

// Deflates input[from, to) as one piece of a stream. The deflater is primed with the 32 KiB
// before the piece, so references may reach back into the piece before as they would in one
// pass; every piece but the last ends with a sync flush (an empty stored block, byte-aligned),
// so the pieces' outputs joined are one stream.
std::string DeflatePiece(std::string_view input, std::size_t from, std::size_t to, bool last) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw Error("The index could not be compressed (out of memory).");
    }
    if (from > 0) {
        const std::size_t start = from > 32768 ? from - 32768 : 0;
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(input.data() + start), static_cast<uInt>(from - start));
    }
    std::string out;
    std::size_t fed = from;
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < to) {
            const std::size_t n = std::min(kSlice, to - fed);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const bool allFed = fed == to;
        const int flush = !allFed ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const std::size_t before = out.size();
        out.resize(before +
                   std::max<std::size_t>(64 * 1024, std::min(kSlice, std::size_t(deflateBound(&z, z.avail_in)))));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        z.avail_out = static_cast<uInt>(out.size() - before);
        rc = deflate(&z, flush);
        const bool outputFull = z.avail_out == 0;
        out.resize(out.size() - z.avail_out);
        if (rc == Z_STREAM_ERROR) break;
        if (last && rc == Z_STREAM_END) break;
        if (!last && allFed && z.avail_in == 0 && !outputFull) break;
    }
    deflateEnd(&z);
    if (rc == Z_STREAM_ERROR || (last && rc != Z_STREAM_END)) throw Error("The index could not be compressed.");
    return out;
}

}  // namespace

std::size_t CompressData(std::string_view input, std::string& output, std::size_t pieceSize) {
    // Level 9 is slow: a big table is deflated in pieces at the same time, one per core.
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(input.size() / std::max<std::size_t>(pieceSize, 1), cores));
    const std::size_t step = input.size() / pieces;
    std::vector<std::future<std::string>> running;
    for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t from = p * step, to = p + 1 == pieces ? input.size() : from + step;
        const bool last = p + 1 == pieces;
        running.push_back(std::async(pieces == 1 ? std::launch::deferred : std::launch::async,
                                     [=] { return DeflatePiece(input, from, to, last); }));
    }
    const std::size_t start = output.size();
    std::exception_ptr failure;
    for (auto& piece : running) {
        try {
            output += piece.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) {
        output.resize(start);
        std::rethrow_exception(failure);
    }
    return output.size() - start;
}

std::size_t DecompressData(std::string_view input, std::size_t chunkSize, std::string& output, std::size_t maxOutput) {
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
        throw Error(rc == Z_MEM_ERROR ? "The index file is larger than Folimo accepts." : "The index file is damaged.");
    }
    return output.size() - start;
}

}  // namespace folimo
