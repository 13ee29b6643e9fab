// WebKitGTK 4.1 + GTK 3 backend. Everything here runs on the main (UI) thread except post(), which
// any thread may call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation_gtk.hpp"
#include "asset_server.hpp"
#include "backend.hpp"
#include "browser_keys_gtk.hpp"
#include "browser_launch_gtk.hpp"
#include "channel_scripts.hpp"
#include "colour.hpp"
#include "downloads_gtk.hpp"
#include "geometry.hpp"
#include "gl_renderer_gtk.hpp"
#include "gobject_ptr.hpp"
#include "kelto/acl.hpp"
#include "profile_gtk.hpp"
#include "profile_lock.hpp"
#include "recovery_gtk.hpp"
#include "sandbox_gtk.hpp"
#include "web_sandbox.hpp"

namespace kelto::detail {
namespace {

using gtk::GBytesPtr;
using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;
using gtk::GStrvPtr;
using gtk::SignalConnection;

struct FeatureListUnref {
    void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};
using FeatureListPtr = unique_handle<WebKitFeatureList*, FeatureListUnref>;

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = unique_handle<WebKitUserScript*, UserScriptUnref>;

struct GtkWindowState {
    WindowId id = 0;
    GtkWidget* window = nullptr;        // owned by GTK's toplevel list until destroyed
    WebKitWebView* web_view = nullptr;  // owned by `window`
    NavigationHook navigation_hook;
    NewWindowHook new_window_hook;
    CommandHandler command_handler;
    std::string page_url;  // the last committed page
    std::function<void()> on_destroyed;
    std::function<void()> on_committed;  // after every committed load
    // Undone when the state goes, before the hooks above: no signal reaches a freed state.
    std::vector<SignalConnection> connections;
    std::unique_ptr<gtk::LoadRecovery> recovery;
    std::unique_ptr<gtk::BrowserKeys> keys;
    // What the web view is made from, kept from the window's creation until the GL probe has
    // answered and the view is made.
    std::optional<WindowDescription> waiting;
};

// The value of one call argument, as far as commands take them.
ArgValue argument_from(JSCValue* value) {
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        return std::string(text.get());
    }
    if (jsc_value_is_boolean(value)) {
        return static_cast<bool>(jsc_value_to_boolean(value));
    }
    if (jsc_value_is_number(value)) {
        return jsc_value_to_double(value);
    }
    if (jsc_value_is_array(value)) {
        std::vector<std::string> items;
        GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
        const auto count = static_cast<guint>(jsc_value_to_int32(length.get()));
        for (guint i = 0; i < count; ++i) {
            GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, i));
            GCharPtr text(jsc_value_to_string(item.get()));
            items.emplace_back(text.get());
        }
        return items;
    }
    return std::monostate{};
}

CommandCall call_from(JSCValue* message) {
    CommandCall call;
    if (!jsc_value_is_object(message)) {
        return call;
    }
    GObjectPtr<JSCValue> name(jsc_value_object_get_property(message, "cmd"));
    if (jsc_value_is_string(name.get())) {
        GCharPtr text(jsc_value_to_string(name.get()));
        call.name = text.get();
    }
    GObjectPtr<JSCValue> args(jsc_value_object_get_property(message, "args"));
    if (jsc_value_is_object(args.get()) && !jsc_value_is_array(args.get())) {
        const GStrvPtr keys(jsc_value_object_enumerate_properties(args.get()));
        for (gchar** key = keys.get(); key != nullptr && *key != nullptr; ++key) {
            GObjectPtr<JSCValue> value(jsc_value_object_get_property(args.get(), *key));
            call.args.emplace(*key, argument_from(value.get()));
        }
    }
    return call;
}

// The window's icon for every window: the record's RGBA pixels, which live in the program's read-only
// data and are wrapped without a copy.
void set_default_icon(const RgbaImage& icon) {
    if (icon.pixels.empty() || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) {
        return;
    }
    const GBytesPtr bytes(g_bytes_new_static(icon.pixels.data(), icon.pixels.size()));
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
}

