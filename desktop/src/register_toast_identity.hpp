#pragma once

namespace dovrenna {

// Writes the toast identity (display name, and the icon when notif-logo.png lies beside the
// executable) for the current user by running reg.exe up to twice, waiting for each run. Never fails;
// does nothing where the platform takes the identity from elsewhere.
void register_toast_identity();

}  // namespace dovrenna
