#pragma once

#include <string_view>

namespace dovrenna {

// Writes the toast identity of `identifier` (display name, and the icon when the notification icon
// lies beside the executable) for the current user by running reg.exe up to twice, waiting for each
// run. Never fails; does nothing where the platform takes the identity from elsewhere.
void register_toast_identity(std::string_view identifier);

}  // namespace dovrenna
