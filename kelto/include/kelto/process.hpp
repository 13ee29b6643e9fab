// The running program and the programs it starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelto {

// The full path of the running executable as the operating system reports it.
std::optional<std::filesystem::path> executable_path();

// A path as UTF-8 text and back. On Windows a path is UTF-16: unpaired surrogates become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

// Opens `url` in the user's default browser without waiting for it; false when nothing could be
// started. Linux: the desktop's default handler for the URL's scheme (GIO). Windows:
// `cmd /C start "" <url>`, with cmd.exe from the system folder and without a console window, and only
// for URLs that cmd cannot read as syntax.
bool open_in_default_browser(const std::string& url);

#ifdef _WIN32
// Opens an http or https `url` in the user's default browser through the shell's association for
// its scheme (ShellExecuteExW), which reads no character of it as syntax; false for any other
// scheme, for a URL holding spaces, control characters or a double quote, and when the shell could
// not start it. For the UI thread, outside any WebView2 event handler: COM must be initialised on
// the calling thread, and the shell may run a modal loop (DDE) before it returns.
bool open_link_in_browser(const std::string& url);

// The same URL handed straight to the browser registered for its scheme's "open" verb
// (AssocQueryStringW), the URL as one argument in place of the command's placeholder and no shell in
// between: open_link_in_browser's way when the shell refuses the URL (some Windows 10 builds refuse
// long ones). False when nothing is registered or nothing could be started.
bool open_link_with_registered_browser(const std::string& url);

// An environment variable as UTF-8; nothing when it is unset or is not valid Unicode (an unpaired
// surrogate).
std::optional<std::string> environment_text(const wchar_t* name);

// Runs `program` with `arguments` (quoted by the Windows rules), without a console window, standard
// input from the null device and standard output and error into pipes that are read to their end and
// discarded; waits for it without a limit. Every failure, and the exit status, is ignored.
void run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);
#endif

}  // namespace kelto
