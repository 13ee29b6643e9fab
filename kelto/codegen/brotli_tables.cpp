// Writes the static data of the Brotli format (RFC 7932): the dictionary, its transforms and the
// UTF-8 context tables, as C++ source for the portable decoder. Read from the build machine's Brotli
// library at build time, and checked against the format's known sizes and formulas, so that a
// different library layout fails the build instead of producing a wrong decoder.
#include "brotli_tables.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

extern "C" {
// From the library's dictionary and transform module; the two structures stay opaque here except for
// the dictionary's leading fields, which the checks below confirm.
struct BrotliDictionaryView {
    std::uint8_t size_bits_by_length[32];
    std::uint32_t offsets_by_length[32];
    std::size_t data_size;
    const std::uint8_t* data;
};
const BrotliDictionaryView* BrotliGetDictionary();
const void* BrotliGetTransforms();
int BrotliTransformDictionaryWord(std::uint8_t* dst, const std::uint8_t* word, int len,
                                  const void* transforms, int transform_index);
extern const std::uint8_t _kBrotliContextLookupTable[2048];
}

namespace kelto::codegen {
namespace {

constexpr std::size_t kDictionarySize = 122784;
constexpr int kTransformCount = 121;
// Word-count bits for lengths 4 to 24.
constexpr std::array<int, 25> kSizeBits{0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                        9, 9, 8, 7, 7,  8,  7,  7,  6,  6,  5,  5};

void emit(std::ostringstream& out, const char* type, const char* name, const std::uint8_t* bytes,
          std::size_t size) {
    out << "extern const " << type << " " << name << "[" << size << "] = {";
    for (std::size_t i = 0; i < size; ++i) {
        out << (i % 32 == 0 ? "\n" : "") << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        out += buffer;
    }
    return out;
}

// The library's dictionary must be the format's: its size and its word table by length.
kelto::Result<const BrotliDictionaryView*> checked_dictionary() {
    const BrotliDictionaryView* dictionary = BrotliGetDictionary();
    if (dictionary == nullptr || dictionary->data == nullptr || dictionary->data_size != kDictionarySize) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           "the Brotli library's dictionary is not the format's");
    }
    std::uint32_t offset = 0;
    for (int length = 4; length <= 24; ++length) {
        if (dictionary->size_bits_by_length[length] != kSizeBits[length] ||
            dictionary->offsets_by_length[length] != offset) {
            return kelto::fail(
                kelto::Error::Kind::invalid,
                "the Brotli library's dictionary layout differs at length " + std::to_string(length));
        }
        offset += static_cast<std::uint32_t>(length) << kSizeBits[length];
    }
    if (offset != kDictionarySize) {
        return kelto::fail(kelto::Error::Kind::invalid, "the Brotli dictionary's word table does not add up");
    }
    return dictionary;
}

// The context tables: four modes of 512 bytes, the first half indexed by the last byte and the
// second by the one before it. LSB6, MSB6 and signed follow simple formulas; check them.
kelto::Result<const std::uint8_t*> checked_context_tables() {
    const std::uint8_t* lut = _kBrotliContextLookupTable;
    auto signed_class = [](int b) {
        return b == 0    ? 0
               : b < 16  ? 1
               : b < 64  ? 2
               : b < 128 ? 3
               : b < 192 ? 4
               : b < 240 ? 5
               : b < 255 ? 6
                         : 7;
    };
    for (int b = 0; b < 256; ++b) {
        if (lut[b] != (b & 0x3f) || lut[256 + b] != 0 || lut[512 + b] != (b >> 2) || lut[768 + b] != 0 ||
            lut[1536 + b] != (signed_class(b) << 3) || lut[1792 + b] != signed_class(b)) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "the Brotli library's context tables are not laid out as expected");
        }
    }
    return lut;
}

// The word `probe` as transform type `type` changes it: identity 0, omit-last 1-9, upper-first 10,
// upper-all 11, omit-first 12-20.
std::string transformed_probe(const std::string& probe, int type) {
    std::string word = probe;
    if (type >= 1 && type <= 9) {
        word = probe.substr(0, probe.size() - type);
    } else if (type == 10) {
        word[0] = static_cast<char>(word[0] - 32);
    } else if (type == 11) {
        word[0] = static_cast<char>(word[0] - 32);
        word[1] = static_cast<char>(word[1] - 32);
    } else if (type >= 12) {
        word = probe.substr(static_cast<std::size_t>(type - 11));
    }
    return word;
}

// Transform `t` read back by applying it to a probe word: prefix + changed word + suffix, as one line
// of the table.
std::optional<std::string> transform_entry(const void* transforms, int t) {
    // Two lower-case letters (to tell the two upper-casing transforms apart) and then bytes that no
    // prefix or suffix holds (they are ASCII) and that upper-casing leaves alone.
    std::string probe = "qw";
    for (int b = 0x80; b < 0x94; ++b) {
        probe.push_back(static_cast<char>(b));
    }
    const std::string high(probe.begin() + 2, probe.end());
    std::uint8_t out[256];
    const int length = BrotliTransformDictionaryWord(out, reinterpret_cast<const std::uint8_t*>(probe.data()),
                                                     static_cast<int>(probe.size()), transforms, t);
    const std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
    for (int type = 0; type <= 20; ++type) {
        const std::string word = transformed_probe(probe, type);
        for (std::size_t at = result.find(word); at != std::string::npos; at = result.find(word, at + 1)) {
            const std::string prefix = result.substr(0, at);
            const std::string suffix = result.substr(at + word.size());
            // The word must not continue into the prefix or suffix (the probe's letters appear in
            // neither).
            if (prefix.find_first_of(high) == std::string::npos &&
                suffix.find_first_of(high) == std::string::npos) {
                return "    {\"" + escaped(prefix) + "\", " + std::to_string(type) + ", \"" +
                       escaped(suffix) + "\"},\n";
            }
        }
    }
    return std::nullopt;
}

}  // namespace

kelto::Result<std::string> brotli_tables_source() {
    const auto dictionary = checked_dictionary();
    if (!dictionary) {
        return std::unexpected(dictionary.error());
    }
    const auto lut = checked_context_tables();
    if (!lut) {
        return std::unexpected(lut.error());
    }
    const void* transforms = BrotliGetTransforms();
    std::string table;
    for (int t = 0; t < kTransformCount; ++t) {
        const auto entry = transform_entry(transforms, t);
        if (!entry) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "cannot read Brotli transform " + std::to_string(t));
        }
        table += *entry;
    }
    std::ostringstream out;
    out << "// Generated by kelto-codegen from the build machine's Brotli library. Do not edit.\n"
           "#include \"brotli_tables.hpp\"\n\nnamespace kelto::brotli {\n\n";
    emit(out, "std::uint8_t", "kDictionary", (*dictionary)->data, kDictionarySize);
    emit(out, "std::uint8_t", "kUtf8ContextLast", *lut + 1024, 256);
    emit(out, "std::uint8_t", "kUtf8ContextBeforeLast", *lut + 1280, 256);
    out << "extern const Transform kTransforms[" << kTransformCount << "] = {\n"
        << table << "};\n\n"
        << "}  // namespace kelto::brotli\n";
    return out.str();
}

}  // namespace kelto::codegen
