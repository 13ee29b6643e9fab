// Entry points of the code that kelto-codegen writes for a program at build time.
#pragma once

#include <string_view>

#include "kelto/config.hpp"

namespace kelto::generated {

// The built-in front-end table: every file of the configured front-end folder, Brotli-compressed.
BuiltInAssets built_in_assets();

// The application identifier of the record, without building it (for what comes before the record).
std::string_view application_identifier();

// The complete configuration record, taking over `assets`.
BuiltInConfig build_config(BuiltInAssets assets);

}  // namespace kelto::generated
