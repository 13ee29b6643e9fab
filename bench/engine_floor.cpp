// The engine's own floor for the bridge: the smallest WebKitGTK program that loads a page and answers
// its navigations to a marker URL in `decide-policy`, with nothing of ours in between. Built and run
// by bench_notify.py.
//
//   engine_floor URL USER_AGENT MARKER MODE POLICY
//
// MODE "stamp": prints "STAMP <epoch ms> <url>" for each marker navigation and ignores it.
// MODE "notify": shows a libnotify notification titled with the URL's `t` parameter, synchronously,
//                in the handler, and ignores the navigation (what the bridge does, without a thread).
// POLICY: "auto" chooses the hardware acceleration as Dovrenna Desktop does (kelto's GL renderer
//         probe), "default" keeps the engine's default.
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "gl_renderer_gtk.hpp"

namespace {

const char* marker;
bool notify_mode;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void show(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const char* query = parsed ? g_uri_get_query(parsed) : nullptr;
    GHashTable* params = query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
    auto* title = params ? static_cast<const char*>(g_hash_table_lookup(params, "t")) : nullptr;
    NotifyNotification* n = notify_notification_new(title ? title : "", "floor", nullptr);
    notify_notification_show(n, nullptr);
    g_object_unref(n);
    if (params) {
        g_hash_table_unref(params);
    }
    if (parsed) {
        g_uri_unref(parsed);
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    const double stamp = now_ms();
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || std::strstr(uri, marker) == nullptr) {
        return FALSE;
    }
    if (notify_mode) {
        show(uri);
    } else {
        std::printf("STAMP %.3f %s\n", stamp, uri);
        std::fflush(stdout);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s URL USER_AGENT MARKER stamp|notify auto|default\n", argv[0]);
        return 2;
    }
    kelto::gtk::GlRendererProbe probe;
    gtk_init(&argc, &argv);
    marker = argv[3];
    notify_mode = std::strcmp(argv[4], "notify") == 0;
    if (notify_mode) {
        notify_init("engine-floor");
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1366, 860);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, argv[2]);
    if (std::strcmp(argv[5], "auto") == 0 && probe.kind() == kelto::gtk::GlRenderer::software) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
