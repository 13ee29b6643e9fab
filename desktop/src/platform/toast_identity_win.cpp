#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kelto/process.hpp"
#include "kelto/wide.hpp"
#include "register_toast_identity.hpp"
#include "toast_identity.hpp"
#include "windows_process.hpp"

namespace dovrenna {
namespace {

// SystemRoot as text; nothing when it is unset or holds an unpaired surrogate (not valid Unicode).
std::optional<std::string> system_root() {
    const DWORD size = GetEnvironmentVariableW(L"SystemRoot", nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"SystemRoot", value.data(), size);
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    value.resize(length);
    std::string text = kelto::from_wide(value);
    if (kelto::to_wide(text) != value) {
        return std::nullopt;  // a replacement happened
    }
    return text;
}

}  // namespace

void register_toast_identity() {
    const std::filesystem::path reg_path(kelto::to_wide(reg_exe_path(system_root())));
    platform::run_and_wait(reg_path, display_name_arguments());

    const auto exe = kelto::executable_path();
    if (!exe || !exe->has_parent_path() || exe->parent_path() == *exe) {
        return;
    }
    const std::filesystem::path icon = exe->parent_path() / L"notif-logo.png";
    std::error_code error;
    if (!std::filesystem::exists(icon, error) || error) {  // a directory counts; links are followed
        return;
    }
    // The value is the path as text, unpaired surrogates replaced; the test above used the real path.
    if (auto text = icon_path_beside(kelto::from_wide(exe->native()))) {
        platform::run_and_wait(reg_path, icon_arguments(std::move(*text)));
    }
}

}  // namespace dovrenna
