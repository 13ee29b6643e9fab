#include "permissions.hpp"

#include <algorithm>
#include <set>

namespace kelto::codegen {
namespace {

using nlohmann::json;

kelto::Result<std::vector<std::string>> strings(const json& document, const char* key,
                                                const std::string& source, bool required = true) {
    if (!document.contains(key)) {
        if (required) {
            return kelto::fail(kelto::Error::Kind::invalid, source + ": missing field \"" + key + "\"");
        }
        return std::vector<std::string>{};
    }
    const json& value = document.at(key);
    if (!value.is_array() ||
        !std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); })) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           source + ": field \"" + key + "\" must be a list of strings");
    }
    return value.get<std::vector<std::string>>();
}

kelto::Result<std::vector<std::map<std::string, std::string>>> scope_list(const json& list,
                                                                          const std::string& source) {
    std::vector<std::map<std::string, std::string>> out;
    if (!list.is_array()) {
        return kelto::fail(kelto::Error::Kind::invalid, source + ": a scope must hold lists of objects");
    }
    for (const json& item : list) {
        if (!item.is_object()) {
            return kelto::fail(kelto::Error::Kind::invalid, source + ": a scope entry must be an object");
        }
        std::map<std::string, std::string> entry;
        for (const auto& [k, v] : item.items()) {
            if (!v.is_string()) {
                return kelto::fail(kelto::Error::Kind::invalid, source + ": scope values must be strings");
            }
            entry.emplace(k, v.get<std::string>());
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// "plugin:<facility>|<command>", the name pages call a command by.
std::string command_name(std::string_view facility, std::string_view command) {
    return std::string("plugin:").append(facility).append("|").append(command);
}

}  // namespace

std::string permission_name(std::string_view prefix, std::string_view command) {
    std::string name(prefix);
    name += '-';
    for (char c : command) {
        name.push_back(c == '_' ? '-' : c);
    }
    return name;
}

namespace {

// One permission of a catalogue entry's "permissions" list.
kelto::Result<Permission> parse_permission(const json& item, const std::string& source) {
    if (!item.is_object() || !item.contains("identifier") || !item.at("identifier").is_string()) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           source + ": a permission needs a string \"identifier\"");
    }
    Permission permission;
    permission.identifier = item.at("identifier").get<std::string>();
    auto allow = strings(item, "commands_allow", source, false);
    auto deny = strings(item, "commands_deny", source, false);
    if (!allow || !deny) {
        return std::unexpected(!allow ? allow.error() : deny.error());
    }
    permission.allow_commands = std::move(*allow);
    permission.deny_commands = std::move(*deny);
    if (item.contains("scope")) {
        const json& scope = item.at("scope");
        auto allowed = scope_list(scope.value("allow", json::array()), source);
        auto denied = scope_list(scope.value("deny", json::array()), source);
        if (!allowed || !denied) {
            return std::unexpected(!allowed ? allowed.error() : denied.error());
        }
        permission.scope = {std::move(*allowed), std::move(*denied)};
    }
    return permission;
}

// The allow-<command> and deny-<command> permissions that every listed command brings.
kelto::Result<void> add_command_permissions(CatalogueEntry& entry, const std::string& source) {
    for (const auto& command : entry.commands) {
        for (const char* prefix : {"allow", "deny"}) {
            Permission permission{permission_name(prefix, command), {}, {}, {}};
            (prefix[0] == 'a' ? permission.allow_commands : permission.deny_commands).push_back(command);
            if (!entry.permissions.emplace(permission.identifier, permission).second) {
                return kelto::fail(kelto::Error::Kind::invalid,
                                   source + ": command \"" + command + "\" is listed twice");
            }
        }
    }
    return {};
}

}  // namespace

kelto::Result<CatalogueEntry> parse_catalogue_entry(const json& document, const std::string& source) {
    if (!document.is_object() || !document.contains("key") || !document.at("key").is_string()) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           source + ": a catalogue entry needs a string \"key\"");
    }
    CatalogueEntry entry;
    entry.key = document.at("key").get<std::string>();
    if (document.contains("facility") && document.at("facility").is_string()) {
        entry.facility = document.at("facility").get<std::string>();
    }
    auto commands = strings(document, "commands", source);
    auto default_set = strings(document, "default", source);
    if (!commands) {
        return std::unexpected(commands.error());
    }
    if (!default_set) {
        return std::unexpected(default_set.error());
    }
    entry.commands = std::move(*commands);
    entry.default_set = std::move(*default_set);
    if (!entry.commands.empty() && !entry.facility) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           source + ": an entry with commands needs a \"facility\"");
    }
    if (auto added = add_command_permissions(entry, source); !added) {
        return std::unexpected(added.error());
    }
    if (document.contains("permissions")) {
        for (const json& item : document.at("permissions")) {
            auto permission = parse_permission(item, source);
            if (!permission) {
                return std::unexpected(permission.error());
            }
            if (!entry.permissions.emplace(permission->identifier, *permission).second) {
                return kelto::fail(
                    kelto::Error::Kind::invalid,
                    source + ": permission \"" + permission->identifier + "\" is defined twice");
            }
        }
    }
    return entry;
}

