// kelto-codegen: turns a program's configuration file, its icon and its front-end folder into C++
// source for the built-in configuration record. Run by the build; the program computes none of this
// at run time.
//
//   kelto-codegen --config <file.json> --output <file.cpp> [--catalogue <permissions.json>]...
//   kelto-codegen --config <file.json> --windows-resources <file.rc> --manifest <file> --company <name>
//   kelto-codegen --brotli-tables <file.cpp>
//
// The program's grants are the JSON files in the "permissions" folder beside its configuration file;
// the catalogue files come from the shell and its facilities.
//
// Any missing or invalid input fails with a message that names the file, and exit code 1.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brotli_tables.hpp"
#include "build_inputs.hpp"
#include "colour_text.hpp"
#include "permissions.hpp"
#include "semver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Failure {
    std::string message;
};

std::string literal(std::string_view text) {
    std::string out = "\"";
    bool after_hex = false;
    for (unsigned char c : text) {
        const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?';
        if (plain && after_hex && std::isxdigit(c)) {
            out += "\" \"";  // keep a hex escape from swallowing the next character
        }
        after_hex = false;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
            after_hex = true;
        }
    }
    return out + "\"";
}

std::string string_expr(std::string_view text) {
    return "std::string(" + literal(text) + ", " + std::to_string(text.size()) + ")";
}

const json& member(const json& object, const char* key, const fs::path& file) {
    if (!object.is_object() || !object.contains(key)) {
        throw Failure{file.string() + ": missing field \"" + key + "\""};
    }
    return object.at(key);
}

std::string text_field(const json& object, const char* key, const fs::path& file) {
    const json& value = member(object, key, file);
    if (!value.is_string()) {
        throw Failure{file.string() + ": field \"" + key + "\" must be a string"};
    }
    return value.get<std::string>();
}

std::optional<std::string> optional_text(const json& object, const char* key, const fs::path& file) {
    const json& value = member(object, key, file);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        throw Failure{file.string() + ": field \"" + key + "\" must be a string or null"};
    }
    return value.get<std::string>();
}

bool flag(const json& object, const char* key, const fs::path& file) {
    const json& value = member(object, key, file);
    if (!value.is_boolean()) {
        throw Failure{file.string() + ": field \"" + key + "\" must be true or false"};
    }
    return value.get<bool>();
}

