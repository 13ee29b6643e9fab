// The portable Brotli decoder (RFC 7932), used where no Brotli library is available.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelto::brotli {

// The decompressed bytes of a complete stream; nothing when the stream is malformed or incomplete, or
// when anything follows it.
std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream);

}  // namespace kelto::brotli
