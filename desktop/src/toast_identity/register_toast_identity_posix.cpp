#include "register_toast_identity.hpp"

namespace dovrenna {

// The freedesktop notification server takes the name and icon from each notification (its
// desktop-entry hint and icon path); there is nothing to register.
void register_toast_identity(std::string_view /*identifier*/) {}

}  // namespace dovrenna
