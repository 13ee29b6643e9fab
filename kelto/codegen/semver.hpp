// Strict semantic-version parsing (MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading zeros).
#pragma once

#include "kelto/error.hpp"

#include <expected>
#include <string>
#include <string_view>

#include "kelto/config.hpp"

namespace kelto::codegen {

kelto::Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace kelto::codegen
