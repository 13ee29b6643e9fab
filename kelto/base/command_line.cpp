#include "kelto/command_line.hpp"

#include <algorithm>
#include <array>

namespace kelto {

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');  // the run, doubled, then an escape for the quote
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');  // before the closing quote every backslash must be doubled
    out.push_back('"');
    return out;
}

std::string join_windows_command_line(std::string_view program, std::span<const std::string> arguments) {
    std::string line = quote_windows_argument(program);
    for (const auto& argument : arguments) {
        line.push_back(' ');
        line += quote_windows_argument(argument);
    }
    return line;
}

std::vector<std::string> split_windows_arguments(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            return arguments;
        }
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument.push_back('"');  // "" inside quotes is a literal quote (post-2008 CRT)
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    argument.push_back(line[i]);
                    ++i;
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
}

bool safe_for_cmd(std::string_view url) {
    return !url.empty() && std::all_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f &&
               std::string_view("&|<>^%!()\"'`").find(c) == std::string_view::npos;
    });
}

std::optional<std::string> cmd_start_command_line(std::string_view cmd, std::string_view url) {
    if (!safe_for_cmd(url)) {
        return std::nullopt;
    }
    const std::array<std::string, 4> arguments{"/C", "start", "", std::string(url)};
    return join_windows_command_line(cmd, arguments);
}

std::optional<CommandLine> registered_browser_command(std::string_view registered, std::string_view url) {
    if (url.empty() || std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f || c == '"';
        })) {
        return std::nullopt;
    }
    const std::size_t begin = registered.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    registered.remove_prefix(begin);
    std::string program;
    std::string_view rest;
    if (registered.front() == '"') {
        const std::size_t close = registered.find('"', 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        program = std::string(registered.substr(1, close - 1));
        rest = registered.substr(close + 1);
    } else {
        const std::size_t end = registered.find_first_of(" \t");
        program = std::string(registered.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : registered.substr(end);
    }
    if (program.empty()) {
        return std::nullopt;
    }
    std::string arguments;
    bool placed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%' || i + 1 == rest.size()) {
            arguments += rest[i];
            continue;
        }
        const char next = rest[i + 1];
        if (next == '1' || next == 'L' || next == 'l') {
            arguments += url;
            placed = true;
        } else if (next == '%') {
            arguments += '%';
        }
        ++i;  // any other placeholder goes
    }
    if (!placed) {
        arguments += " \"";
        arguments += url;
        arguments += '"';
    }
    return CommandLine{.program = program, .line = quote_windows_argument(program) + arguments};
}

}  // namespace kelto
