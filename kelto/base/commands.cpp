#include "kelto/commands.hpp"

#include <cstdio>
#include <filesystem>

namespace kelto {
namespace {

const std::string* string_arg(const CommandArgs& args, std::string_view key) {
    auto it = args.find(key);
    return it == args.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::string missing(std::string_view command, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`";
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

std::string not_supported(std::string_view command) {
    return "Command " + std::string(command) + " is not supported by this shell";
}

std::optional<CommandResult> path_command(std::string_view command, const CommandArgs& args) {
    namespace fs = std::filesystem;
    auto with_path = [&](auto&& body) -> CommandResult {
        const std::string* path = string_arg(args, "path");
        if (path == nullptr) {
            return std::unexpected(missing(command, "path"));
        }
        return body(fs::path(*path));
    };
    if (command == "basename") {
        return with_path([&](const fs::path& path) -> CommandResult {
            std::string name = path.filename().string();
            if (name.empty()) {
                name = path.parent_path().filename().string();  // "a/b/" names "b"
            }
            if (const std::string* ext = string_arg(args, "ext"); ext != nullptr && name.ends_with(*ext)) {
                name.resize(name.size() - ext->size());
            }
            return json_string(name);
        });
    }
    if (command == "dirname") {
        return with_path(
            [](const fs::path& path) -> CommandResult { return json_string(path.parent_path().string()); });
    }
    if (command == "extname") {
        return with_path([](const fs::path& path) -> CommandResult {
            const std::string extension = path.extension().string();
            return json_string(extension.empty() ? extension : extension.substr(1));
        });
    }
    if (command == "normalize") {
        return with_path([](const fs::path& path) -> CommandResult {
            return json_string(path.lexically_normal().string());
        });
    }
    if (command == "is_absolute") {
        return with_path(
            [](const fs::path& path) -> CommandResult { return path.is_absolute() ? "true" : "false"; });
    }
    if (command == "join") {
        auto it = args.find("paths");
        const auto* parts = it == args.end() ? nullptr : std::get_if<std::vector<std::string>>(&it->second);
        if (parts == nullptr) {
            return std::unexpected(missing(command, "paths"));
        }
        fs::path joined;
        for (const auto& part : *parts) {
            joined /= part;
        }
        return json_string(joined.lexically_normal().string());
    }
    return std::nullopt;
}

}  // namespace kelto
