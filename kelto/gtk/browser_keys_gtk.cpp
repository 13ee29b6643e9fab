#include "browser_keys_gtk.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "recovery_policy.hpp"

namespace kelto::gtk {
namespace {

enum class Command { none, reload, zoom_in, zoom_out, zoom_reset, fullscreen };

// Esc is not among them: it belongs to the page, as in browsers, also in F11's full screen; in a
// page's own full screen (requestFullscreen) the engine takes it and tells the page it has left.
Command command_for(guint keyval, bool control) {
    switch (keyval) {
        case GDK_KEY_F5:
            return Command::reload;
        case GDK_KEY_F11:
            return Command::fullscreen;
        default:
            break;
    }
    if (!control) {
        return Command::none;
    }
    switch (keyval) {
        case GDK_KEY_r:
        case GDK_KEY_R:
            return Command::reload;
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            return Command::zoom_in;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            return Command::zoom_out;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert:
            return Command::zoom_reset;
        default:
            return Command::none;
    }
}

// Latin-1 keyvals are the Latin letters, digits and signs that shortcuts are named by.
bool is_latin(guint keyval) {
    return keyval >= 0x20 && keyval <= 0xFF;
}

// The key as the first Latin keyboard layout reads it: with a layout without Latin letters active
// (a "ua,pl" list with Ukrainian on), Ctrl+R still means reload, as it does in browsers. None when no
// layout has a Latin key there.
guint latin_layout_keyval(const GdkEventKey* event) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    gint count = 0;
    gint layouts = 0;
    if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &count)) {
        for (gint i = 0; i < count; ++i) {
            layouts = std::max(layouts, keys[i].group + 1);
        }
        g_free(keys);
        g_free(keyvals);
    }
    for (gint group = 0; group < layouts; ++group) {
        guint keyval = 0;
        if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                                static_cast<GdkModifierType>(event->state), group, &keyval,
                                                nullptr, nullptr, nullptr) &&
            is_latin(keyval)) {
            return keyval;
        }
    }
    return GDK_KEY_VoidSymbol;
}

// What the context menu keeps: editing, spelling and link entries.
bool kept(WebKitContextMenuAction action) {
#ifndef NDEBUG
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
        return true;  // developer tools in debug builds only
    }
#endif
    static constexpr std::array kKept = {
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
        WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    };
    return std::find(kKept.begin(), kKept.end(), action) != kKept.end();
}

}  // namespace

BrowserKeys::BrowserKeys(GtkWindow* window, WebKitWebView* view, std::string home_url)
    : window_(window), view_(view), home_url_(std::move(home_url)) {
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
#endif
    connections_.emplace_back(window, "key-press-event", G_CALLBACK(&BrowserKeys::on_key), this);
    connections_.emplace_back(window, "key-release-event", G_CALLBACK(&BrowserKeys::on_key_release), this);
    connections_.emplace_back(window, "focus-out-event", G_CALLBACK(&BrowserKeys::on_focus_out), this);
    connections_.emplace_back(window, "window-state-event", G_CALLBACK(&BrowserKeys::on_window_state), this);
    // On the window, not the web view: the web view hands a wheel event to the page first and passes
    // it up to its parent only when the page has not handled it (no preventDefault()), so that a map
    // that zooms on Ctrl+wheel keeps the wheel.
    connections_.emplace_back(window, "scroll-event", G_CALLBACK(&BrowserKeys::on_scroll), this);
    connections_.emplace_back(view, "enter-fullscreen", G_CALLBACK(&BrowserKeys::on_page_fullscreen), this);
    connections_.emplace_back(view, "leave-fullscreen", G_CALLBACK(&BrowserKeys::on_page_fullscreen_left),
                              this);
    connections_.emplace_back(view, "context-menu", G_CALLBACK(&BrowserKeys::on_context_menu), this);
    // Before the web view's own handler, which hands every button to the page.
    connections_.emplace_back(view, "button-press-event", G_CALLBACK(&BrowserKeys::on_button), this);
}

void BrowserKeys::zoom(int direction) {
    const double level =
        direction == 0 ? 1.0 : next_zoom_level(webkit_web_view_get_zoom_level(view_), direction);
    webkit_web_view_set_zoom_level(view_, level);
}