std::vector<std::string> text_list(const json& object, const char* key, const fs::path& file) {
    const json& value = member(object, key, file);
    if (!value.is_array()) {
        throw Failure{file.string() + ": field \"" + key + "\" must be a list"};
    }
    std::vector<std::string> out;
    for (const json& item : value) {
        if (!item.is_string()) {
            throw Failure{file.string() + ": field \"" + key + "\" must list strings"};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string optional_expr(const std::optional<std::string>& value) {
    return value ? string_expr(*value) : "std::nullopt";
}

std::string list_expr(const std::vector<std::string>& items) {
    std::string out = "{";
    for (const auto& item : items) {
        out += string_expr(item) + ", ";
    }
    return out + "}";
}

void emit_bytes(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[" << std::max<std::size_t>(bytes.size(), 1)
        << "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) {
            out << "\n    ";
        }
        out << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

json read_json(const fs::path& path) {
    auto raw = kelto::codegen::read_file(path);
    if (!raw) {
        throw Failure{raw.error().message};
    }
    json document = json::parse(raw->begin(), raw->end(), nullptr, false);
    if (document.is_discarded()) {
        throw Failure{path.string() + ": not valid JSON"};
    }
    return document;
}

std::string grant_record_expr(const kelto::GrantRecord& record) {
    return std::string("GrantRecord{") +
           (record.content == kelto::ContentKind::local ? "ContentKind::local" : "ContentKind::remote") +
           ", " + list_expr(record.remote_url_patterns) + ", " + list_expr(record.window_patterns) + ", " +
           list_expr(record.webview_patterns) + ", std::nullopt}";
}

std::string scope_lists_expr(const kelto::ScopeLists& scope) {
    auto list = [](const std::vector<std::map<std::string, std::string>>& items) {
        std::string out = "{";
        for (const auto& item : items) {
            out += "{";
            for (const auto& [k, v] : item) {
                out += "{" + string_expr(k) + ", " + string_expr(v) + "}, ";
            }
            out += "}, ";
        }
        return out + "}";
    };
    return "ScopeLists{" + list(scope.allow) + ", " + list(scope.deny) + "}";
}

std::string permission_tables(const fs::path& config_path, const std::vector<fs::path>& catalogue_files) {
    std::vector<kelto::codegen::CatalogueEntry> catalogue;
    for (const auto& file : catalogue_files) {
        auto entry = kelto::codegen::parse_catalogue_entry(read_json(file), file.string());
        if (!entry) {
            throw Failure{entry.error().message};
        }
        catalogue.push_back(std::move(*entry));
    }
    std::vector<kelto::codegen::Grant> grants;
    const fs::path grant_folder = config_path.parent_path() / "permissions";
    std::vector<fs::path> grant_files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(grant_folder, error)) {
        if (item.path().extension() == ".json") {
            grant_files.push_back(item.path());
        }
    }
    std::sort(grant_files.begin(), grant_files.end());
    for (const auto& file : grant_files) {
        auto grant = kelto::codegen::parse_grant(read_json(file), file.string());
        if (!grant) {
            throw Failure{grant.error().message};
        }
        grants.push_back(std::move(*grant));
    }
    auto tables = kelto::codegen::resolve_permissions(catalogue, grants);
    if (!tables) {
        throw Failure{grant_folder.string() + ": " + tables.error().message};
    }
    std::string out;
    for (const auto& [command, records] : tables->allowed_commands) {
        out += "    config.permissions.allowed_commands.emplace(" + string_expr(command) +
               ", std::vector<GrantRecord>{";
        for (const auto& record : records) {
            out += grant_record_expr(record) + ", ";
        }
        out += "});\n";
    }
    for (const auto& [command, records] : tables->denied_commands) {
        out += "    config.permissions.denied_commands.emplace(" + string_expr(command) +
               ", std::vector<GrantRecord>{";
        for (const auto& record : records) {
            out += grant_record_expr(record) + ", ";
        }
        out += "});\n";
    }
    for (const auto& [facility, scope] : tables->facility_scopes) {
        out += "    config.permissions.facility_scopes.emplace(" + string_expr(facility) + ", " +
               scope_lists_expr(scope) + ");\n";
    }
    return out;
}

json load_config(const fs::path& config_path) {
    auto raw = kelto::codegen::read_file(config_path);
    if (!raw) {
        throw Failure{raw.error().message};
    }
    json config = json::parse(raw->begin(), raw->end(), nullptr, false);
    if (config.is_discarded() || !config.is_object()) {
        throw Failure{config_path.string() + ": not a valid JSON object"};
    }
    return config;
}

// The default window icon is the first image of the icon set, which must be the 32x32 PNG.
kelto::codegen::DecodedImage default_window_icon(const std::vector<std::string>& icons, const fs::path& base,
                                                 const fs::path& config_path) {
    if (icons.empty()) {
        throw Failure{config_path.string() + ": \"bundle.icon\" names no icon"};
    }
    const fs::path icon_path = base / icons.front();
    auto icon = kelto::codegen::decode_png_rgba(icon_path);
    if (!icon) {
        throw Failure{icon.error().message};
    }
    if (icon->width != 32 || icon->height != 32) {
        throw Failure{icon_path.string() + ": the default window icon must be 32x32 pixels"};
    }
    for (std::size_t i = 3; i < icon->rgba.size(); i += 4) {
        if (icon->rgba[i] != 255) {
            throw Failure{icon_path.string() + ": the default window icon must be fully opaque"};
        }
    }
    return *std::move(icon);
}

// The compressed front-end files and their table; returns the script hashes.
std::vector<std::string> emit_assets(std::ostream& out,
                                     const std::vector<kelto::codegen::FrontendFile>& files,
                                     const std::string& frontend_dist, const fs::path& config_path) {
    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        auto content = kelto::codegen::read_file(file.path);
        if (!content) {
            throw Failure{content.error().message};
        }
        auto compressed = kelto::codegen::brotli_compress(*content);
        if (!compressed) {
            throw Failure{file.path.string() + ": " + compressed.error().message};
        }
        emit_bytes(out, "asset_" + std::to_string(i), *compressed);
        out << "constexpr std::size_t asset_" << i << "_size = " << compressed->size() << ";\n";
        if (file.key == "/main.js") {
            hashes.push_back(kelto::codegen::csp_script_hash(
                std::string_view(reinterpret_cast<const char*>(content->data()), content->size())));
        }
    }
    out << "\nconst kelto::AssetEntry asset_table[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {" << literal(files[i].key) << ", {asset_" << i << ", asset_" << i << "_size}},\n";
    }
    if (files.empty()) {
        throw Failure{config_path.string() + ": the front-end folder " + frontend_dist + " holds no file"};
    }
    return hashes;
}

void emit_identity(std::ostream& out, const json& config, const json& package,
                   const kelto::SemanticVersion& version, const fs::path& config_path) {
    out << "    config.identity.product_name = "
        << string_expr(text_field(config, "productName", config_path)) << ";\n"
        << "    config.identity.version = " << string_expr(text_field(config, "version", config_path))
        << ";\n"
        << "    config.identity.identifier = " << string_expr(text_field(config, "identifier", config_path))
        << ";\n"
        << "    config.identity.schema = std::nullopt;\n    config.identity.main_binary_name = "
           "std::nullopt;\n"
        << "    config.package.name = " << string_expr(text_field(package, "name", config_path)) << ";\n"
        << "    config.package.version = SemanticVersion{" << version.major << "u, " << version.minor << "u, "
        << version.patch << "u, " << string_expr(version.pre_release) << ", "
        << string_expr(version.build_metadata) << "};\n"
        << "    config.package.authors = " << string_expr(text_field(package, "authors", config_path))
        << ";\n"
        << "    config.package.description = " << string_expr(text_field(package, "description", config_path))
        << ";\n"
        << "    config.package.package_name = "
        << string_expr(text_field(package, "packageName", config_path)) << ";\n";
}

// "backgroundColor": "#rrggbb", or absent or null for the engines' own background.
std::string background_expr(const json& app, const fs::path& config_path) {
    if (!app.contains("backgroundColor") || app.at("backgroundColor").is_null()) {
        return "std::nullopt";
    }
    const auto colour = kelto::codegen::parse_hex_colour(text_field(app, "backgroundColor", config_path));
    if (!colour) {
        throw Failure{config_path.string() + ": field \"backgroundColor\" must be a colour written #rrggbb"};
    }
    return "Rgb{" + std::to_string(colour->red) + "u, " + std::to_string(colour->green) + "u, " +
           std::to_string(colour->blue) + "u}";
}

void emit_app_and_security(std::ostream& out, const json& app, const fs::path& config_path) {
    const json& security = member(app, "security", config_path);
    const json& asset_protocol = member(security, "assetProtocol", config_path);
    for (const json& window : app.at("windows")) {
        out << "    config.app.windows.push_back(WindowConfig{"
            << string_expr(text_field(window, "label", config_path)) << ", "
            << string_expr(text_field(window, "url", config_path)) << "});\n";
    }
    out << "    config.app.with_global_api = " << flag(app, "withGlobalApi", config_path) << ";\n"
        << "    config.app.tray_icon = " << optional_expr(optional_text(app, "trayIcon", config_path))
        << ";\n"
        << "    config.app.macos_private_api = " << flag(app, "macOSPrivateApi", config_path) << ";\n"
        << "    config.app.enable_gtk_app_id = " << flag(app, "enableGtkAppId", config_path) << ";\n"
        << "    config.app.background_color = " << background_expr(app, config_path) << ";\n"
        << "    config.security.content_security_policy = "
        << optional_expr(optional_text(security, "csp", config_path)) << ";\n"
        << "    config.security.dev_content_security_policy = "
        << optional_expr(optional_text(security, "devCsp", config_path)) << ";\n"
        << "    config.security.disable_asset_csp_modification = "
        << flag(security, "dangerousDisableAssetCspModification", config_path) << ";\n"
        << "    config.security.freeze_prototype = " << flag(security, "freezePrototype", config_path)
        << ";\n"
        << "    config.security.asset_protocol.enabled = " << flag(asset_protocol, "enable", config_path)
        << ";\n"
        << "    config.security.asset_protocol.scope = "
        << list_expr(text_list(asset_protocol, "scope", config_path)) << ";\n"
        << "    config.security.isolation_frame = " << flag(security, "isolation", config_path) << ";\n"
        << "    config.security.inline_grants = "
        << list_expr(text_list(security, "capabilities", config_path)) << ";\n";
    if (!member(security, "headers", config_path).is_null()) {
        throw Failure{config_path.string() + ": \"app.security.headers\" is not supported; use null"};
    }
}

void emit_build_and_bundle(std::ostream& out, const json& build, const json& bundle, const json& facilities,
                           const std::vector<std::string>& icons, const fs::path& config_path) {
    out << "    config.build.frontend_dist = " << string_expr(text_field(build, "frontendDist", config_path))
        << ";\n"
        << "    config.build.dev_url = " << optional_expr(optional_text(build, "devUrl", config_path))
        << ";\n"
        << "    config.build.before_dev_command = "
        << optional_expr(optional_text(build, "beforeDevCommand", config_path)) << ";\n"
        << "    config.build.before_build_command = "
        << optional_expr(optional_text(build, "beforeBuildCommand", config_path)) << ";\n"
        << "    config.build.before_bundle_command = "
        << optional_expr(optional_text(build, "beforeBundleCommand", config_path)) << ";\n"
        << "    config.build.runner = " << optional_expr(optional_text(build, "runner", config_path))
        << ";\n";
    if (const json& features = member(build, "features", config_path); !features.is_null()) {
        out << "    config.build.features = std::vector<std::string>"
            << list_expr(text_list(build, "features", config_path)) << ";\n";
    }
    out << "    config.build.additional_watch_folders = "
        << list_expr(text_list(build, "additionalWatchFolders", config_path)) << ";\n"
        << "    config.build.remove_unused_commands = " << flag(build, "removeUnusedCommands", config_path)
        << ";\n"
        << "    config.bundle.active = " << flag(bundle, "active", config_path) << ";\n"
        << "    config.bundle.icons = " << list_expr(icons) << ";\n";
    for (const auto& [name, value] : facilities.items()) {
        out << "    config.facility_settings.emplace(" << string_expr(name) << ", "
            << string_expr(value.dump()) << ");\n";
    }
}

std::string generate(const fs::path& config_path, const std::vector<fs::path>& catalogue_files) {
    const json config = load_config(config_path);
    const fs::path base = config_path.parent_path();
    text_field(config, "productName", config_path);
    const std::string version_text = text_field(config, "version", config_path);
    text_field(config, "identifier", config_path);
    auto version = kelto::codegen::parse_semantic_version(version_text);
    if (!version) {
        throw Failure{config_path.string() + ": " + version.error().message};
    }
    const json& package = member(config, "package", config_path);
    const json& build = member(config, "build", config_path);
    const json& app = member(config, "app", config_path);
    member(member(app, "security", config_path), "assetProtocol", config_path);
    const json& bundle = member(config, "bundle", config_path);
    const json& facilities = member(config, "plugins", config_path);
    if (!member(app, "windows", config_path).is_array() || !facilities.is_object()) {
        throw Failure{config_path.string() + ": \"app.windows\" must be a list and \"plugins\" an object"};
    }
    const std::vector<std::string> icons = text_list(bundle, "icon", config_path);
    const auto icon = default_window_icon(icons, base, config_path);
    const std::string frontend_dist = text_field(build, "frontendDist", config_path);
    auto files = kelto::codegen::list_frontend(base / frontend_dist);
    if (!files) {
        throw Failure{config_path.string() + ": " + files.error().message};
    }

    std::ostringstream out;
    out << std::boolalpha;
    out << "// Generated by kelto-codegen from " << config_path.filename().string() << ". Do not edit.\n"
        << "#include <cstdint>\n#include <optional>\n#include <string>\n#include <string_view>\n\n#include "
           "\"kelto/generated.hpp\"\n\n"
        << "namespace {\n\n";
    emit_bytes(out, "window_icon_rgba", icon.rgba);
    const std::vector<std::string> hashes = emit_assets(out, *files, frontend_dist, config_path);
    out << "};\n\n}  // namespace\n\nnamespace kelto::generated {\n\n"
        << "BuiltInAssets built_in_assets() {\n    return BuiltInAssets(asset_table, " << list_expr(hashes)
        << ", {});\n}\n\n";
    out << "std::string_view application_identifier() {\n    return "
        << literal(text_field(config, "identifier", config_path)) << ";\n}\n\n";
    out << "BuiltInConfig build_config(BuiltInAssets assets) {\n    BuiltInConfig config;\n";
    emit_identity(out, config, package, *version, config_path);
    emit_app_and_security(out, app, config_path);
    emit_build_and_bundle(out, build, bundle, facilities, icons, config_path);
    out << permission_tables(config_path, catalogue_files);
    out << "    config.default_window_icon = RgbaImage{window_icon_rgba, " << icon.width << "u, "
        << icon.height << "u};\n"
        << "    config.app_icon = std::nullopt;\n"
        << "    config.assets = std::move(assets);\n"
        << "    return config;\n}\n\n}  // namespace kelto::generated\n";
    return out.str();
}

}  // namespace

