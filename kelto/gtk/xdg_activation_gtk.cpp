#include "xdg_activation_gtk.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "xdg-activation-v1-client-protocol.h"
#endif

namespace kelto::gtk {

#ifdef GDK_WINDOWING_WAYLAND
namespace {

struct QueueDelete {
    void operator()(wl_event_queue* queue) const { wl_event_queue_destroy(queue); }
};
struct WrapperDelete {
    void operator()(wl_display* wrapper) const { wl_proxy_wrapper_destroy(wrapper); }
};
struct RegistryDelete {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct ActivationDelete {
    void operator()(xdg_activation_v1* activation) const { xdg_activation_v1_destroy(activation); }
};
struct TokenDelete {
    void operator()(xdg_activation_token_v1* token) const { xdg_activation_token_v1_destroy(token); }
};

struct Answers {
    std::unique_ptr<xdg_activation_v1, ActivationDelete> activation;
    std::string token;
    bool token_done = false;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t /*version*/) {
    auto* answers = static_cast<Answers*>(data);
    if (!answers->activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        answers->activation.reset(static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1)));
    }
}

void on_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener{&on_global, &on_global_remove};

void on_token_done(void* data, xdg_activation_token_v1* /*token*/, const char* token) {
    auto* answers = static_cast<Answers*>(data);
    answers->token = token;
    answers->token_done = true;
}

constexpr xdg_activation_token_v1_listener kTokenListener{&on_token_done};

void activate(wl_display* wayland, wl_surface* surface) {
    // The objects live on a queue of their own, through a wrapper of the display: GTK's dispatching
    // never sees their events, and waiting here dispatches nothing of GTK's.
    const std::unique_ptr<wl_event_queue, QueueDelete> queue(wl_display_create_queue(wayland));
    const std::unique_ptr<wl_display, WrapperDelete> wrapper(
        static_cast<wl_display*>(wl_proxy_create_wrapper(wayland)));
    if (!queue || !wrapper) {
        return;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper.get()), queue.get());
    Answers answers;
    const std::unique_ptr<wl_registry, RegistryDelete> registry(wl_display_get_registry(wrapper.get()));
    wl_registry_add_listener(registry.get(), &kRegistryListener, &answers);
    if (wl_display_roundtrip_queue(wayland, queue.get()) < 0 || !answers.activation) {
        return;  // no xdg-activation (Weston before 12)
    }
    const std::unique_ptr<xdg_activation_token_v1, TokenDelete> token(
        xdg_activation_v1_get_activation_token(answers.activation.get()));
    xdg_activation_token_v1_add_listener(token.get(), &kTokenListener, &answers);
    xdg_activation_token_v1_commit(token.get());
    while (!answers.token_done && wl_display_dispatch_queue(wayland, queue.get()) >= 0) {
    }
    if (answers.token_done) {
        xdg_activation_v1_activate(answers.activation.get(), answers.token.c_str(), surface);
    }
}

}  // namespace

void request_activation(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) {
        return;
    }
    wl_display* wayland = gdk_wayland_display_get_wl_display(display);
    wl_surface* surface = gdk_wayland_window_get_wl_surface(gdk_window);
    if (surface == nullptr) {
        return;
    }
    activate(wayland, surface);
    wl_display_flush(wayland);  // the requests, and the destruction of what they were made with
}
#else
void request_activation(GtkWindow* /*window*/) {}
#endif

}  // namespace kelto::gtk