// The channel's scripts and the facilities' scripts, for the top frame. Local-only scripts are limited
// to the internal origin by the engine's allow-list.
void add_scripts(WebKitUserContentManager* content, const std::vector<PageScript>& facility_scripts) {
    const std::string local_pattern = std::string(gtk::kInternalOrigin) + "/*";
    const gchar* local_only[] = {local_pattern.c_str(), nullptr};
    auto add = [&](const char* source, const char* world, bool local) {
        const UserScriptPtr script(
            world != nullptr ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                world, local ? local_only : nullptr, nullptr)
                             : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      local ? local_only : nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    };
    add(gtk::kRelayScript, gtk::kChannelWorld, true);
    add(gtk::kPageCallScript, nullptr, true);
    for (const auto& script : facility_scripts) {
        add(script.source.c_str(), nullptr, script.local_only);
    }
}

// Size, minimum size, resizability and placement, as described.
void apply_geometry(GtkWindow* window, const WindowDescription& description) {
    gtk_window_set_title(window, description.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(description.inner.width),
                                static_cast<int>(description.inner.height));
    if (description.min_inner) {
        // With the web view as the only child the hints apply to the content area.
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(description.min_inner->width);
        geometry.min_height = static_cast<int>(description.min_inner->height);
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, description.resizable ? TRUE : FALSE);
    if (!description.centered) {
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);  // bare X servers name no primary monitor
    }
    if (monitor == nullptr) {
        return;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const std::int64_t scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // GTK measures in logical pixels; do the arithmetic in device pixels as the placement rule says,
    // then convert back. The frame is not known before the window manager maps the window, so the
    // frame-less size stands in for it. On a screen too small for the window (a 1366 x 768 laptop)
    // it is shrunk to the work area, so that neither its title bar nor the bottom of the game is out
    // of reach.
    const Rect work_device{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
    const Size minimum = description.min_inner ? Size{description.min_inner->width * scale,
                                                      description.min_inner->height * scale}
                                               : Size{};
    const Frame frame = fitted_frame(
        work_device, Size{description.inner.width * scale, description.inner.height * scale}, minimum);
    gtk_window_set_default_size(window, static_cast<int>(frame.size.width / scale),
                                static_cast<int>(frame.size.height / scale));
    gtk_window_move(window, static_cast<int>(frame.origin.x / scale),
                    static_cast<int>(frame.origin.y / scale));
}

class GtkBackend final : public Backend {
  public:
    Result<bool> claim_single_instance(const BuiltInConfig& config) override {
        open_profile(config);
        if (!claim_on_session_bus(config)) {
            return false;
        }
        // The bus makes a later start of the same session hand over to this one; the profile's lock
        // also holds without a bus (where every start would run on its own) and across sessions.
        if (profile_start(profile_->lock(), profile_->writable()) == ProfileStart::already_running) {
            tell_already_running(config);
            return false;
        }
        return true;
    }

    // Unique through the session bus, under the application identifier: false when another instance
    // runs and has been asked to come forward. Without a session bus (none announced, none at the
    // standard place) true: GLib would otherwise start a bus of its own for the X display and leave
    // it running.
    bool claim_on_session_bus(const BuiltInConfig& config) {
        if (!session_bus_announced()) {
            return true;
        }
        application_ = gtk::make_single_instance_application(config.identity.identifier);
        GError* raw_error = nullptr;
        const bool registered = g_application_register(application_.get(), nullptr, &raw_error) != FALSE;
        const GErrorPtr error(raw_error);
        if (!registered) {
            application_.reset();
            return true;  // the bus refused: run on our own
        }
        if (!g_application_get_is_remote(application_.get())) {
            activation_ =
                SignalConnection(application_.get(), "activate", G_CALLBACK(&GtkBackend::on_activate), this);
            return true;
        }
        // Another instance runs: bring it forward (with this start's activation token, which the
        // application sends along), and make sure the call has left before we go.
        g_application_activate(application_.get());
        if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get())) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return false;
    }

    Result<void> init(const BuiltInConfig& config) override {
        open_profile(config);
        // Whether the sandbox can work is found out while GTK starts and the window is built.
        sandbox_situation_ = SandboxSituation{
            .disabled_by_player = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr,
            .in_flatpak = g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) != FALSE,
            .unfinished_sandboxed_start = profile_->has_sandboxed_start_marker(),
            .probe = SandboxProbe::not_run};
        if (sandbox_needs_probe(sandbox_situation_)) {
            sandbox_probe_ = std::make_unique<gtk::SandboxProbeThread>();
        }
        if (profile_start(profile_->lock(), profile_->writable()) == ProfileStart::run_forgetting) {
            profile_notice_ = unwritable_profile_message(profile_->path());
        }
        // One identity for the desktop: the X11 class and name, the Wayland app id and the desktop
        // file all use the application identifier.
        g_set_prgname(config.identity.identifier.c_str());
        g_set_application_name(config.identity.product_name.value_or(config.package.name).c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            return fail(Error::Kind::unavailable, "cannot initialise GTK (is a display available?)");
        }
        // After GTK's start, which sets the class from the program name with a capital first letter.
        gdk_set_program_class(config.identity.identifier.c_str());
        // The GL renderer is asked for on a thread of its own, of the display GTK has just opened,
        // while the web context starts and the first window is shown; the windows' web views are
        // made when it has answered.
        gl_probe_ = std::make_unique<gtk::GlRendererProbe>(display_kind(),
                                                           [this, alive = std::weak_ptr<bool>(alive_)] {
                                                               post([this, alive] {
                                                                   if (!alive.expired()) {
                                                                       make_waiting_web_views();
                                                                   }
                                                               });
                                                           });
        set_default_icon(config.default_window_icon);
        background_ = config.app.background_color;
        prefer_dark_theme_for(background_);
        // The web context comes with the first web view, after the first window is on screen.
        identifier_ = config.identity.identifier;
        assets_ = &config.assets;
        return {};
    }

    void run(std::function<void()> on_started) override {
        post(std::move(on_started));
        gtk_main();
    }

    void quit() override {
        if (gtk_main_level() > 0) {
            gtk_main_quit();
        }
    }

    Result<WindowId> create_window(WindowDescription description,
                                   std::function<void()> on_destroyed) override {
        assert_ui_thread();
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (window == nullptr) {
            return fail(Error::Kind::unavailable, "GTK could not create a window");
        }
        auto state = std::make_unique<GtkWindowState>();
        state->id = ++last_id_;
        state->window = window;
        state->navigation_hook = std::move(description.navigation_hook);
        state->new_window_hook = std::move(description.new_window_hook);
        state->command_handler = std::move(description.command_handler);
        state->on_destroyed = std::move(on_destroyed);
        state->on_committed = [this] { on_page_committed(); };
        paint_background(window);
        apply_geometry(GTK_WINDOW(window), description);
        state->connections.emplace_back(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
        g_object_set_data(G_OBJECT(window), "kelto-window-id", GSIZE_TO_POINTER(state->id));
        state->waiting = std::move(description);

        const WindowId id = state->id;
        GtkWindowState& shown = *state;
        windows_.emplace(id, std::move(state));
        // The window is shown at once, in the background colour, whatever the engine still has to do;
        // its web view follows when the GL probe has answered (at once, after the first window).
        gtk_widget_show_all(window);
        if (gl_probe_answered_) {
            make_web_view_of(shown);
        }
        tell_unwritable_profile(GTK_WINDOW(window));
        return id;
    }

    void post(std::function<void()> task) override {
        // An idle source always dispatches on the thread running the default main loop, whichever
        // thread attaches it (g_main_context_invoke could run the task on the caller's thread).
        auto owned = std::make_unique<std::function<void()>>(std::move(task));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned.release(),
            [](gpointer data) {
                std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
            });
    }

    void evaluate_script(WindowId window, const std::string& script) override {
        assert_ui_thread();
        if (auto it = windows_.find(window); it != windows_.end() && it->second->web_view != nullptr) {
            webkit_web_view_evaluate_javascript(it->second->web_view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    }

    // Launched from the UI thread, where the display's launch context may be used.
    void open_in_default_browser(std::string url) override {
        post([url = std::move(url)] { gtk::launch_default_browser(url); });
    }

    void focus(WindowId window, std::string_view activation_token) override {
        assert_ui_thread();
        if (auto it = windows_.find(window); it != windows_.end()) {
            gtk::present_window(GTK_WINDOW(it->second->window), activation_token);
        }
    }

    std::optional<WindowState> window_state(WindowId window) override {
        assert_ui_thread();
        auto it = windows_.find(window);
        if (it == windows_.end()) {
            return std::nullopt;
        }
        GtkWidget* content =
            it->second->web_view != nullptr ? GTK_WIDGET(it->second->web_view) : it->second->window;
        return state_of(GTK_WINDOW(it->second->window), content);
    }

    ~GtkBackend() override {
        alive_.reset();  // a probe's answer still queued finds no backend
        // An orderly end before the first page (the player closed the window early) did not die in
        // the sandbox: the next start keeps it.
        if (sandbox_marker_left_) {
            profile_->clear_sandboxed_start_marker();
        }
    }

  private:
    static std::string data_folder(const std::string& identifier) {
        return std::string(g_get_user_data_dir()) + "/" + identifier;
    }
    static std::string cache_folder(const std::string& identifier) {
        return std::string(g_get_user_cache_dir()) + "/" + identifier;
    }

    // The profile folder, its lock and the engine's environment that depends on it, once, by the
    // first of claim_single_instance() and init(): before any thread starts, as setenv must be.
    void open_profile(const BuiltInConfig& config) {
        if (profile_) {
            return;
        }
        const std::string cache = cache_folder(config.identity.identifier);
        if (auto registry = gstreamer_registry(cache, [](const char* name) { return g_getenv(name); })) {
            g_setenv(registry->name.c_str(), registry->value.c_str(), TRUE);
        }
        // The sandbox mounts the registry's folder; it has to exist before the first web process.
        g_mkdir_with_parents(cache.c_str(), 0700);
        profile_ = gtk::ProfileFolder::open(data_folder(config.identity.identifier));
    }

    // Another instance holds the profile: the player is told in a dialog (and on stderr, for a start
    // from a terminal or without a display), and this start ends.
    static void tell_already_running(const BuiltInConfig& config) {
        const std::string product = config.identity.product_name.value_or(config.package.name);
        const std::string text = already_running_message(product);
        std::fprintf(stderr, "kelto: %s\n", text.c_str());
        std::fflush(stderr);
        g_set_prgname(config.identity.identifier.c_str());
        g_set_application_name(product.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            return;
        }
        prefer_dark_theme_for(config.app.background_color);
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                                   GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }

    // A profile that cannot be written: said once, beside the first window, which the player keeps
    // using (the dialog is not modal and goes with its answer).
    void tell_unwritable_profile(GtkWindow* window) {
        if (profile_notice_.empty()) {
            return;
        }
        const std::string text = std::exchange(profile_notice_, std::string());
        std::fprintf(stderr, "kelto: %s\n", text.c_str());
        std::fflush(stderr);
        GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
        const gchar* name = g_get_application_name();
        gtk_window_set_title(GTK_WINDOW(dialog), name != nullptr ? name : "");
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show_all(dialog);
    }

    // Once, before the first web view: on when it can work (see choose_sandbox), with one line on
    // stderr when it stays off for a reason of ours. While a sandboxed start has not committed its
    // first page, a marker in the profile says so: a start that finds it runs without the sandbox.
    void choose_sandbox() {
        if (sandbox_chosen_) {
            return;
        }
        sandbox_chosen_ = true;
        if (sandbox_probe_) {
            sandbox_situation_.probe = sandbox_probe_->result();
            sandbox_probe_.reset();
        }
        const SandboxChoice choice = kelto::choose_sandbox(sandbox_situation_);
        if (!choice.notice.empty()) {
            std::fprintf(stderr, "%s\n", choice.notice.c_str());
            std::fflush(stderr);
        }
        if (sandbox_situation_.unfinished_sandboxed_start) {
            profile_->clear_sandboxed_start_marker();  // the next start tries the sandbox again
        }
        if (choice.enable) {
            sandbox_marker_left_ = profile_->leave_sandboxed_start_marker();
            webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
        }
    }

    void on_page_committed() {
        if (sandbox_marker_left_) {
            profile_->clear_sandboxed_start_marker();
            sandbox_marker_left_ = false;
        }
    }

    // The frames and the toolkit's own dialogs match a dark page: GTK's dark variant of the theme,
    // which it also announces to X11 window managers (_GTK_THEME_VARIANT) and asks of Wayland
    // compositors that draw the frames.
    static void prefer_dark_theme_for(const std::optional<Rgb>& background) {
        if (background && is_dark(*background)) {
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        }
    }

    static DisplayKind display_kind() {
        GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_WAYLAND
        if (GDK_IS_WAYLAND_DISPLAY(display)) {
            return DisplayKind::wayland;
        }
#endif
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_DISPLAY(display)) {
            return DisplayKind::x11;
        }
#endif
        return DisplayKind::other;
    }

    // The window's background in the configured colour, from its first frame: as the theme's
    // background of the window, and on X11 also as the X window's own background, which the X server
    // paints the moment the window is mapped, before GTK has drawn anything.
    void paint_background(GtkWidget* window) {
        if (!background_) {
            return;
        }
        if (!background_css_) {
            background_css_.reset(gtk_css_provider_new());
            const std::string css = "window { background-color: " + hex_text(*background_) + "; }";
            gtk_css_provider_load_from_data(background_css_.get(), css.c_str(), -1, nullptr);
        }
        gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                       GTK_STYLE_PROVIDER(background_css_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) {
            g_signal_connect(window, "realize", G_CALLBACK(&GtkBackend::on_realize_x11), this);
        }
#endif
    }

#ifdef GDK_WINDOWING_X11
    static void on_realize_x11(GtkWidget* window, gpointer data) {
        const Rgb colour = *static_cast<GtkBackend*>(data)->background_;
        GdkWindow* gdk_window = gtk_widget_get_window(window);
        if (gdk_window == nullptr) {
            return;
        }
        // X visuals of depth 24 and 32 (the ones GTK uses) lay out pixels as 0x00RRGGBB, with an
        // opaque alpha byte on top for depth 32.
        const unsigned long pixel = 0xff000000UL | (static_cast<unsigned long>(colour.red) << 16) |
                                    (static_cast<unsigned long>(colour.green) << 8) | colour.blue;
        XSetWindowBackground(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), pixel);
    }
