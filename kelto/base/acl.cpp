#include "kelto/acl.hpp"

#include <algorithm>

namespace kelto {
namespace {

// Matches one "[...]" class at the start of `pattern` against `c`; returns the class length or 0
// for a malformed class (which then matches literally).
std::size_t match_class(std::string_view pattern, char c, bool& matched) {
    const auto close = pattern.find(']', 2);
    if (close == std::string_view::npos) {
        return 0;
    }
    std::string_view body = pattern.substr(1, close - 1);
    const bool negated = !body.empty() && (body[0] == '!' || body[0] == '^');
    if (negated) {
        body.remove_prefix(1);
    }
    bool in = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i + 2 < body.size() && body[i + 1] == '-') {
            in = in || (c >= body[i] && c <= body[i + 2]);
            i += 2;
        } else {
            in = in || c == body[i];
        }
    }
    matched = in != negated;
    return close + 1;
}

bool record_applies(const GrantRecord& record, const CallSource& source) {
    if (record.content != source.content) {
        return false;
    }
    if (record.content == ContentKind::remote &&
        std::none_of(record.remote_url_patterns.begin(), record.remote_url_patterns.end(),
                     [&](const std::string& p) { return glob_match(p, source.url); })) {
        return false;
    }
    const bool window = std::any_of(record.window_patterns.begin(), record.window_patterns.end(),
                                    [&](const std::string& p) { return glob_match(p, source.window_label); });
    const bool webview =
        std::any_of(record.webview_patterns.begin(), record.webview_patterns.end(),
                    [&](const std::string& p) { return glob_match(p, source.webview_label); });
    return window || webview;
}

bool any_applies(const std::vector<GrantRecord>& records, const CallSource& source) {
    return std::any_of(records.begin(), records.end(),
                       [&](const GrantRecord& r) { return record_applies(r, source); });
}

}  // namespace

std::string refusal_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point for the last "*": linear in practice, never exponential.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        bool advanced = false;
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                star = p++;
                resume = t;
                continue;
            }
            if (pattern[p] == '[') {
                bool matched = false;
                const std::size_t length = match_class(pattern.substr(p), text[t], matched);
                if (length == 0 ? text[t] == '[' : matched) {
                    p += length == 0 ? 1 : length;
                    ++t;
                    advanced = true;
                }
            } else if (pattern[p] == '?' || pattern[p] == text[t]) {
                ++p;
                ++t;
                advanced = true;
            }
        }
        if (!advanced) {
            if (star == std::string_view::npos) {
                return false;
            }
            p = star + 1;
            t = ++resume;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::expected<void, std::string> check_command(const PermissionTables& tables, std::string_view command,
                                               const CallSource& source) {
    const std::string refusal = refusal_text(command);
    if (auto denied = tables.denied_commands.find(std::string(command));
        denied != tables.denied_commands.end() && any_applies(denied->second, source)) {
        return std::unexpected(refusal);
    }
    auto allowed = tables.allowed_commands.find(std::string(command));
    if (allowed == tables.allowed_commands.end() || !any_applies(allowed->second, source)) {
        return std::unexpected(refusal);
    }
    return {};
}

std::expected<void, std::string> check_opener_url(const PermissionTables& tables, std::string_view url) {
    const std::string refusal = "Not allowed to open url " + std::string(url);
    auto scope = tables.facility_scopes.find("opener");
    if (scope == tables.facility_scopes.end()) {
        return std::unexpected(refusal);
    }
    auto matches = [&](const std::vector<std::map<std::string, std::string>>& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) {
            auto pattern = entry.find("url");
            return pattern != entry.end() && glob_match(pattern->second, url);
        });
    };
    if (matches(scope->second.deny) || !matches(scope->second.allow)) {
        return std::unexpected(refusal);
    }
    return {};
}

}  // namespace kelto
