// Opening a page in the user's default browser, as the desktop's launcher does.
#pragma once

#include <string>

namespace kelto::gtk {

// UI thread only: starts the default handler of `url`'s scheme with the default display's launch
// context, which gives the browser an activation token (Wayland) or a startup id (X11), so that the
// desktop brings it to the front instead of only announcing it ("… is ready" on GNOME), and without
// the variables that only this program's engine wants. A failure is silent.
void launch_default_browser(const std::string& url);

}  // namespace kelto::gtk
