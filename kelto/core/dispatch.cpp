// Page-side command calls: the permission check, then the shell's own commands or a facility's.
#include <string>

#include "kelto/acl.hpp"
#include "kelto/commands.hpp"
#include "shell_core.hpp"

namespace kelto::detail {
namespace {

constexpr std::string_view kKeltoVersion = "0.1.0";

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

std::string size_json(std::int64_t width, std::int64_t height) {
    return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string position_json(std::int64_t x, std::int64_t y) {
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

std::optional<CommandResult> app_command(std::string_view command, const BuiltInConfig& config) {
    if (command == "name") {
        return json_string(config.package.name);
    }
    if (command == "version") {
        return json_string(config.identity.version.value_or(""));
    }
    if (command == "identifier") {
        return json_string(config.identity.identifier);
    }
    if (command == "kelto_version") {
        return json_string(kKeltoVersion);
    }
    if (command == "bundle_type") {
        return "null";  // not running from an installer package
    }
    return std::nullopt;
}

std::optional<CommandResult> window_command(std::string_view command, const Backend::WindowState& w) {
    if (command == "title")
        return json_string(w.title);
    if (command == "inner_size")
        return size_json(w.inner_width, w.inner_height);
    if (command == "outer_size")
        return size_json(w.outer_width, w.outer_height);
    if (command == "inner_position")
        return position_json(w.inner_x, w.inner_y);
    if (command == "outer_position")
        return position_json(w.outer_x, w.outer_y);
    if (command == "scale_factor")
        return std::to_string(w.scale_factor);
    if (command == "theme")
        return json_string(w.dark_theme ? "dark" : "light");
    if (command == "is_focused")
        return json_bool(w.focused);
    if (command == "is_maximized")
        return json_bool(w.maximized);
    if (command == "is_minimized")
        return json_bool(w.minimized);
    if (command == "is_fullscreen")
        return json_bool(w.fullscreen);
    if (command == "is_visible")
        return json_bool(w.visible);
    if (command == "is_decorated")
        return json_bool(w.decorated);
    if (command == "is_resizable")
        return json_bool(w.resizable);
    if (command == "is_maximizable")
        return json_bool(w.resizable);
    if (command == "is_minimizable" || command == "is_closable" || command == "is_enabled")
        return json_bool(true);
    if (command == "is_always_on_top")
        return json_bool(w.always_on_top);
    return std::nullopt;
}

}  // namespace

CommandResult ShellCore::dispatch(const std::string& label, std::string_view page_url,
                                  const CommandCall& call) {
    assert_ui_thread();
    // Calls only come through the internal origin's channel, so the caller is local content.
    const CallSource source{ContentKind::local, page_url, label, label};
    if (auto allowed = check_command(config_.permissions, call.name, source); !allowed) {
        return std::unexpected(allowed.error());
    }
    const std::string_view name = call.name;
    const auto bar = name.find('|');
    if (!name.starts_with("plugin:") || bar == std::string_view::npos) {
        return std::unexpected(not_supported(name));
    }
    const std::string_view facility = name.substr(7, bar - 7);
    const std::string_view command = name.substr(bar + 1);
    std::optional<CommandResult> result;
    if (facility == "app") {
        result = app_command(command, config_);
    } else if (facility == "path") {
        result = path_command(command, call.args);
    } else if (facility == "window") {
        std::string target = label;
        if (auto it = call.args.find("label");
            it != call.args.end() && std::holds_alternative<std::string>(it->second)) {
            target = std::get<std::string>(it->second);
        }
        auto id = find_window(target);
        if (!id) {
            return std::unexpected("window not found");
        }
        if (auto state = backend_->window_state(*id)) {
            result = window_command(command, *state);
        }
    } else {
        for (const auto& candidate : facilities_) {
            if (candidate->name() == facility) {
                result = candidate->handle_command(command, call.args);
                break;
            }
        }
    }
    return result ? *std::move(result) : std::unexpected(not_supported(name));
}

}  // namespace kelto::detail
