// Windows command lines: CreateProcess takes one string, which the started program splits back into
// arguments by the rules of the Microsoft C runtime (CommandLineToArgvW). These functions build that
// string so that every argument arrives whole. Pure, so that they are tested on every platform.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelto {

// One argument, quoted when it is empty or holds a space, a tab, a newline or a quotation mark.
// Backslashes are doubled only where they precede a quotation mark (or the closing quote).
std::string quote_windows_argument(std::string_view argument);

// `program` followed by each argument, quoted as above, separated by single spaces.
std::string join_windows_command_line(std::string_view program, std::span<const std::string> arguments);

// Splits a command line as CommandLineToArgvW does for the arguments after the program name.
std::vector<std::string> split_windows_arguments(std::string_view arguments);

}  // namespace kelto

namespace kelto {

// True when `url` holds nothing that cmd.exe would read as syntax (it splits at "&" and treats
// "|<>^%!()" and quotes specially even inside an argument) and nothing that ends an argument.
bool safe_for_cmd(std::string_view url);

// The command line that runs `cmd` with the four arguments "/C", "start", "" and `url`, quoted by the
// standard rules: start takes the empty argument as its window title and hands the URL to the default
// browser. Nothing when the URL is not safe for cmd.
std::optional<std::string> cmd_start_command_line(std::string_view cmd, std::string_view url);

// A program and the whole command line to start it with (the program's own name first).
struct CommandLine {
    std::string program;
    std::string line;
};

// The command that a browser registered for a URL scheme's "open" verb (`registered`, as the
// association holds it: `"C:\...\browser.exe" --single-argument %1`) runs for `url`: the program is
// the first token (quoted or not), and `url` takes the place of %1 or %L (the file placeholders),
// inside their quotes where the command quotes them, once per placeholder; the other placeholders
// (%*, %I, %D …) are dropped. A command without a file placeholder gets `url` as a quoted last
// argument. Nothing when there is no program, or when `url` could end its argument (a space, a
// double quote or a control character).
std::optional<CommandLine> registered_browser_command(std::string_view registered, std::string_view url);

}  // namespace kelto