// Escapes a text for a quoted string of a resource script (the quote is doubled; backslash starts an
// escape there, so it is doubled too).
std::string rc_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

// The Windows resources of the executable: the icon group made from the configuration's .ico (its
// images are kept as they are stored), the version information, and the manifest; all in US English.
std::string windows_resources(const fs::path& config_path, const fs::path& manifest,
                              const std::string& company) {
    const json config = read_json(config_path);
    const fs::path dir = config_path.parent_path();
    const std::string product = text_field(config, "productName", config_path);
    const std::string version_text = text_field(config, "version", config_path);
    auto version = kelto::codegen::parse_semantic_version(version_text);
    if (!version) {
        throw Failure{config_path.string() + ": " + version.error().message};
    }
    std::optional<fs::path> ico;
    for (const std::string& icon : text_list(member(config, "bundle", config_path), "icon", config_path)) {
        if (fs::path(icon).extension() == ".ico") {
            ico = fs::absolute(dir / icon);
        }
    }
    if (!ico || !fs::is_regular_file(*ico)) {
        throw Failure{config_path.string() + ": bundle.icon names no .ico file that exists"};
    }
    if (!fs::is_regular_file(manifest)) {
        throw Failure{manifest.string() + ": no such manifest"};
    }
    const std::string numbers = std::to_string(version->major) + "," + std::to_string(version->minor) + "," +
                                std::to_string(version->patch) + ",0";
    std::ostringstream rc;
    rc << "// Generated by kelto-codegen from " << config_path.filename().string() << ". Do not edit.\n"
       << "LANGUAGE 9, 1\n"
       << "32512 ICON " << rc_string(ico->generic_string()) << "\n"
       << "1 VERSIONINFO\n"
       << "FILEVERSION " << numbers << "\n"
       << "PRODUCTVERSION " << numbers << "\n"
       << "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\nFILEOS 0x40004\nFILETYPE 0x1\nFILESUBTYPE 0x0\n"
       << "BEGIN\n"
       << "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"000004b0\"\n    BEGIN\n"
       << "      VALUE \"CompanyName\", " << rc_string(company) << "\n"
       << "      VALUE \"FileDescription\", " << rc_string(product) << "\n"
       << "      VALUE \"FileVersion\", " << rc_string(version_text) << "\n"
       << "      VALUE \"ProductName\", " << rc_string(product) << "\n"
       << "      VALUE \"ProductVersion\", " << rc_string(version_text) << "\n"
       << "    END\n  END\n"
       << "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x0, 0x4B0\n  END\n"
       << "END\n"
       << "1 24 " << rc_string(fs::absolute(manifest).generic_string()) << "\n";
    return rc.str();
}

