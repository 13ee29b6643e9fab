// How the internal origin maps a request path to a built-in file. Pure, so that it is tested (and
// fuzzed) without a web view.
#pragma once

#include <string>
#include <string_view>

#include "kelto/assets.hpp"

namespace kelto {

// The key of the file that answers `path` (the URL's path, possibly still carrying a query or a
// fragment): cut at "?" or "#", drop one trailing "/", percent-decode (invalid UTF-8 becomes U+FFFD),
// drop one leading "/", empty means "index.html"; then the path itself, the path + ".html", the
// path + "/index.html", and finally "index.html". Always a key of `assets` when it has "/index.html".
std::string asset_key_for_path(std::string_view path, const BuiltInAssets& assets);

// The path of a request to the internal origin, with its query and fragment: everything from the
// first "/" after the authority ("/" when there is none).
std::string_view request_path_of(std::string_view uri);

// The content type that goes with a key's extension.
std::string_view content_type_for(std::string_view key);

}  // namespace kelto
