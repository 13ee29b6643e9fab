#include <windows.h>

#include <string>

#include "browser_command.hpp"
#include "browser_launch.hpp"
#include "windows_process.hpp"

namespace dovrenna::platform {

void open_in_default_browser(const std::string& url) {
    // `cmd /C start "" <url>`: start takes the empty argument as its window title and hands the URL
    // to the default browser. cmd is taken from the system folder, never from the search path (which
    // begins with the program's own folder).
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const std::filesystem::path cmd = std::filesystem::path(std::wstring(system, length)) / L"cmd.exe";
    if (auto line = cmd_start_command_line("cmd", url)) {
        start_detached(cmd, *line);
    }
}

}  // namespace dovrenna::platform
