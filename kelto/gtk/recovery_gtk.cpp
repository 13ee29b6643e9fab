#include "recovery_gtk.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace kelto::gtk {
namespace {

enum StallAnswer : gint { kAnswerWait = 1, kAnswerReload = 2 };

// Whether a failed main-frame load is the transport's (no network, no name, refused, reset, timed
// out): those get the offline page. Cancellations and the navigations that policy stopped (the
// bridge's among them) are not failures of the network.
bool transport_failure(const GError* error) {
    if (error == nullptr) {
        return false;
    }
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR) {
        return false;
    }
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        return false;
    }
    return !(error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
}

}  // namespace

LoadRecovery::LoadRecovery(WebKitWebView* view, std::string offline_html, std::string product_name)
    : view_(view), offline_html_(std::move(offline_html)), product_name_(std::move(product_name)) {
    connections_.emplace_back(view, "load-failed", G_CALLBACK(&LoadRecovery::on_load_failed), this);
    connections_.emplace_back(view, "load-failed-with-tls-errors", G_CALLBACK(&LoadRecovery::on_tls_failed),
                              this);
    connections_.emplace_back(view, "load-changed", G_CALLBACK(&LoadRecovery::on_load_changed), this);
    connections_.emplace_back(view, "web-process-terminated", G_CALLBACK(&LoadRecovery::on_terminated), this);
    connections_.emplace_back(view, "notify::is-web-process-responsive",
                              G_CALLBACK(&LoadRecovery::on_responsive), this);
    connections_.emplace_back(g_network_monitor_get_default(), "network-changed",
                              G_CALLBACK(&LoadRecovery::on_network_changed), this);
}

LoadRecovery::~LoadRecovery() {
    cancel_retry();
    if (stall_source_ != 0) {
        g_source_remove(stall_source_);
    }
    close_question();
}

void LoadRecovery::show_offline(const char* reason, const std::string& failing_uri, bool retry_by_itself) {
    failing_uri_ = failing_uri;
    offline_shown_ = true;
    retry_by_itself_ = retry_by_itself;
    alternate_loading_ = true;
    const std::string html = offline_page(offline_html_, reason, failing_uri);
    // The page takes the failing address as its own, so that its button (a reload) tries it again; it
    // is our content all the same, not the service's.
    webkit_web_view_load_alternate_html(view_, html.c_str(), failing_uri.c_str(), failing_uri.c_str());
    cancel_retry();
    if (retry_by_itself) {
        schedule_retry(retry_delay(failures_));
    }
}

void LoadRecovery::schedule_retry(std::chrono::seconds delay) {
    cancel_retry();
    retry_source_ = g_timeout_add_seconds(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LoadRecovery*>(data);
            self->retry_source_ = 0;
            self->retry();
            return G_SOURCE_REMOVE;
        },
        this);
}

void LoadRecovery::retry() {
    cancel_retry();
    if (!failing_uri_.empty()) {
        webkit_web_view_load_uri(view_, failing_uri_.c_str());
    }
}

void LoadRecovery::cancel_retry() {
    if (retry_source_ != 0) {
        g_source_remove(retry_source_);
        retry_source_ = 0;
    }
}

void LoadRecovery::reload_after_crash() {
    const gchar* uri = webkit_web_view_get_uri(view_);
    const std::string current = offline_shown_ ? failing_uri_ : (uri != nullptr ? uri : "");
    if (crashes_.record(std::chrono::steady_clock::now())) {
        // A page that keeps bringing the web process down is not reloaded again by itself: the player
        // decides, with the offline page's button.
        show_offline("crash", current, false);
        return;
    }
    webkit_web_view_load_uri(view_, current.c_str());
}

gboolean LoadRecovery::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, const gchar* uri,
                                      GError* error, gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    if (!transport_failure(error) || uri == nullptr) {
        return FALSE;
    }
    ++self->failures_;
    const bool timed_out = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT;
    self->show_offline(timed_out ? "timeout" : "network", uri, true);
    return TRUE;  // no engine error page
}

