#include "activation_gtk.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "xdg_activation_gtk.hpp"

namespace kelto::gtk {
namespace {

constexpr const char* kActivationTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";

// GObject's C type machinery: the instance and class records of a GApplication subclass.
struct KeltoApplication {
    GApplication parent;
    gchar* activation_token;  // from the activation being emitted; owned
    gchar* startup_id;        // likewise
};

struct KeltoApplicationClass {
    GApplicationClass parent_class;
};

// NOLINTNEXTLINE: GLib's type registration macro
G_DEFINE_TYPE(KeltoApplication, kelto_application, G_TYPE_APPLICATION)

KeltoApplication* as_kelto_application(GApplication* application) {
    return G_TYPE_CHECK_INSTANCE_CAST(application, kelto_application_get_type(), KeltoApplication);
}

void kelto_application_init(KeltoApplication* self) {
    self->activation_token = nullptr;
    self->startup_id = nullptr;
}

void finalize(GObject* object) {
    auto* self = as_kelto_application(G_APPLICATION(object));
    g_free(self->activation_token);
    g_free(self->startup_id);
    G_OBJECT_CLASS(kelto_application_parent_class)->finalize(object);
}

void add_variable(GVariantBuilder* builder, const char* key, const char* variable) {
    const char* value = g_getenv(variable);
    if (value != nullptr && *value != '\0') {
        g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(value));
    }
}

// A later start (the remote side): the tokens that the desktop launched it with.
void add_platform_data(GApplication* application, GVariantBuilder* builder) {
    G_APPLICATION_CLASS(kelto_application_parent_class)->add_platform_data(application, builder);
    add_variable(builder, kActivationTokenKey, "XDG_ACTIVATION_TOKEN");
    add_variable(builder, kStartupIdKey, "DESKTOP_STARTUP_ID");
}

gchar* string_of(GVariant* platform_data, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(platform_data, key, "&s", &value) ? g_strdup(value) : nullptr;
}

// The running instance, before it emits "activate" for a later start: keep what that start sent.
void before_emit(GApplication* application, GVariant* platform_data) {
    G_APPLICATION_CLASS(kelto_application_parent_class)->before_emit(application, platform_data);
    auto* self = as_kelto_application(application);
    g_free(self->activation_token);
    g_free(self->startup_id);
    self->activation_token = string_of(platform_data, kActivationTokenKey);
    self->startup_id = string_of(platform_data, kStartupIdKey);
}

// After the emission: what was not taken is not kept for another.
void after_emit(GApplication* application, GVariant* platform_data) {
    auto* self = as_kelto_application(application);
    g_clear_pointer(&self->activation_token, g_free);
    g_clear_pointer(&self->startup_id, g_free);
    G_APPLICATION_CLASS(kelto_application_parent_class)->after_emit(application, platform_data);
}

void kelto_application_class_init(KeltoApplicationClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = &finalize;
    G_APPLICATION_CLASS(klass)->add_platform_data = &add_platform_data;
    G_APPLICATION_CLASS(klass)->before_emit = &before_emit;
    G_APPLICATION_CLASS(klass)->after_emit = &after_emit;
}

}  // namespace

GObjectPtr<GApplication> make_single_instance_application(const std::string& identifier) {
    return GObjectPtr<GApplication>(
        G_APPLICATION(g_object_new(kelto_application_get_type(), "application-id", identifier.c_str(),
                                   "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr)));
}

std::string take_activation_token(GApplication& application, bool wayland) {
    auto* self = as_kelto_application(&application);
    std::string token(pick_activation_token(wayland,
                                            self->activation_token != nullptr ? self->activation_token : "",
                                            self->startup_id != nullptr ? self->startup_id : ""));
    g_clear_pointer(&self->activation_token, g_free);
    g_clear_pointer(&self->startup_id, g_free);
    return token;
}

std::string_view pick_activation_token(bool wayland, std::string_view activation_token,
                                       std::string_view startup_id) {
    const std::string_view preferred = wayland ? activation_token : startup_id;
    return preferred.empty() ? (wayland ? startup_id : activation_token) : preferred;
}

void present_window(GtkWindow* window, std::string_view activation_token) {
    if (!activation_token.empty()) {
        const std::string token(activation_token);
#ifdef GDK_WINDOWING_WAYLAND
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        if (GDK_IS_WAYLAND_DISPLAY(display)) {
            // Used, and forgotten, by the activation request that presenting the window makes.
            gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        } else
#endif
        {
            gtk_window_set_startup_id(window, token.c_str());
        }
    }
    gtk_window_present(window);
    // The token that came with the request may be one the compositor refused (sway refuses mako's),
    // and a present without one may be refused too: then the program asks as a program may.
    request_activation(window);
}

}  // namespace kelto::gtk
