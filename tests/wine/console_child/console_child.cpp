// A console program that stands in for reg.exe or cmd.exe in the Wine tests. It appends one line to
// the file named by DOVRENNA_CHILD_LOG (inherited from the program that started it) telling what it
// was given:
//   <file name> console=<window|no-window> stdin=<kind> stdout=<kind> stderr=<kind> line=<command line>
// where a kind is char (a character device such as NUL), pipe, disk, or none. A console program
// started from a GUI program gets a console of its own; "window" means that console has a window on
// the screen. It ends with the exit code in DOVRENNA_CHILD_EXIT (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

const char* kind_of(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return "none";
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_PIPE:
            return "pipe";
        case FILE_TYPE_DISK:
            return "disk";
        default:
            return "none";
    }
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[2048];
    const DWORD length = GetEnvironmentVariableW(name, value, 2048);
    return length > 0 && length < 2048 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int main() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);

    std::string line = utf8(name) + " console=" + (GetConsoleWindow() != nullptr ? "window" : "no-window") +
                       " stdin=" + kind_of(STD_INPUT_HANDLE) + " stdout=" + kind_of(STD_OUTPUT_HANDLE) +
                       " stderr=" + kind_of(STD_ERROR_HANDLE) + " line=" + utf8(GetCommandLineW()) + "\n";
    const std::wstring log = variable(L"DOVRENNA_CHILD_LOG");
    if (!log.empty()) {
        if (FILE* out = _wfopen(log.c_str(), L"ab")) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fclose(out);
        }
    }
    const std::wstring code = variable(L"DOVRENNA_CHILD_EXIT");
    return code.empty() ? 0 : std::wcstol(code.c_str(), nullptr, 10);
}
