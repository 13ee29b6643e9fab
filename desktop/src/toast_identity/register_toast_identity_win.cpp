// The toast identity (through reg.exe) and the notifications' URI scheme (through the registry API).
// The registry's header is the only Windows header here; the scheme's texts come from the pure
// pieces in toast_identity.cpp.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kelto/handle.hpp"
#include "kelto/process.hpp"
#include "product.hpp"
#include "register_toast_identity.hpp"
#include "toast_identity.hpp"

namespace dovrenna {
namespace {

struct CloseKeyCall {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = kelto::unique_handle<HKEY, CloseKeyCall>;

// UTF-8 to UTF-16, as paths are converted.
std::wstring wide(std::string_view text) {
    return kelto::path_from_utf8(text).native();
}

// Writes one REG_SZ value under HKEY_CURRENT_USER, making its key when missing; false when either
// call fails.
bool write_value(const SchemeValue& value) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(value.key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const RegistryKey key(opened);
    const std::wstring name = wide(value.name);
    const std::wstring data = wide(value.data);
    // REG_SZ's size counts the terminating null.
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), value.name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()), bytes) == ERROR_SUCCESS;
}

}  // namespace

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

// Protocol activation is Microsoft's route for an unpackaged program without a COM server: a click
// on a toast whose activationType is "protocol" opens its launch URI, whose handler is this
// program ("Send a local toast notification from other types of unpackaged apps",
// https://learn.microsoft.com/windows/apps/design/shell/tiles-and-notifications/send-local-toast-other-apps).
// The values follow "Registering an Application to a URI Scheme"
// (https://learn.microsoft.com/previous-versions/windows/internet-explorer/ie-developer/platform-apis/aa767914(v=vs.85));
// HKEY_CURRENT_USER\Software\Classes needs no administrator rights.
void register_activation_scheme(std::string_view identifier) {
    const auto exe = kelto::executable_path();
    if (!exe || identifier.empty()) {
        return;
    }
    for (const auto& value : scheme_registry_values(identifier, kelto::path_to_utf8(*exe))) {
        if (!write_value(value)) {
            return;  // a registry that refuses one value refuses the rest too; the game runs anyway
        }
    }
}

}  // namespace dovrenna
