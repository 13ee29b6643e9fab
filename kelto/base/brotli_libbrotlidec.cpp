// Brotli decoding through the reference decoder library.
#include <brotli/decode.h>

#include <memory>

#include "kelto/assets.hpp"

namespace kelto {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::uint8_t chunk[16384];
    for (;;) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            return std::nullopt;  // corrupt, or the input ended early
        }
    }
}

}  // namespace kelto
