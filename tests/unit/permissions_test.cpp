// The permission catalogue and the program's grant, resolved as the build resolves them, against the
// tables the program must end up with; and the generated record carrying the same tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "kelto/generated.hpp"
#include "permissions.hpp"

namespace {

namespace fs = std::filesystem;
const fs::path kSource = DOVRENNA_SOURCE_DIR;

nlohmann::json load(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

std::vector<kelto::codegen::CatalogueEntry> catalogue() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kSource / "kelto/permissions")) {
        files.push_back(entry.path());
    }
    files.push_back(kSource / "kelto/plugins/notification/permissions.json");
    files.push_back(kSource / "kelto/plugins/opener/permissions.json");
    std::vector<kelto::codegen::CatalogueEntry> entries;
    for (const auto& file : files) {
        auto entry = kelto::codegen::parse_catalogue_entry(load(file), file.string());
        EXPECT_TRUE(entry) << entry.error().message;
        entries.push_back(*entry);
    }
    return entries;
}

kelto::PermissionTables resolved() {
    auto grant =
        kelto::codegen::parse_grant(load(kSource / "desktop/permissions/default.json"), "default.json");
    EXPECT_TRUE(grant);
    auto tables = kelto::codegen::resolve_permissions(catalogue(), {*grant});
    EXPECT_TRUE(tables) << tables.error().message;
    return *tables;
}

std::set<std::string> commands_of(const kelto::PermissionTables& tables, const std::string& facility) {
    std::set<std::string> out;
    const std::string prefix = "plugin:" + facility + "|";
    for (const auto& [name, records] : tables.allowed_commands) {
        if (name.starts_with(prefix)) {
            out.insert(name.substr(prefix.size()));
        }
    }
    return out;
}

TEST(PermissionCatalogue, HoldsEveryFacilityWithItsDerivedPermissions) {
    const auto entries = catalogue();
    ASSERT_EQ(entries.size(), 12u);
    std::size_t permissions = 0;
    std::map<std::string, std::size_t> commands;
    for (const auto& entry : entries) {
        permissions += entry.permissions.size();
        commands[entry.key] = entry.commands.size();
    }
    EXPECT_EQ(permissions, 365u);
    EXPECT_EQ(commands, (std::map<std::string, std::size_t>{{"core", 0},
                                                            {"core:app", 15},
                                                            {"core:event", 4},
                                                            {"core:image", 5},
                                                            {"core:menu", 22},
                                                            {"core:path", 8},
                                                            {"core:resources", 1},
                                                            {"core:tray", 12},
                                                            {"core:webview", 18},
                                                            {"core:window", 78},
                                                            {"notification", 16},
                                                            {"opener", 3}}));
    EXPECT_EQ(kelto::codegen::permission_name("allow", "set_title"), "allow-set-title");
}

TEST(PermissionResolution, GivesTheNinetyFourLocalGrantsForWindowMain) {
    const auto tables = resolved();
    ASSERT_EQ(tables.allowed_commands.size(), 94u);
    for (const auto& [name, records] : tables.allowed_commands) {
        ASSERT_EQ(records.size(), 1u) << name;
        EXPECT_EQ(records[0].content, kelto::ContentKind::local) << name;
        EXPECT_EQ(records[0].window_patterns, std::vector<std::string>{"main"}) << name;
        EXPECT_TRUE(records[0].webview_patterns.empty()) << name;
        EXPECT_TRUE(records[0].remote_url_patterns.empty()) << name;
        EXPECT_FALSE(records[0].scope_key) << name;
    }
    using Set = std::set<std::string>;
    EXPECT_EQ(commands_of(tables, "app"),
              (Set{"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", "kelto_version", "version"}));
    EXPECT_EQ(commands_of(tables, "event"), (Set{"emit", "emit_to", "listen", "unlisten"}));
    EXPECT_EQ(commands_of(tables, "image"), (Set{"from_bytes", "from_path", "new", "rgba", "size"}));
    EXPECT_EQ(commands_of(tables, "menu").size(), 22u);
    EXPECT_EQ(commands_of(tables, "opener"), (Set{"open_url", "reveal_item_in_dir"}));
    EXPECT_EQ(commands_of(tables, "path"), (Set{"basename", "dirname", "extname", "is_absolute", "join",
                                                "normalize", "resolve", "resolve_directory"}));
    EXPECT_EQ(commands_of(tables, "resources"), (Set{"close"}));
    EXPECT_EQ(commands_of(tables, "tray").size(), 12u);
    EXPECT_EQ(commands_of(tables, "webview"),
              (Set{"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
    EXPECT_EQ(commands_of(tables, "window"),
              (Set{"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                   "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                   "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                   "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                   "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                   "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                   "scale_factor",       "scene_identifier",   "theme",           "title"}));
    EXPECT_TRUE(commands_of(tables, "notification").empty());
    for (const char* refused :
         {"plugin:window|set_title", "plugin:window|close", "plugin:opener|open_path", "plugin:app|app_hide",
          "plugin:webview|print", "plugin:notification|notify"}) {
        EXPECT_FALSE(tables.allowed_commands.contains(refused)) << refused;
    }
    EXPECT_TRUE(tables.denied_commands.empty());
    EXPECT_TRUE(tables.command_scopes.empty());
    ASSERT_EQ(tables.facility_scopes.size(), 1u);
    const auto& opener = tables.facility_scopes.at("opener");
    std::vector<std::string> urls;
    for (const auto& entry : opener.allow) {
        ASSERT_EQ(entry.size(), 1u);
        urls.push_back(entry.at("url"));
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(opener.deny.empty());
}

TEST(PermissionResolution, TheGeneratedRecordCarriesTheResolvedTables) {
    const auto expected = resolved();
    const auto config = kelto::generated::build_config(kelto::generated::built_in_assets());
    ASSERT_EQ(config.permissions.allowed_commands.size(), expected.allowed_commands.size());
    for (const auto& [name, records] : expected.allowed_commands) {
        ASSERT_TRUE(config.permissions.allowed_commands.contains(name)) << name;
        EXPECT_EQ(config.permissions.allowed_commands.at(name)[0].window_patterns,
                  records[0].window_patterns);
    }
    EXPECT_TRUE(config.permissions.denied_commands.empty());
    EXPECT_EQ(config.permissions.facility_scopes.at("opener").allow.size(), 4u);
}

TEST(PermissionResolution, BrokenReferencesAndPatternsAreBuildErrors) {
    auto entries = catalogue();
    kelto::codegen::Grant grant{"g", {"main"}, {}, true, {}, {"core:nothing:default"}};
    EXPECT_FALSE(kelto::codegen::resolve_permissions(entries, {grant}));
    grant.permissions = {"opener:allow-fly"};
    EXPECT_FALSE(kelto::codegen::resolve_permissions(entries, {grant}));
    EXPECT_FALSE(kelto::codegen::validate_label_pattern("ma[in"));
    EXPECT_FALSE(kelto::codegen::validate_label_pattern(""));
    EXPECT_TRUE(kelto::codegen::validate_label_pattern("main"));
    EXPECT_TRUE(kelto::codegen::validate_label_pattern("win-[0-9]*"));
}

}  // namespace
