#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "kelto/process.hpp"

namespace kelto {

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return path.string();
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(text);
}

bool open_in_default_browser(const std::string& url) {
    // The desktop's default handler for the URL's scheme; GIO starts it and does not wait for it.
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr) != FALSE;
}

}  // namespace kelto
