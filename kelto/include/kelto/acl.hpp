// The check that every page-side command call passes, against the resolved permission tables.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kelto/config.hpp"

namespace kelto {

// Who makes a call: the kind of content, its URL, and the labels of its window and web view.
struct CallSource {
    ContentKind content = ContentKind::local;
    std::string_view url;
    std::string_view window_label;
    std::string_view webview_label;
};

// Glob matching of labels and URL patterns: "*" any text, "?" one character, "[...]" a class.
bool glob_match(std::string_view pattern, std::string_view text);

// "Command <name> not allowed by ACL": the text a refused call fails with.
std::string refusal_text(std::string_view command);

// Allowed when a grant record of the command applies to the source and no denial does. The error is
// the text the page's call fails with: "Command <name> not allowed by ACL".
std::expected<void, std::string> check_command(const PermissionTables& tables, std::string_view command,
                                               const CallSource& source);

// The opener's URL scope: allowed when the URL matches an allowed pattern and no denied one. The error
// is "Not allowed to open url <url>".
std::expected<void, std::string> check_opener_url(const PermissionTables& tables, std::string_view url);

}  // namespace kelto
