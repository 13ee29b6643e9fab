#include "toast_identity.hpp"

#include "product.hpp"

namespace dovrenna {

std::string toast_registry_key(std::string_view identifier) {
    return "HKCU\\SOFTWARE\\Classes\\AppUserModelId\\" + std::string(identifier);
}

std::string reg_exe_path(const std::optional<std::string>& system_root) {
    return system_root.value_or("C:\\Windows") + "\\System32\\reg.exe";
}

std::vector<std::string> display_name_arguments(std::string_view identifier) {
    return {"add", toast_registry_key(identifier), "/v", "DisplayName", "/t", "REG_SZ",
            "/d",  std::string(kProductName),      "/f"};
}

std::vector<std::string> icon_arguments(std::string_view identifier, std::string icon_path) {
    return {"add", toast_registry_key(identifier), "/v", "IconUri", "/t", "REG_SZ",
            "/d",  std::move(icon_path),           "/f"};
}

std::optional<std::string> icon_path_beside(std::string_view exe_path) {
    const auto separator = exe_path.find_last_of("\\/");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    std::string path(exe_path.substr(0, separator));
    if (path.empty() || path.back() != '\\') {
        path.push_back('\\');  // "C:\" keeps its one separator
    }
    return path + std::string(kNotificationIconFile);
}

std::string scheme_registry_key(std::string_view identifier) {
    return "Software\\Classes\\" + std::string(identifier);
}

std::vector<SchemeValue> scheme_registry_values(std::string_view identifier, std::string_view exe_path) {
    const std::string key = scheme_registry_key(identifier);
    // A Windows path holds no quotation mark, so quoting it is enough. "%1" is quoted too, so that a
    // URI with spaces stays one argument; the program reads nothing from it beyond its scheme.
    const std::string exe = "\"" + std::string(exe_path) + "\"";
    return {
        {key, "", "URL:" + std::string(kProductName)},
        {key, "URL Protocol", ""},
        {key + "\\DefaultIcon", "", exe + ",0"},
        {key + "\\shell\\open\\command", "", exe + " \"%1\""},
    };
}

}  // namespace dovrenna
