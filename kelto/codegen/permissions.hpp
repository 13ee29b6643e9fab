// The command-permission catalogue and its resolution against the program's grants, done once at
// build time; the shell only ever sees the resolved tables.
#pragma once

#include "kelto/error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelto/config.hpp"

namespace kelto::codegen {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow_commands;
    std::vector<std::string> deny_commands;
    ScopeLists scope;
};

// One entry of the catalogue: a facility's commands, their derived allow-/deny- permissions, any
// further permissions, and the default set.
struct CatalogueEntry {
    std::string key;                      // "core:window", "opener", "core"
    std::optional<std::string> facility;  // the facility in command names; none for a set of sets
    std::vector<std::string> commands;
    std::vector<std::string> default_set;
    std::map<std::string, Permission> permissions;  // by identifier
};

struct Grant {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote_urls;
    std::vector<std::string> permissions;
};

// `source` names the file in error messages.
kelto::Result<CatalogueEntry> parse_catalogue_entry(const nlohmann::json& document,
                                                    const std::string& source);
kelto::Result<Grant> parse_grant(const nlohmann::json& document, const std::string& source);

// "allow-set-title" for "set_title".
std::string permission_name(std::string_view prefix, std::string_view command);

// A glob pattern of window or web-view labels: "*", "?" and "[...]" classes; fails on a malformed one.
kelto::Result<void> validate_label_pattern(std::string_view pattern);

// Expands every grant through the catalogue into the tables the shell checks.
kelto::Result<PermissionTables> resolve_permissions(const std::vector<CatalogueEntry>& catalogue,
                                                    const std::vector<Grant>& grants);

}  // namespace kelto::codegen
