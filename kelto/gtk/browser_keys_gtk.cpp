#include "browser_keys_gtk.hpp"

#include <algorithm>
#include <array>

#include "recovery_policy.hpp"

namespace kelto::gtk {
namespace {

enum class Command { none, reload, zoom_in, zoom_out, zoom_reset, fullscreen, leave_fullscreen };

Command command_for(guint keyval, bool control) {
    switch (keyval) {
        case GDK_KEY_F5:
            return Command::reload;
        case GDK_KEY_F11:
            return Command::fullscreen;
        case GDK_KEY_Escape:
            return Command::leave_fullscreen;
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

// The key as the first keyboard layout reads it: with a layout without Latin letters active, Ctrl+R
// still means reload, as it does in browsers.
guint first_layout_keyval(const GdkEventKey* event) {
    guint keyval = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                            static_cast<GdkModifierType>(event->state), 0, &keyval, nullptr,
                                            nullptr, nullptr)) {
        return keyval;
    }
    return event->keyval;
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

BrowserKeys::BrowserKeys(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
#endif
    connections_.emplace_back(window, "key-press-event", G_CALLBACK(&BrowserKeys::on_key), this);
    connections_.emplace_back(window, "window-state-event", G_CALLBACK(&BrowserKeys::on_window_state), this);
    connections_.emplace_back(view, "scroll-event", G_CALLBACK(&BrowserKeys::on_scroll), this);
    connections_.emplace_back(view, "context-menu", G_CALLBACK(&BrowserKeys::on_context_menu), this);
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
    if (command == Command::none && control) {
        command = command_for(first_layout_keyval(event), control);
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
            if (self->fullscreen_) {
                gtk_window_unfullscreen(self->window_);
            } else {
                gtk_window_fullscreen(self->window_);
            }
            return TRUE;
        case Command::leave_fullscreen:
            if (!self->fullscreen_) {
                return FALSE;  // Esc belongs to the page
            }
            gtk_window_unfullscreen(self->window_);
            return TRUE;
        case Command::none:
            return FALSE;
    }
    return FALSE;
}

gboolean BrowserKeys::on_scroll(GtkWidget* /*view*/, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    if ((event->state & GDK_CONTROL_MASK) == 0) {
        return FALSE;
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