kelto::Result<Grant> parse_grant(const json& document, const std::string& source) {
    if (!document.is_object()) {
        return kelto::fail(kelto::Error::Kind::invalid, source + ": a grant must be an object");
    }
    Grant grant;
    grant.identifier = document.value("identifier", std::string("grant"));
    auto windows = strings(document, "windows", source);
    auto webviews = strings(document, "webviews", source, false);
    auto remote = strings(document, "remote", source, false);
    auto permissions = strings(document, "permissions", source);
    for (const auto* list : {&windows, &webviews, &remote, &permissions}) {
        if (!*list) {
            return std::unexpected(list->error());
        }
    }
    grant.windows = std::move(*windows);
    grant.webviews = std::move(*webviews);
    grant.remote_urls = std::move(*remote);
    grant.permissions = std::move(*permissions);
    grant.local = document.value("local", false);
    for (const auto& pattern : grant.windows) {
        if (auto valid = validate_label_pattern(pattern); !valid) {
            return kelto::fail(kelto::Error::Kind::invalid, source + ": " + valid.error().message);
        }
    }
    return grant;
}

kelto::Result<void> validate_label_pattern(std::string_view pattern) {
    if (pattern.empty()) {
        return kelto::fail(kelto::Error::Kind::invalid, "an empty window pattern");
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '[') {
            const auto close = pattern.find(']', i + 1);
            if (close == std::string_view::npos || close == i + 1) {
                return kelto::fail(kelto::Error::Kind::invalid,
                                   "window pattern \"" + std::string(pattern) + "\" has an unclosed class");
            }
            i = close;
        } else if (pattern[i] == ']') {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "window pattern \"" + std::string(pattern) + "\" has a stray ']'");
        }
    }
    return {};
}

namespace {

using ReachedPermission = std::pair<const CatalogueEntry*, const Permission*>;

// Expands one grant's references depth first into the permissions they name; `reached` keeps each
// permission once and stops cycles through sets.
class GrantExpansion {
  public:
    explicit GrantExpansion(const std::map<std::string, const CatalogueEntry*>& by_key) : by_key_(by_key) {}

    kelto::Result<void> expand(const CatalogueEntry* owner, const std::string& reference) {
        const CatalogueEntry* entry = owner;
        std::string identifier = reference;
        if (const auto colon = reference.rfind(':'); colon != std::string::npos) {
            auto it = by_key_.find(reference.substr(0, colon));
            if (it == by_key_.end()) {
                return kelto::fail(kelto::Error::Kind::invalid,
                                   "\"" + reference + "\" names no catalogue entry");
            }
            entry = it->second;
            identifier = reference.substr(colon + 1);
        }
        if (entry == nullptr) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "\"" + reference + "\" must name its catalogue entry");
        }
        if (!reached_.emplace(entry, identifier).second) {
            return {};
        }
        if (identifier == "default") {
            for (const auto& member : entry->default_set) {
                if (auto done = expand(entry, member); !done) {
                    return done;
                }
            }
            return {};
        }
        auto permission = entry->permissions.find(identifier);
        if (permission == entry->permissions.end()) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "\"" + entry->key + ":" + identifier + "\" is not in the catalogue");
        }
        permissions_.emplace_back(entry, &permission->second);
        return {};
    }

    const std::vector<ReachedPermission>& permissions() const { return permissions_; }

  private:
    const std::map<std::string, const CatalogueEntry*>& by_key_;
    std::set<std::pair<const CatalogueEntry*, std::string>> reached_;
    std::vector<ReachedPermission> permissions_;
};

// Adds the records of one grant for every command and scope its permissions hold.
void add_to_tables(PermissionTables& tables, const Grant& grant,
                   const std::vector<ReachedPermission>& permissions) {
    std::vector<GrantRecord> records;
    if (grant.local) {
        records.push_back({ContentKind::local, {}, grant.windows, grant.webviews, std::nullopt});
    }
    if (!grant.remote_urls.empty()) {
        records.push_back(
            {ContentKind::remote, grant.remote_urls, grant.windows, grant.webviews, std::nullopt});
    }
    for (const auto& [entry, permission] : permissions) {
        const std::string facility = entry->facility.value_or(entry->key);
        for (const auto& command : permission->allow_commands) {
            auto& list = tables.allowed_commands[command_name(facility, command)];
            list.insert(list.end(), records.begin(), records.end());
        }
        for (const auto& command : permission->deny_commands) {
            auto& list = tables.denied_commands[command_name(facility, command)];
            list.insert(list.end(), records.begin(), records.end());
        }
        if (!permission->scope.allow.empty() || !permission->scope.deny.empty()) {
            auto& scope = tables.facility_scopes[facility];
            scope.allow.insert(scope.allow.end(), permission->scope.allow.begin(),
                               permission->scope.allow.end());
            scope.deny.insert(scope.deny.end(), permission->scope.deny.begin(), permission->scope.deny.end());
        }
    }
}

}  // namespace

kelto::Result<PermissionTables> resolve_permissions(const std::vector<CatalogueEntry>& catalogue,
                                                    const std::vector<Grant>& grants) {
    std::map<std::string, const CatalogueEntry*> by_key;
    for (const auto& entry : catalogue) {
        if (!by_key.emplace(entry.key, &entry).second) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "catalogue key \"" + entry.key + "\" is defined twice");
        }
    }
    PermissionTables tables;
    for (const auto& grant : grants) {
        GrantExpansion expansion(by_key);
        for (const auto& reference : grant.permissions) {
            if (auto done = expansion.expand(nullptr, reference); !done) {
                return kelto::fail(kelto::Error::Kind::invalid,
                                   "grant \"" + grant.identifier + "\": " + done.error().message);
            }
        }
        add_to_tables(tables, grant, expansion.permissions());
    }
    return tables;
}

}  // namespace kelto::codegen
