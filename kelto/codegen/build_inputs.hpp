// What the generator does to its input files: PNG decoding, Brotli compression, script hashing.
#pragma once

#include "kelto/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelto::codegen {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 8 bits a channel, rows top to bottom
};

kelto::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Decodes any PNG into 8-bit RGBA; the error names the file.
kelto::Result<DecodedImage> decode_png_rgba(const std::filesystem::path& path);

// Brotli at the highest quality with a 22-bit window.
kelto::Result<std::vector<std::uint8_t>> brotli_compress(const std::vector<std::uint8_t>& data);

// "'sha256-<base64>'" of `script` after every CR LF pair has been replaced by LF.
std::string csp_script_hash(std::string_view script);

struct FrontendFile {
    std::string key;  // "/" + path relative to the folder, with "/" separators
    std::filesystem::path path;
};
// Every regular file below `folder`, sorted by key.
kelto::Result<std::vector<FrontendFile>> list_frontend(const std::filesystem::path& folder);

}  // namespace kelto::codegen
