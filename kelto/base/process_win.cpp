#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "kelto/command_line.hpp"
#include "kelto/process.hpp"
#include "kelto/url.hpp"
#include "wide.hpp"
#include "win_handle.hpp"

namespace kelto {
namespace {

using win::Handle;

void drain(HANDLE pipe) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) != FALSE && read != 0) {
    }
}

// A pipe whose write end the child inherits and whose read end stays ours alone.
bool make_output_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (CreatePipe(&read, &write, &inheritable, 0) == FALSE) {
        return false;
    }
    read_end.reset(read);
    write_end.reset(write);
    return SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// The console programs we start (reg.exe, cmd) run unseen: from a GUI program, a console program
// started without this flag gets a new console window, which flashes on the player's screen.
// https://learn.microsoft.com/windows/win32/procthread/process-creation-flags
constexpr DWORD kNoConsoleWindow = CREATE_NO_WINDOW;

// Starts the console program `program` with the command line `command_line`, without a console
// window and otherwise with default settings (nothing inherited but what Windows gives every child),
// and closes its handles at once.
bool start_detached(const std::filesystem::path& program, const std::string& command_line) {
    std::wstring line = to_wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, kNoConsoleWindow, nullptr,
                       nullptr, &startup, &process) == FALSE) {
        return false;
    }
    const Handle thread(process.hThread);
    const Handle owned_process(process.hProcess);
    return true;
}

// The scheme of a link that a browser may be given: http or https, and nothing that could end the
// argument in which a browser's registered command line quotes the URL ("%1"): a quote, a space or a
// control character.
std::optional<std::string> browser_link_scheme(const std::string& url) {
    const auto parsed = Url::parse(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
        return std::nullopt;
    }
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f || c == '"';
        })) {
        return std::nullopt;
    }
    return std::string(parsed->scheme());
}

}  // namespace

std::optional<std::filesystem::path> executable_path() {
    // GetModuleFileNameW truncates silently when the buffer is short; grow until the path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return from_wide(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(to_wide(text));
}

std::optional<std::string> environment_text(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    value.resize(length);
    std::string text = from_wide(value);
    if (to_wide(text) != value) {
        return std::nullopt;  // a replacement happened
    }
    return text;
}

bool open_in_default_browser(const std::string& url) {
    // cmd is taken from the system folder, never from the search path (which begins with the
    // program's own folder, where a planted cmd.exe would run with the URL).
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    const std::filesystem::path cmd = std::filesystem::path(std::wstring(system, length)) / L"cmd.exe";
    const auto line = cmd_start_command_line("cmd", url);
    return line && start_detached(cmd, *line);
}

bool open_link_in_browser(const std::string& url) {
    if (!browser_link_scheme(url)) {
        return false;
    }
    // Some Windows 10 builds refuse URLs longer than about 2,000 characters in the shell (electron
    // #9987: 2,081), and Wine's shell overflows its stack on them: a long link goes to the browser
    // registered for its scheme straight away.
    constexpr std::size_t kLongestForTheShell = 2048;
    if (url.size() > kLongestForTheShell) {
        return open_link_with_registered_browser(url);
    }
    const std::wstring file = to_wide(url);
    // https://learn.microsoft.com/windows/win32/api/shellapi/ns-shellapi-shellexecuteinfow
    // SEE_MASK_NOASYNC: the launch is finished when the call returns (nothing is left running on a
    // thread of the shell's); SEE_MASK_FLAG_NO_UI: no error dialog, a failure is silent as the other
    // ways of opening a URL are. The caller's thread is the UI thread's STA, as ShellExecuteEx asks.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) != FALSE) {
        return true;
    }
    // The shell refused it: the browser registered for the scheme may still take it.
    return open_link_with_registered_browser(url);
}

bool open_link_with_registered_browser(const std::string& url) {
    const auto scheme_text = browser_link_scheme(url);
    if (!scheme_text) {
        return false;
    }
    // https://learn.microsoft.com/windows/win32/api/shlwapi/nf-shlwapi-assocquerystringw
    // ASSOCSTR_COMMAND: the command of the scheme's "open" verb, as the user's default browser
    // registered it (the per-user choice first).
    const std::wstring scheme = to_wide(*scheme_text);
    DWORD size = 0;
    if (AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, scheme.c_str(), L"open", nullptr, &size) !=
            S_FALSE ||
        size == 0) {
        return false;
    }
    std::wstring registered(size, L'\0');
    if (FAILED(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, scheme.c_str(), L"open", registered.data(),
                                 &size))) {
        return false;
    }
    registered.resize(wcsnlen(registered.c_str(), registered.size()));
    const auto command = registered_browser_command(from_wide(registered), url);
    // The browser itself, with the URL as one argument: no shell reads it.
    return command && start_detached(path_from_utf8(command->program), command->line);
}

void run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring command_line = to_wide(join_windows_command_line(from_wide(program.native()), arguments));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) {
        return;
    }
    Handle null_input(null_device);
    Handle out_read;
    Handle out_write;
    Handle err_read;
    Handle err_write;
    if (!make_output_pipe(out_read, out_write) || !make_output_pipe(err_read, err_write)) {
        return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, kNoConsoleWindow,
                       nullptr, nullptr, &startup, &process) == FALSE) {
        return;
    }
    const Handle process_handle(process.hProcess);
    const Handle thread_handle(process.hThread);
    // Our copies of the child's ends go, so that the reads below end when the child ends.
    out_write.reset();
    err_write.reset();
    null_input.reset();
    // Standard-error reader: owned by this function, drains the second pipe while this thread drains
    // the first, so that a child filling one pipe cannot block forever; joined below.
    std::thread error_reader([pipe = err_read.get()] { drain(pipe); });
    drain(out_read.get());
    error_reader.join();
    WaitForSingleObject(process_handle.get(), INFINITE);
}

}  // namespace kelto
