#pragma once

#include "kelto/error.hpp"

#include <expected>
#include <string>

namespace kelto::codegen {

// C++ source defining the Brotli static data that kelto/brotli_tables.hpp declares.
kelto::Result<std::string> brotli_tables_source();

}  // namespace kelto::codegen