// The window sees keys before the web view does: these never reach the page, all others do.
gboolean BrowserKeys::on_key(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    const bool control = (event->state & GDK_CONTROL_MASK) != 0;
    Command command = command_for(event->keyval, control);
    if (command == Command::none && control && !is_latin(event->keyval)) {
        command = command_for(latin_layout_keyval(event), control);
    }
    // A held key repeats its presses without releases between them (GDK asks X for detectable
    // auto-repeat; Wayland's repeat is made by GTK): one reload, one full-screen toggle per press.
    const bool repeated = !self->held_.insert(event->hardware_keycode).second;
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if ((event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) && modifiers == GDK_MOD1_MASK) {
        return self->go_back_home() ? TRUE : FALSE;
    }
    if (repeated && (command == Command::reload || command == Command::fullscreen)) {
        return TRUE;
    }
    switch (command) {
        case Command::reload:
            webkit_web_view_reload(self->view_);
            return TRUE;
        case Command::zoom_in:
            self->zoom(1);
            return TRUE;
        case Command::zoom_out:
            self->zoom(-1);
            return TRUE;
        case Command::zoom_reset:
            self->zoom(0);
            return TRUE;
        case Command::fullscreen:
            if (self->page_fullscreen_) {
                // The page's own full screen ends as the page's Esc would end it, and the page hears it.
                webkit_web_view_evaluate_javascript(self->view_, "document.exitFullscreen(); 0", -1, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            } else if (self->fullscreen_) {
                gtk_window_unfullscreen(self->window_);
            } else {
                gtk_window_fullscreen(self->window_);
            }
            return TRUE;
        case Command::none:
            return FALSE;
    }
    return FALSE;
}

bool BrowserKeys::go_back_home() {
    const gchar* shown = webkit_web_view_get_uri(view_);
    if (shown == nullptr || !back_is_the_players(shown, home_url_)) {
        return false;
    }
    if (webkit_web_view_can_go_back(view_)) {
        webkit_web_view_go_back(view_);
    } else {
        webkit_web_view_load_uri(view_, home_url_.c_str());  // opened away from home with no history
    }
    return true;
}

// Button 8 is the mouse's back button (X11 and Wayland alike in GDK 3).
gboolean BrowserKeys::on_button(GtkWidget* /*view*/, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS || event->button != 8) {
        return FALSE;
    }
    return static_cast<BrowserKeys*>(data)->go_back_home() ? TRUE : FALSE;
}

gboolean BrowserKeys::on_key_release(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
    static_cast<BrowserKeys*>(data)->held_.erase(event->hardware_keycode);
    return FALSE;
}

// Keys released while another window had the focus are never reported.
gboolean BrowserKeys::on_focus_out(GtkWidget* /*window*/, GdkEventFocus* /*event*/, gpointer data) {
    static_cast<BrowserKeys*>(data)->held_.clear();
    return FALSE;
}

// The engine's default handlers (run after these) make the window full screen and back.
gboolean BrowserKeys::on_page_fullscreen(WebKitWebView* /*view*/, gpointer data) {
    static_cast<BrowserKeys*>(data)->page_fullscreen_ = true;
    return FALSE;
}

gboolean BrowserKeys::on_page_fullscreen_left(WebKitWebView* /*view*/, gpointer data) {
    static_cast<BrowserKeys*>(data)->page_fullscreen_ = false;
    return FALSE;
}

gboolean BrowserKeys::on_scroll(GtkWidget* /*window*/, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    if ((event->state & GDK_CONTROL_MASK) == 0) {
        return FALSE;
    }
    // GTK on Wayland reports one wheel notch twice: as a smooth step and as an up or down marked as
    // emulated from it. The web view hands the page the smooth one only and passes the emulated one
    // up unhandled, which zoomed once more, also past a page that had kept the wheel.
    if (gdk_event_get_pointer_emulated(reinterpret_cast<GdkEvent*>(event)) != FALSE) {
        return TRUE;
    }
    if (event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_DOWN) {
        self->zoom(event->direction == GDK_SCROLL_UP ? 1 : -1);
        return TRUE;
    }
    if (event->direction == GDK_SCROLL_SMOOTH) {
        // Touchpads send small steps: one zoom step per whole wheel notch's worth.
        self->scroll_ += event->delta_y;
        while (self->scroll_ <= -1.0 || self->scroll_ >= 1.0) {
            self->zoom(self->scroll_ < 0 ? 1 : -1);
            self->scroll_ += self->scroll_ < 0 ? 1.0 : -1.0;
        }
        return TRUE;
    }
    return FALSE;
}

gboolean BrowserKeys::on_window_state(GtkWidget* /*window*/, GdkEventWindowState* event, gpointer data) {
    static_cast<BrowserKeys*>(data)->fullscreen_ =
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean BrowserKeys::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                                      WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
    std::vector<WebKitContextMenuItem*> dropped;
    bool last_was_separator = true;  // no separator at the top
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        const bool separator = webkit_context_menu_item_is_separator(entry) != FALSE;
        if (separator ? last_was_separator : !kept(webkit_context_menu_item_get_stock_action(entry))) {
            dropped.push_back(entry);
            continue;
        }
        last_was_separator = separator;
    }
    for (WebKitContextMenuItem* entry : dropped) {
        webkit_context_menu_remove(menu, entry);
    }
    const guint left = webkit_context_menu_get_n_items(menu);
    if (left > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_last(menu);
        if (webkit_context_menu_item_is_separator(last)) {
            webkit_context_menu_remove(menu, last);
        }
    }
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

}  // namespace kelto::gtk