#endif

    // The engine's context, made with the first web view: its profile folders, cookies and the
    // internal origin, which serves the built-in front-end (registered secure and CORS-enabled, so
    // that its pages are a secure context and can fetch their own files).
    WebKitWebContext* web_context() {
        if (context_) {
            return context_.get();
        }
        context_ = make_web_context(data_folder(identifier_), cache_folder(identifier_));
        downloads_ = std::make_unique<gtk::Downloads>(context_.get());
        const std::string scheme(gtk::internal_scheme());
        webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkBackend::serve_internal,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        return context_.get();
    }

    // The probe has answered: every window waiting for its web view gets it.
    void make_waiting_web_views() {
        gl_probe_answered_ = true;
        for (auto& [id, state] : windows_) {
            if (state->waiting) {
                make_web_view_of(*state);
            }
        }
    }

    // The window's web view, in the background colour, and its first load.
    void make_web_view_of(GtkWindowState& state) {
        WindowDescription description = *std::move(state.waiting);
        state.waiting.reset();
        WebKitWebContext* context = web_context();
        choose_sandbox();  // before the first web view, whose web process is the first one
        state.web_view = make_web_view(context, acceleration_policy(), state, description);
        if (background_) {
            const GdkRGBA rgba{background_->red / 255.0, background_->green / 255.0,
                               background_->blue / 255.0, 1.0};
            webkit_web_view_set_background_color(state.web_view, &rgba);
        }
        gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.web_view));
        state.connections.emplace_back(state.web_view, "decide-policy",
                                       G_CALLBACK(&GtkBackend::on_decide_policy), &state);
        state.connections.emplace_back(state.web_view, "load-changed",
                                       G_CALLBACK(&GtkBackend::on_load_changed), &state);
        if (description.offline_page) {
            if (auto page = assets_->get(*description.offline_page)) {
                state.recovery = std::make_unique<gtk::LoadRecovery>(
                    state.web_view, std::string(reinterpret_cast<const char*>(page->data()), page->size()),
                    g_get_application_name() != nullptr ? g_get_application_name() : "");
            }
        }
        if (description.browser_keys) {
            state.keys = std::make_unique<gtk::BrowserKeys>(GTK_WINDOW(state.window), state.web_view,
                                                            description.content.text());
        }
        // Shown first, then loaded: a load started in a web view that is not mapped yet reached its
        // first frame later (about 0.2 s under Xvfb), the page starting as a hidden one.
        gtk_widget_show(GTK_WIDGET(state.web_view));
        // The keyboard's focus, which a window shown before its only child was added gave to nothing.
        gtk_widget_grab_focus(GTK_WIDGET(state.web_view));
        webkit_web_view_load_uri(state.web_view, description.content.text().c_str());
    }

    // Accelerated compositing on a software GL renderer paints every frame on the CPU through GL:
    // the first frame of a page came about half a second after its load under Mesa's llvmpipe, and
    // animations ran at about half the rate of the non-accelerated mode. With a GPU, or when the
    // renderer is unknown, the engine keeps its own default.
    std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy() {
        if (gl_probe_ && gl_probe_->kind() == gtk::GlRenderer::software) {
            return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        }
        return std::nullopt;
    }

    // The web view with its settings and content manager: the channel's scripts, the facilities'
    // scripts, the channel's handler in its isolated world, and the user agent before the first load.
    // The settings are complete before the view is made, so that the view starts in its final
    // rendering mode.
    static WebKitWebView* make_web_view(WebKitWebContext* context,
                                        std::optional<WebKitHardwareAccelerationPolicy> policy,
                                        GtkWindowState& state, const WindowDescription& description) {
        GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        add_scripts(content.get(), description.page_scripts);
        const std::string message_signal =
            std::string("script-message-with-reply-received::") + gtk::kChannelHandler;
        state.connections.emplace_back(content.get(), message_signal.c_str(),
                                       G_CALLBACK(&GtkBackend::on_call), &state);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), gtk::kChannelHandler, gtk::kChannelWorld);
        GObjectPtr<WebKitSettings> settings(webkit_settings_new());
        if (policy) {
            webkit_settings_set_hardware_acceleration_policy(settings.get(), *policy);
        }
        if (description.active_in_background) {
            keep_timers_running(settings.get());
        }
        if (description.user_agent) {
            webkit_settings_set_user_agent(settings.get(), description.user_agent->c_str());
        }
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                            settings.get(), "user-content-manager", content.get(), nullptr));
    }

    // WebKit slows the timers of a page it thinks hidden (a minimised window): a page that asks for
    // a notification every 30 s drifts by seconds within minutes. These engine features are the
    // switches; WebKitGTK lists them at run time.
    static void keep_timers_running(WebKitSettings* settings) {
        const FeatureListPtr all(webkit_settings_get_all_features());
        for (gsize i = 0; i < webkit_feature_list_get_length(all.get()); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(all.get(), i);
            const std::string_view id = webkit_feature_get_identifier(feature);
            if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageDOMTimerThrottlingAutoIncreases" ||
                id == "DOMTimersThrottling") {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
            }
        }
    }

    static WindowState state_of(GtkWindow* gtk_window, GtkWidget* view) {
        WindowState state;
        const gchar* title = gtk_window_get_title(gtk_window);
        state.title = title != nullptr ? title : "";
        const int scale = gtk_widget_get_scale_factor(view);
        state.scale_factor = scale;
        GtkAllocation allocation{};
        gtk_widget_get_allocation(view, &allocation);
        state.inner_width = std::int64_t{allocation.width} * scale;
        state.inner_height = std::int64_t{allocation.height} * scale;
        state.outer_width = state.inner_width;
        state.outer_height = state.inner_height;
        if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window))) {
            int x = 0, y = 0;
            gdk_window_get_origin(gdk_window, &x, &y);
            state.inner_x = std::int64_t{x} * scale;
            state.inner_y = std::int64_t{y} * scale;
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gdk_window, &frame);
            state.outer_x = std::int64_t{frame.x} * scale;
            state.outer_y = std::int64_t{frame.y} * scale;
            state.outer_width = std::int64_t{frame.width} * scale;
            state.outer_height = std::int64_t{frame.height} * scale;
            const GdkWindowState flags = gdk_window_get_state(gdk_window);
            state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
            state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
        }
        state.focused = gtk_window_is_active(gtk_window);
        state.maximized = gtk_window_is_maximized(gtk_window);
        state.visible = gtk_widget_get_visible(GTK_WIDGET(gtk_window));
        state.decorated = gtk_window_get_decorated(gtk_window);
        state.resizable = gtk_window_get_resizable(gtk_window);
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        state.dark_theme = dark;
        return state;
    }

    // A call from the relay. Only internal-origin pages have the relay; the page URL is checked again
    // all the same, and any other page is treated as remote content, which holds no grant.
    static gboolean on_call(WebKitUserContentManager* /*content*/, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer data) {
        auto* state = static_cast<GtkWindowState*>(data);
        const CommandCall call = call_from(message);
        const gchar* uri = webkit_web_view_get_uri(state->web_view);
        const std::string page = uri != nullptr ? uri : "";
        CommandResult result = std::unexpected(refusal_text(call.name));
        if (page.starts_with(std::string(gtk::kInternalOrigin) + "/") && state->command_handler) {
            result = state->command_handler(page, call);
        }
        if (result) {
            GObjectPtr<JSCValue> value(
                jsc_value_new_from_json(jsc_value_get_context(message), result->c_str()));
            webkit_script_message_reply_return_value(reply, value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
        }
        return TRUE;
    }

    static void serve_internal(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        const std::string key = asset_key_for_path(request_path_of(uri), *self->assets_);
        auto bytes = self->assets_->get(key);
        if (!bytes) {
            const GErrorPtr error(
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such built-in file"));
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        const GBytesPtr body(g_bytes_new(bytes->data(), bytes->size()));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
        GObjectPtr<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes->size())));
        const std::string content_type(content_type_for(key));
        webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
        // The headers a page's fetch() sees; no content-security-policy header is sent.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* state = static_cast<GtkWindowState*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            on_new_window(*state, decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            return FALSE;  // the engine's default handling
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = webkit_uri_request_get_uri(request);
        const std::string_view url = uri != nullptr ? uri : "";
        if (shows_local_files(url)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (!state->navigation_hook) {
            return FALSE;
        }
        if (asks_for_new_window(action)) {
            on_new_window(*state, decision);
            return TRUE;
        }
        const std::string_view referrer = referrer_of(request);
        const Navigation navigation{.url = url,
                                    .query = query_of(url),
                                    .page_url = state->page_url,
                                    .top_frame = started_by_top_document(view, referrer),
                                    .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
                                    .referrer = referrer};
        if (state->navigation_hook(navigation)) {
            return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // WebKitGTK's UI-process API tells neither which frame a navigation is for nor which document
    // started it (an upstream proposal for a main-frame flag is still open), and the decision is
    // asked for frames below the top one too. What it does carry is the request's Referer: the
    // URL of the document that started the navigation, which a page cannot forge for another
    // document. A navigation counts as the top frame's own when that document is the one the top
    // frame shows now (fragments aside): a page inside a frame, of whatever origin, has its own
    // URL there. A missing Referer (a referrer policy that sends none) counts as not the top
    // frame's: the check fails closed. A Referer cut down to an origin by the page's referrer
    // policy is left to the navigation hook, which knows which origin it trusts.
    static bool started_by_top_document(WebKitWebView* view, std::string_view referrer) {
        const gchar* shown = webkit_web_view_get_uri(view);
        return !referrer.empty() && shown != nullptr && without_fragment(referrer) == without_fragment(shown);
    }

    static std::string_view referrer_of(WebKitURIRequest* request) {
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
        const char* referer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
        return referer != nullptr ? referer : "";
    }

    // A file dropped onto the window, and not taken by the page, makes the engine navigate to it: the
    // game would be replaced by the file. No window of the shell shows local files, and web pages may
    // not navigate to them anyway.
    static bool shows_local_files(std::string_view url) {
        return url.starts_with("file:");  // the engine writes schemes in lower case
    }

    // WebKitGTK reports a link clicked with the middle button or with Ctrl or Shift held as an
    // ordinary navigation of the frame and leaves it to the program to open it elsewhere, as browsers
    // do; here that is a request for a new window like a target="_blank" link.
    static bool asks_for_new_window(WebKitNavigationAction* action) {
        if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            return false;
        }
        const guint modifiers = webkit_navigation_action_get_modifiers(action);
        return webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_MIDDLE ||
               (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    }

    // A new window is never created: the request goes to the window's hook, and the engine is told no.
    static void on_new_window(GtkWindowState& state, WebKitPolicyDecision* decision) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (state.new_window_hook && uri != nullptr) {
            state.new_window_hook(
                NewWindowRequest{.url = uri,
                                 .page_url = state.page_url,
                                 .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE});
        }
        webkit_policy_decision_ignore(decision);
    }

    // window.open and the like, if they get past the policy decision: no second web view.
    static GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                                gpointer /*data*/) {
        return nullptr;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_COMMITTED) {
            auto* state = static_cast<GtkWindowState*>(data);
            const gchar* uri = webkit_web_view_get_uri(view);
            state->page_url = uri != nullptr ? uri : "";
            if (state->on_committed) {
                state->on_committed();
            }
        }
    }

    static void on_destroy(GtkWidget* window, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        const auto id =
            static_cast<WindowId>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(window), "kelto-window-id")));
        auto node = self->windows_.extract(id);
        if (!node.empty()) {
            GtkWindowState& state = *node.mapped();
            state.connections.clear();
            state.recovery.reset();
            state.keys.reset();
            if (state.on_destroyed) {
                state.on_destroyed();
            }
        }
        if (self->windows_.empty()) {
            self->quit();
        }
    }

    // The web views' own browser profile: data under $XDG_DATA_HOME/<identifier>, cache under
    // $XDG_CACHE_HOME/<identifier>, cookies in an SQLite store there, so that a player stays signed
    // in. WebKitGTK keeps cookies in memory unless it is given a persistent store.
    static GObjectPtr<WebKitWebContext> make_web_context(const std::string& data, const std::string& cache) {
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
        const std::string cookies = data + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                     cookies.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return context;
    }

    static bool session_bus_announced() {
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address != nullptr && *address != '\0') {
            return true;
        }
        const std::string standard = std::string(g_get_user_runtime_dir()) + "/bus";
        return g_file_test(standard.c_str(), G_FILE_TEST_EXISTS) != FALSE;
    }

    // A later start of the program asked this one to come forward.
    static void on_activate(GApplication* application, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        bool wayland = false;
#ifdef GDK_WINDOWING_WAYLAND
        wayland = GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#endif
        const std::string token = gtk::take_activation_token(*application, wayland);
        for (const auto& [id, state] : self->windows_) {
            gtk::present_window(GTK_WINDOW(state->window), token);
        }
    }

    std::optional<gtk::ProfileFolder> profile_;               // locked for the program's life
    std::string profile_notice_;                              // said once, with the first window
    std::unique_ptr<gtk::SandboxProbeThread> sandbox_probe_;  // asked once, by the first web view
    SandboxSituation sandbox_situation_;
    bool sandbox_chosen_ = false;
    bool sandbox_marker_left_ = false;           // until the first committed page, or the orderly end
    std::optional<Rgb> background_;              // the windows' and web views' colour
    GObjectPtr<GtkCssProvider> background_css_;  // the same, for the windows' theme
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for what the probe's thread queues
    std::unique_ptr<gtk::GlRendererProbe> gl_probe_;              // asked once, as GTK opens its display
    bool gl_probe_answered_ = false;                              // its answer has reached the UI thread
    GObjectPtr<GApplication> application_;                        // held while this is the running instance
    SignalConnection activation_;
    std::string identifier_;                     // the application's, which names the profile folders
    GObjectPtr<WebKitWebContext> context_;       // made by web_context()
    std::unique_ptr<gtk::Downloads> downloads_;  // watches context_'s downloads
    const BuiltInAssets* assets_ = nullptr;      // in the configuration, which outlives the backend's use
    WindowId last_id_ = 0;
    std::map<WindowId, std::unique_ptr<GtkWindowState>> windows_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
    return std::make_unique<GtkBackend>();
}

// GApplication takes the place on the session bus as the shell starts, and hands the desktop's
// activation token over itself.
Result<EarlyClaim> claim_instance_place(std::string_view /*identifier*/) {
    return EarlyClaim{};
}

}  // namespace kelto::detail
