/*
 * Turns Flate data back into plain bytes with zlib. The two header checks only find how many
 * leading bytes to drop; the body then goes through a raw deflate decoder whatever wrapper it had,
 * which leaves any trailing checksum unread.
 */
#include "pdf/inflate.h"

#include <zlib.h>

#include <climits>

namespace folimo::pdf {
namespace {

// The two bytes read as one big-endian number must divide by 31: 78 9C is 30876, 31 times 996. A
// header announcing a preset dictionary is not accepted, as the caller drops just two bytes.
bool HasZlibHeader(std::string_view in) {
    if (in.size() < 2) return false;
    const unsigned cmf = static_cast<unsigned char>(in[0]);
    const unsigned flg = static_cast<unsigned char>(in[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

// Length of a gzip header at the start, or 0.
std::size_t GzipHeaderLength(std::string_view in) {
    if (in.size() < 10 || static_cast<unsigned char>(in[0]) != 0x1F || static_cast<unsigned char>(in[1]) != 0x8B ||
        in[2] != 8) {
        return 0;
    }
    const unsigned flags = static_cast<unsigned char>(in[3]);
    std::size_t pos = 10;
    if (flags & 4) {  // extra field
        if (pos + 2 > in.size()) return 0;
        pos += 2 + (static_cast<unsigned char>(in[pos]) | (static_cast<unsigned char>(in[pos + 1]) << 8));
    }
    for (const unsigned bit : {8u, 16u}) {  // file name, comment: zero-terminated
        if (flags & bit) {
            while (pos < in.size() && in[pos] != '\0') ++pos;
            ++pos;
        }
    }
    if (flags & 2) pos += 2;  // header checksum
    // A missing terminator leaves the position past the end, so this one test also answers 0 for a
    // header cut short.
    return pos < in.size() ? pos : 0;
}

}  // namespace

std::optional<std::string> InflateData(std::string_view input, std::size_t limit) {
    std::string_view raw = input;
    if (HasZlibHeader(raw)) {
        raw.remove_prefix(2);
    } else if (const std::size_t gz = GzipHeaderLength(raw)) {
        raw.remove_prefix(gz);
    }
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
    std::string out;
    std::size_t offered = 0;
    char chunk[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.avail_in == 0 && offered < raw.size()) {
            // avail_in is narrower than size_t on 64-bit systems, so very long input is handed
            // over in pieces.
            const std::size_t take = std::min<std::size_t>(raw.size() - offered, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + offered));
            zs.avail_in = static_cast<uInt>(take);
            offered += take;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - zs.avail_out;
        if (out.size() + produced > limit) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        out.append(chunk, produced);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && offered >= raw.size()) break;  // input ended early
        if (rc == Z_BUF_ERROR && produced > 0) rc = Z_OK;
    }
    inflateEnd(&zs);
    // Damage after some output keeps that output; a properly ended stream of no bytes gives an
    // empty string, not nothing.
    if (out.empty() && rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace folimo::pdf
