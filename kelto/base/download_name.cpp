#include "download_name.hpp"

#include <algorithm>

namespace kelto {
namespace {

constexpr std::string_view kFallbackName = "pobrany-plik";
constexpr std::size_t kMaxNameBytes = 255;  // what Linux file systems and NTFS take
constexpr int kMaxSuffix = 1000;

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The first `bytes` bytes of `text`, shortened further so that no UTF-8 sequence is cut.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    while (bytes > 0 && is_continuation(text[bytes])) {
        --bytes;
    }
    return text.substr(0, bytes);
}

// Where the extension starts ("raport.csv" → 6); npos for none (a dot only at the start is none).
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name;
    for (const char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            name += c;
        }
    }
    const auto first = name.find_first_not_of(" .");
    const auto last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty()) {
        return std::string(kFallbackName);
    }
    if (name.size() > kMaxNameBytes) {
        const std::size_t dot = extension_start(name);
        const std::string_view extension =
            dot != std::string::npos && name.size() - dot <= 16 ? std::string_view(name).substr(dot) : "";
        const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
        name = std::string(utf8_prefix(stem, kMaxNameBytes - extension.size())) + std::string(extension);
    }
    return name;
}

std::optional<std::string> unique_file_name(const std::string& name,
                                            const std::function<bool(const std::string&)>& taken) {
    if (!taken(name)) {
        return name;
    }
    const std::size_t dot = extension_start(name);
    const std::string_view extension = dot == std::string::npos ? "" : std::string_view(name).substr(dot);
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        const std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes, suffix.size() + extension.size());
        std::string candidate = std::string(utf8_prefix(stem, room)) + suffix + std::string(extension);
        if (!taken(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace kelto
