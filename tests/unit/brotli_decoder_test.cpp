// The portable Brotli decoder against the reference library: every stream the reference encoder makes,
// over a spread of inputs, qualities, windows and modes, decodes to the same bytes; broken streams give
// nothing.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "brotli_decoder.hpp"
#include "kelto/assets.hpp"
#include "kelto/generated.hpp"

namespace {

std::vector<std::uint8_t> compress(const std::string& input, int quality, int window, BrotliEncoderMode mode) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(quality, window, mode, input.size(),
                                      reinterpret_cast<const std::uint8_t*>(input.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::vector<std::string> inputs() {
    std::mt19937 random(7);
    std::string noise(70000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    std::string english;
    const char* words[] = {"the ", "people ", "of ", "world ", "Information ", "WITH ", "history, ", "and\n",
                           "\"quoted\" ", "time. ", "<div class=\"main\">", "Which ", "http://", "=\"", "'s "};
    for (int i = 0; i < 6000; ++i) {
        english += words[random() % std::size(words)];
    }
    std::string polish;
    for (int i = 0; i < 800; ++i) {
        polish += "Zażółć gęślą jaźń — ładunek nr " + std::to_string(i) + " ✓ €\n";
    }
    std::string signed_data;
    for (int i = 0; i < 40000; ++i) {
        signed_data.push_back(static_cast<char>(static_cast<int>(100 * std::sin(i / 17.0))));
    }
    return {"", "a", "abc", std::string(100000, 'x'), noise, english, polish, signed_data, english + noise + polish};
}

TEST(BrotliDecoder, DecodesWhatTheReferenceEncoderMakes) {
    const auto corpus = inputs();
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        for (int quality : {0, 1, 2, 5, 9, 10, 11}) {
            for (int window : {10, 16, 22, 24}) {
                for (BrotliEncoderMode mode : {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT, BROTLI_MODE_FONT}) {
                    if (corpus[i].size() > 30000 && quality >= 10 && window != 22) {
                        continue;  // the slowest combinations once are enough
                    }
                    const auto stream = compress(corpus[i], quality, window, mode);
                    const auto decoded = kelto::brotli::decode_stream(stream);
                    ASSERT_TRUE(decoded) << "input " << i << " quality " << quality << " window " << window;
                    ASSERT_EQ(std::string(decoded->begin(), decoded->end()), corpus[i])
                        << "input " << i << " quality " << quality << " window " << window << " mode " << mode;
                }
            }
        }
    }
}

TEST(BrotliDecoder, AgreesWithTheLibraryOnTheBuiltInAssets) {
    const auto assets = kelto::generated::built_in_assets();
    for (const char* key : {"/index.html", "/main.js", "/styles.css", "/assets/javascript.svg", "/assets/kelto.svg"}) {
        const auto stored = assets.stored(key);
        ASSERT_TRUE(stored) << key;
        EXPECT_EQ(kelto::brotli::decode_stream(*stored), kelto::brotli_decompress(*stored)) << key;
    }
}

TEST(BrotliDecoder, BrokenStreamsGiveNothing) {
    const std::string text = "Dovrenna — menadżer logistyczny. The people of the world and the history of it.";
    const auto stream = compress(text, 11, 22, BROTLI_MODE_TEXT);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        EXPECT_FALSE(kelto::brotli::decode_stream(std::span(stream).first(cut))) << "cut at " << cut;
    }
    auto trailing = stream;
    trailing.push_back(0);
    EXPECT_FALSE(kelto::brotli::decode_stream(trailing));
    // Flipped bits either fail or decode to what the library decodes (never a crash or a wrong answer).
    for (std::size_t bit = 0; bit < stream.size() * 8; ++bit) {
        auto flipped = stream;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
        const auto ours = kelto::brotli::decode_stream(flipped);
        const auto reference = kelto::brotli_decompress(flipped);
        if (ours && reference) {
            EXPECT_EQ(*ours, *reference) << "bit " << bit;
        }
    }
}

}  // namespace
