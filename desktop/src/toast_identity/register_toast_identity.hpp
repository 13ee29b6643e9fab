#pragma once

#include <string_view>

namespace dovrenna {

// Writes the toast identity of `identifier` (display name, and the icon when the notification icon
// lies beside the executable) for the current user by running reg.exe up to twice, waiting for each
// run. Never fails; does nothing where the platform takes the identity from elsewhere.
void register_toast_identity(std::string_view identifier);

// Makes the running executable the current user's handler of the URI scheme `identifier` (the
// notifications' protocol activation) through the registry API, every value written again at each
// start so that a moved or reinstalled program is the one started. Never fails; does nothing where
// notifications are not activated through a URI.
void register_activation_scheme(std::string_view identifier);

}  // namespace dovrenna
