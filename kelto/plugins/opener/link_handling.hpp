// The opener's page script of the link handling.
#pragma once

#include <string_view>

namespace kelto {

extern const std::string_view kLinkHandlingScript;

}  // namespace kelto
