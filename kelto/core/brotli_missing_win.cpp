// The Windows build has no Brotli decoder yet (Debian carries no mingw-w64 build of the reference
// library): every stored asset reads as missing there. Nothing in the Windows backend serves assets
// until the web view is embedded, which brings its own decoder.
#include "kelto/assets.hpp"

namespace kelto {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> /*stream*/) {
    return std::nullopt;
}

}  // namespace kelto
