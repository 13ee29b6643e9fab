// A Wayland compositor asked by the program itself to activate a window (xdg-activation-v1), for when
// the token that came with a request is one the compositor refused (sway refuses the token mako asks
// for a click, its surface never having the keyboard) or none came.
#pragma once

#include <gtk/gtk.h>

namespace kelto::gtk {

// Asks for a token of the program's own (no seat serial, no surface: the kind a compositor may grant a
// program by itself) and activates `window` with it; the compositor then does what its policy says
// (wlroots grants such a token and sway focuses the window or marks it urgent; a compositor that has
// already brought the window forward leaves it so). Blocks for the compositor's answer, on a queue
// of its own. Nothing on other displays, or on a compositor without xdg-activation. UI thread.
void request_activation(GtkWindow* window);

}  // namespace kelto::gtk
