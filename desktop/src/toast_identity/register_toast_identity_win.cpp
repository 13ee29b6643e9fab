#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kelto/process.hpp"
#include "product.hpp"
#include "register_toast_identity.hpp"
#include "toast_identity.hpp"

namespace dovrenna {

void register_toast_identity(std::string_view identifier) {
    const std::filesystem::path reg_path =
        kelto::path_from_utf8(reg_exe_path(kelto::environment_text(L"SystemRoot")));
    kelto::run_and_wait(reg_path, display_name_arguments(identifier));

    const auto exe = kelto::executable_path();
    if (!exe || !exe->has_parent_path() || exe->parent_path() == *exe) {
        return;
    }
    const std::filesystem::path icon = exe->parent_path() / kelto::path_from_utf8(kNotificationIconFile);
    std::error_code error;
    if (!std::filesystem::exists(icon, error) || error) {  // a directory counts; links are followed
        return;
    }
    // The value is the path as text, unpaired surrogates replaced; the test above used the real path.
    if (auto text = icon_path_beside(kelto::path_to_utf8(*exe))) {
        kelto::run_and_wait(reg_path, icon_arguments(identifier, std::move(*text)));
    }
}

}  // namespace dovrenna
