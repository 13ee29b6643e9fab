// The toast identity: the display name and icon that Windows shows in the header of the program's
// toasts, registered for the current user under HKCU\SOFTWARE\Classes\AppUserModelId\<identifier> by
// running reg.exe. The pieces here are pure, so that they are tested on every platform; the Windows
// edition runs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrenna {

// "HKCU\SOFTWARE\Classes\AppUserModelId\<identifier>"
std::string toast_registry_key(std::string_view identifier);

// "<SystemRoot>\System32\reg.exe"; "C:\Windows" stands in when SystemRoot is unset or not valid text.
std::string reg_exe_path(const std::optional<std::string>& system_root);

// The argument lists of the two reg.exe runs.
std::vector<std::string> display_name_arguments(std::string_view identifier);
std::vector<std::string> icon_arguments(std::string_view identifier, std::string icon_path);

// The path of the notification icon (kNotificationIconFile) beside the executable `exe_path` (a
// Windows path); nothing when the path has no directory part.
std::optional<std::string> icon_path_beside(std::string_view exe_path);

// One string value of the activation scheme's handler, under HKEY_CURRENT_USER.
struct SchemeValue {
    std::string key;   // below HKEY_CURRENT_USER
    std::string name;  // empty: the key's default value
    std::string data;
    friend bool operator==(const SchemeValue&, const SchemeValue&) = default;
};

// "Software\Classes\<identifier>": the per-user handler of the URI scheme `identifier`, which a
// toast's protocol activation opens (see kelto/activation_uri.hpp).
std::string scheme_registry_key(std::string_view identifier);

// The values that make the executable `exe_path` (a Windows path) the handler of the URI scheme
// `identifier`, as "Registering an Application to a URI Scheme" lays them out: the key's default
// value "URL:<product name>", an empty "URL Protocol" value, the program's icon under DefaultIcon,
// and shell\open\command starting the program with the whole URI as its one argument
// (https://learn.microsoft.com/previous-versions/windows/internet-explorer/ie-developer/platform-apis/aa767914(v=vs.85)).
std::vector<SchemeValue> scheme_registry_values(std::string_view identifier, std::string_view exe_path);

}  // namespace dovrenna
