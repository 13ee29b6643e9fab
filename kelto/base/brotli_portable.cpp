// Brotli decoding through the portable decoder, for builds without the reference library.
#include "brotli_decoder.hpp"
#include "kelto/assets.hpp"

namespace kelto {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    return brotli::decode_stream(stream);
}

}  // namespace kelto
