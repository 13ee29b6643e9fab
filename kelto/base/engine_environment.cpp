#include "engine_environment.hpp"

#include <system_error>

namespace kelto {

std::vector<EnvironmentSetting> engine_environment(const std::filesystem::path& root,
                                                   const std::function<const char*(const char*)>& lookup) {
    std::vector<EnvironmentSetting> settings;
    std::error_code error;
    if (lookup("WEBKIT_DISABLE_DMABUF_RENDERER") == nullptr &&
        std::filesystem::exists(root / "sys" / "module" / "nvidia", error)) {
        settings.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
    }
    return settings;
}

}  // namespace kelto
