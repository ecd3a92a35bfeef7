#pragma once
// zlib inflation of PDF stream data (FlateDecode).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace folimo::pdf {

// Metadata parts larger than this are refused.
inline constexpr std::size_t kMaxInflated = 64u << 20;

// Inflates Flate data. A zlib or gzip wrapper is stepped over and its checksum not verified,
// as PDF readers do; data without a wrapper are inflated as raw deflate data. Data that end
// early (a truncated stream) give what was inflated before the break. Nothing when no byte
// could be inflated or the result would exceed `limit`.
std::optional<std::string> InflateData(std::string_view input, std::size_t limit = kMaxInflated);

}  // namespace folimo::pdf
