// The keys players expect of a browser window: F5 and Ctrl+R reload; Ctrl+plus, Ctrl+minus, Ctrl+0 and
// Ctrl+wheel (when the page leaves it) zoom; F11 toggles full screen (and ends a page's own); Esc is
// the page's; Alt+Left and the mouse's back button go back from another site's page to the game. The context
// menu keeps only the editing and link entries; developer tools only in debug builds.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"

namespace kelto::gtk {

class BrowserKeys {
  public:
    // `home_url`: the window's content, whose origin's pages keep Alt+Left and the back button.
    BrowserKeys(GtkWindow* window, WebKitWebView* view, std::string home_url);
    BrowserKeys(const BrowserKeys&) = delete;
    BrowserKeys& operator=(const BrowserKeys&) = delete;

  private:
    static gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data);
    static gboolean on_key_release(GtkWidget* window, GdkEventKey* event, gpointer data);
    static gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer data);
    static gboolean on_focus_out(GtkWidget* window, GdkEventFocus* event, gpointer data);
    static gboolean on_scroll(GtkWidget* window, GdkEventScroll* event, gpointer data);
    static gboolean on_page_fullscreen(WebKitWebView* view, gpointer data);
    static gboolean on_page_fullscreen_left(WebKitWebView* view, gpointer data);
    static gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event, gpointer data);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, gpointer data);
    void zoom(int direction);

    // Goes back when the page shown is not the home origin's; false when the keys stay the page's.
    bool go_back_home();

    GtkWindow* window_;  // owns `view_` and, through its state, this object
    WebKitWebView* view_;
    std::string home_url_;
    bool fullscreen_ = false;
    bool page_fullscreen_ = false;  // the page asked for it (requestFullscreen)
    std::set<guint16> held_;        // hardware keys pressed and not yet released
    double scroll_ = 0;             // smooth-scroll distance not yet turned into zoom steps
    std::vector<SignalConnection> connections_;
};

}  // namespace kelto::gtk