void write_atomically(const fs::path& path, const std::string& text) {
    // Write to a temporary name first so that a failed run never leaves a half-written file.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        if (!out.flush()) {
            throw Failure{"cannot write " + temporary.string()};
        }
    }
    fs::rename(temporary, path);
}

namespace {

struct Options {
    std::optional<fs::path> config_path;
    std::optional<fs::path> output_path;
    std::vector<fs::path> catalogue_files;
    std::optional<fs::path> resources_path;
    std::optional<fs::path> manifest_path;
    std::string company;
    std::optional<fs::path> brotli_path;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--config") {
            options.config_path = argv[i + 1];
        } else if (option == "--output") {
            options.output_path = argv[i + 1];
        } else if (option == "--catalogue") {
            options.catalogue_files.emplace_back(argv[i + 1]);
        } else if (option == "--windows-resources") {
            options.resources_path = argv[i + 1];
        } else if (option == "--manifest") {
            options.manifest_path = argv[i + 1];
        } else if (option == "--company") {
            options.company = argv[i + 1];
        } else if (option == "--brotli-tables") {
            options.brotli_path = argv[i + 1];
        }
    }
    return options;
}

int write_brotli_tables(const fs::path& path) {
    auto source = kelto::codegen::brotli_tables_source();
    if (!source) {
        std::cerr << "kelto-codegen: error: " << source.error().message << "\n";
        return 1;
    }
    try {
        write_atomically(path, *source);
    } catch (const Failure& failure) {
        std::cerr << "kelto-codegen: error: " << failure.message << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    if (options.brotli_path && !options.config_path) {
        return write_brotli_tables(*options.brotli_path);
    }
    if (!options.config_path || (!options.output_path && !options.resources_path) ||
        (options.resources_path && !options.manifest_path)) {
        std::cerr
            << "usage: kelto-codegen --config <file.json> --output <file.cpp>\n"
               "       kelto-codegen --config <file.json> --windows-resources <file.rc> --manifest <file>"
               " --company <name>\n";
        return 2;
    }
    try {
        if (options.output_path) {
            write_atomically(*options.output_path, generate(*options.config_path, options.catalogue_files));
        }
        if (options.resources_path) {
            write_atomically(
                *options.resources_path,
                windows_resources(*options.config_path, *options.manifest_path, options.company));
        }
    } catch (const Failure& failure) {
        std::cerr << "kelto-codegen: error: " << failure.message << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "kelto-codegen: error: " << options.config_path->string() << ": " << error.what()
                  << "\n";
        return 1;
    }
    return 0;
}
