#include "build_inputs.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace kelto::codegen {

kelto::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return kelto::fail(kelto::Error::Kind::invalid, "cannot read " + path.string());
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return kelto::fail(kelto::Error::Kind::invalid, "cannot read " + path.string());
    }
    return bytes;
}

kelto::Result<DecodedImage> decode_png_rgba(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()) == 0) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           path.string() + ": not a valid PNG image (" + image.message + ")");
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
        std::string message = image.message;
        png_image_free(&image);
        return kelto::fail(kelto::Error::Kind::invalid,
                           path.string() + ": cannot decode PNG image (" + message + ")");
    }
    return decoded;
}

kelto::Result<std::vector<std::uint8_t>> brotli_compress(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(), data.data(), &size,
                              out.data()) == BROTLI_FALSE) {
        return kelto::fail(kelto::Error::Kind::invalid, "Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string csp_script_hash(std::string_view script) {
    std::string normalised;
    normalised.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') {
            continue;  // the LF that follows is kept
        }
        normalised.push_back(script[i]);
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int digest_size = 0;
    EVP_Digest(normalised.data(), normalised.size(), digest, &digest_size, EVP_sha256(), nullptr);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

kelto::Result<std::vector<FrontendFile>> list_frontend(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           "front-end folder " + folder.string() + " does not exist");
    }
    std::vector<FrontendFile> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), it->path()});
        }
    }
    if (error) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           "cannot list " + folder.string() + ": " + error.message());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

}  // namespace kelto::codegen
