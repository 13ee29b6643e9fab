// Bringing a window forward as the desktop allows it: with the activation token (Wayland's
// xdg-activation) or startup id (X11) that came with the request, and the running instance's
// GApplication, through which a later start hands over its own.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "gobject_ptr.hpp"

namespace kelto::gtk {

// A GApplication under `identifier` whose activations carry the starting process's token: a later
// start sends XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID from its environment in the platform data
// ("activation-token", "desktop-startup-id", the keys GTK's own applications use), and the running
// instance keeps them for take_activation_token().
GObjectPtr<GApplication> make_single_instance_application(const std::string& identifier);

// The token that came with the activation being emitted (from before "activate" to its end), for a
// display of Wayland or X11; empty when none came. Taking it forgets it.
std::string take_activation_token(GApplication& application, bool wayland);

// Which of the two a display takes: Wayland's compositor knows only xdg-activation tokens, an X11
// window manager only startup ids; either stands in for the other when it alone came (desktops set
// both to the same text).
std::string_view pick_activation_token(bool wayland, std::string_view activation_token,
                                       std::string_view startup_id);

// Presents `window` (UI thread), first handing `activation_token` to the display when there is one:
// as the window's startup id on X11 (_NET_STARTUP_ID, with the time it may carry), as the token of
// the next activation request on Wayland.
void present_window(GtkWindow* window, std::string_view activation_token);

}  // namespace kelto::gtk
