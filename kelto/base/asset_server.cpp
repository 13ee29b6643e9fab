#include "asset_server.hpp"

#include "kelto/text.hpp"

namespace kelto {

std::string_view request_path_of(std::string_view uri) {
    const auto authority = uri.find("//");
    const auto start =
        authority == std::string_view::npos ? uri.npos : uri.find_first_of("/?#", authority + 2);
    if (start == std::string_view::npos) {
        return "/";
    }
    return uri[start] == '/' ? uri.substr(start) : std::string_view("/");
}

std::string asset_key_for_path(std::string_view path, const BuiltInAssets& assets) {
    path = path.substr(0, path.find_first_of("?#"));
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string decoded = utf8_with_replacement(percent_decode(path));
    if (decoded.starts_with('/')) {
        decoded.erase(0, 1);
    }
    if (decoded.empty()) {
        decoded = "index.html";
    }
    for (const std::string& candidate :
         {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html"}) {
        if (assets.stored(candidate)) {
            return candidate;
        }
    }
    return "/index.html";
}

std::string_view content_type_for(std::string_view key) {
    const auto dot = key.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html"},      {"htm", "text/html"},    {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"css", "text/css"},     {"svg", "image/svg+xml"},
        {"png", "image/png"},       {"ico", "image/x-icon"}, {"json", "application/json"},
        {"woff2", "font/woff2"},    {"txt", "text/plain"},
    };
    for (const auto& type : kTypes) {
        if (type.extension == extension) {
            return type.content_type;
        }
    }
    return "application/octet-stream";
}

}  // namespace kelto
