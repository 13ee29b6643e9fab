// The portable Brotli decoder against the reference decoder: a stream the reference decodes must
// decode to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "brotli_decoder.hpp"
#include "kelto/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const auto reference = kelto::brotli_decompress(stream);  // the library's decoder in this build
    const auto ours = kelto::brotli::decode_stream(stream);
    if (reference && (!ours || *ours != *reference)) {
        std::abort();
    }
    return 0;
}
