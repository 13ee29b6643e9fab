// The built-in configuration record: everything the shell needs that is fixed when the program is
// built. The record is produced by generated code (see kelto/codegen) and never changes while the
// program runs; large data (icon pixels, compressed assets) stays in the program's read-only data and
// is referred to through spans.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelto/assets.hpp"

namespace kelto {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;     // empty when absent
    std::string build_metadata;  // empty when absent

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct Identity {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    std::optional<std::string> schema;
    std::optional<std::string> main_binary_name;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// A window the configuration asks the shell to create by itself at start.
struct WindowConfig {
    std::string label;
    std::string url;
};

// A colour of 8 bits a channel, fully opaque.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct AppSettings {
    std::vector<WindowConfig> windows;
    // What every window and web view shows before and between pages (the engines' white when none):
    // the colour of the program's own pages, so that a window never shows white before a dark page.
    std::optional<Rgb> background_color;
    bool with_global_api = false;
    std::vector<std::string> facility_api_scripts;
    std::optional<std::string> tray_icon;
    bool macos_private_api = false;
    bool enable_gtk_app_id = false;
};

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> scope;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool disable_asset_csp_modification = false;
    bool freeze_prototype = false;
    AssetProtocol asset_protocol;
    bool isolation_frame = false;
    std::vector<std::string> inline_grants;
    std::map<std::string, std::string> extra_headers;
};

struct BuildSettings {
    std::string frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::string> runner;
    std::optional<std::vector<std::string>> features;
    std::vector<std::string> additional_watch_folders;
    bool remove_unused_commands = false;
};

struct BundleSettings {
    bool active = false;
    std::vector<std::string> icons;
};

// RGBA, 8 bits a channel, rows top to bottom without padding.
struct RgbaImage {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Command permission tables, resolved at build time from the grant and the catalogue.
enum class ContentKind { local, remote };

struct GrantRecord {
    ContentKind content = ContentKind::local;
    std::vector<std::string> remote_url_patterns;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    std::optional<std::uint32_t> scope_key;
};

struct ScopeLists {
    std::vector<std::map<std::string, std::string>> allow;
    std::vector<std::map<std::string, std::string>> deny;
};

struct PermissionTables {
    std::map<std::string, std::vector<GrantRecord>> allowed_commands;
    std::map<std::string, std::vector<GrantRecord>> denied_commands;
    std::map<std::uint32_t, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists> facility_scopes;
};

struct BuiltInConfig {
    Identity identity;
    PackageInfo package;
    AppSettings app;
    SecuritySettings security;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, std::string> facility_settings;
    RgbaImage default_window_icon;
    std::optional<RgbaImage> app_icon;
    BuiltInAssets assets;
    PermissionTables permissions;
};

}  // namespace kelto