gboolean LoadRecovery::on_tls_failed(WebKitWebView* /*view*/, const gchar* uri,
                                     GTlsCertificate* /*certificate*/, GTlsCertificateFlags /*errors*/,
                                     gpointer data) {
    // Never bypassed: the page is not shown, and retrying may meet a mended certificate.
    auto* self = static_cast<LoadRecovery*>(data);
    ++self->failures_;
    self->show_offline("tls", uri != nullptr ? uri : "", true);
    return TRUE;
}

void LoadRecovery::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    if (self->alternate_loading_) {
        self->alternate_loading_ = false;  // the offline page itself
        return;
    }
    // A real page has arrived: the network is back.
    self->offline_shown_ = false;
    self->cancel_retry();
    // A gateway or maintenance answer stays shown as the service sent it, and is asked for again on
    // the offline page's back-off until the service answers otherwise.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(self->view_);
    WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    const int status =
        response != nullptr ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
    const gchar* uri = webkit_web_view_get_uri(self->view_);
    if (uri == nullptr || !retries_server_answer(status, self->answer_retries_ > 0)) {
        self->failures_ = 0;
        self->answer_retries_ = 0;
        return;
    }
    self->failing_uri_ = uri;
    ++self->answer_retries_;
    self->schedule_retry(retry_delay(self->answer_retries_));
}

void LoadRecovery::on_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/,
                                 gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    self->stall_.end();
    if (self->stall_source_ != 0) {
        g_source_remove(self->stall_source_);
        self->stall_source_ = 0;
    }
    self->close_question();
    self->reload_after_crash();
}

// A web process that stops responding (a script that runs long, a busy machine) is one stall, not a
// crash: nothing is done for a while, then the player is asked whether to wait or to reload; it ends
// when the process responds again.
void LoadRecovery::on_responsive(GObject* view, GParamSpec* /*spec*/, gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
        self->stall_.end();
        if (self->stall_source_ != 0) {
            g_source_remove(self->stall_source_);
            self->stall_source_ = 0;
        }
        self->close_question();
        return;
    }
    if (!self->stall_.active()) {
        self->stall_.report(Stall::Clock::now());
        self->watch_stall(Stall::kAskAfter);
    }
}

void LoadRecovery::watch_stall(std::chrono::milliseconds delay) {
    if (stall_source_ != 0) {
        g_source_remove(stall_source_);
    }
    stall_source_ = g_timeout_add(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LoadRecovery*>(data);
            self->stall_source_ = 0;
            if (self->stall_.report(Stall::Clock::now())) {
                self->ask_about_stall();
            } else if (self->stall_.active() && self->question_ == nullptr) {
                // The main loop's clock and the stall's may differ by a little: not due yet, soon.
                self->watch_stall(std::chrono::milliseconds{250});
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

void LoadRecovery::ask_about_stall() {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    GtkWindow* owner = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    question_ = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                       GTK_BUTTONS_NONE, "%s", kStalledInstruction);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question_), "%s", kStalledContent);
    gtk_window_set_title(GTK_WINDOW(question_), product_name_.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(question_), kStalledReload, kAnswerReload, kStalledWait, kAnswerWait,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question_), kAnswerWait);
    // Not run in a loop of its own: the window and the page go on while the question waits.
    g_signal_connect(question_, "response", G_CALLBACK(&LoadRecovery::on_stall_answer), this);
    gtk_widget_show_all(question_);
}

void LoadRecovery::close_question() {
    if (question_ != nullptr) {
        gtk_widget_destroy(std::exchange(question_, nullptr));
    }
}

void LoadRecovery::on_stall_answer(GtkDialog* /*dialog*/, gint response, gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    self->close_question();
    if (!self->stall_.active()) {
        return;
    }
    if (response == kAnswerReload) {
        // Ending it reports a termination, which reloads the page (or gives up, see above).
        webkit_web_view_terminate_web_process(self->view_);
        return;
    }
    // Waiting (the button, Esc, or the dialog's close button): asked again if the stall goes on.
    self->stall_.waited(Stall::Clock::now());
    self->watch_stall(Stall::kAskAfter);
}

void LoadRecovery::on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available, gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    if (available && self->offline_shown_ && self->retry_by_itself_) {
        self->retry();
    }
}

}  // namespace kelto::gtk
