#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kelto/process.hpp"
#include "kelto/text.hpp"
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
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(value.data()), value.size());
    std::string text = kelto::utf16_to_utf8_lossy(utf16);
    if (kelto::utf8_to_utf16(text) != utf16) {
        return std::nullopt;  // a replacement happened
    }
    return text;
}

}  // namespace

void register_toast_identity() {
    const std::string reg = reg_exe_path(system_root());
    const std::u16string reg_utf16 = kelto::utf8_to_utf16(reg);
    const std::filesystem::path reg_path(std::wstring(reg_utf16.begin(), reg_utf16.end()));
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
    const std::wstring& exe_native = exe->native();
    if (auto text = icon_path_beside(kelto::utf16_to_utf8_lossy(
            std::u16string_view(reinterpret_cast<const char16_t*>(exe_native.data()), exe_native.size())))) {
        platform::run_and_wait(reg_path, icon_arguments(std::move(*text)));
    }
}

}  // namespace dovrenna
