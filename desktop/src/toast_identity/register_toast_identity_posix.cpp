#include "register_toast_identity.hpp"

namespace dovrenna {

// The freedesktop notification server takes the name and icon from each notification (its
// desktop-entry hint and icon path); there is nothing to register.
void register_toast_identity(std::string_view /*identifier*/) {}

// A click on a notification reaches the running program from the notification server itself, never
// through a URI.
void register_activation_scheme(std::string_view /*identifier*/) {}

}  // namespace dovrenna
