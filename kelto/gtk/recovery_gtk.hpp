// Keeps a window's web view from standing dead: a page of the program's own when its content cannot
// be reached (retried by itself, and at once when the network comes back), a maintenance answer of the
// service asked for again until it is gone, a reload when the web process dies, and, when it stops
// responding for a while, the player's choice between waiting and reloading.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "recovery_policy.hpp"

namespace kelto::gtk {

class LoadRecovery {
  public:
    // `offline_html`: the page shown instead of the engine's error page; its text
    // placeholders are filled by offline_page() with the reason and the address to try again.
    // `product_name` titles the question asked when the page stalls.
    LoadRecovery(WebKitWebView* view, std::string offline_html, std::string product_name);
    LoadRecovery(const LoadRecovery&) = delete;
    LoadRecovery& operator=(const LoadRecovery&) = delete;
    ~LoadRecovery();

  private:
    void show_offline(const char* reason, const std::string& failing_uri, bool retry_by_itself);
    void retry();
    void schedule_retry(std::chrono::seconds delay);
    void cancel_retry();
    void reload_after_crash();
    void watch_stall(std::chrono::milliseconds delay);
    void ask_about_stall();
    void close_question();
    static void on_stall_answer(GtkDialog* dialog, gint response, gpointer data);

    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const gchar* uri,
                                   GError* error, gpointer data);
    static gboolean on_tls_failed(WebKitWebView* view, const gchar* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
    static void on_responsive(GObject* view, GParamSpec* spec, gpointer data);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer data);

    WebKitWebView* view_;  // owned by its window, which owns this object
    std::string offline_html_;
    std::string failing_uri_;
    int failures_ = 0;
    int answer_retries_ = 0;  // gateway or maintenance answers in a row, each asked for again
    bool offline_shown_ = false;
    bool retry_by_itself_ = false;
    bool alternate_loading_ = false;  // the offline page itself is being loaded
    guint retry_source_ = 0;
    // The web process does not respond: the stall, its timer, and the question while it is shown.
    std::string product_name_;
    Stall stall_;
    guint stall_source_ = 0;
    GtkWidget* question_ = nullptr;
    CrashHistory crashes_;
    std::vector<SignalConnection> connections_;
};

}  // namespace kelto::gtk
