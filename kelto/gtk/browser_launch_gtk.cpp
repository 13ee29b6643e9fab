#include "browser_launch_gtk.hpp"

#include <gtk/gtk.h>

#include "engine_environment.hpp"
#include "gobject_ptr.hpp"

namespace kelto::gtk {

void launch_default_browser(const std::string& url) {
    // https://docs.gtk.org/gdk3/method.Display.get_app_launch_context.html: the context carries the
    // display, the screen and the time of the latest event as the launch's startup notification.
    GdkDisplay* display = gdk_display_get_default();
    GObjectPtr<GdkAppLaunchContext> context(display != nullptr ? gdk_display_get_app_launch_context(display)
                                                               : nullptr);
    GAppLaunchContext* launch = context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr;
    if (launch != nullptr) {
        for (const char* variable : kEngineOnlyVariables) {
            g_app_launch_context_unsetenv(launch, variable);
        }
    }
    g_app_info_launch_default_for_uri(url.c_str(), launch, nullptr);
}

}  // namespace kelto::gtk
